// The user's drives: where the library's own folder is, the checks that
// keep it this user's alone, nothing made in a folder the user maps, and no
// drive on a pseudo file system.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/reference_program.h"
#include "platform/dos/drive_roots.h"
#include "platform/dos/posix_dos.h"
#include "platform/dos/users_drives.h"
#include "platform/kernel/kernel.h"
#include "platform/machine_config.h"
#include "qzutil/exports.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_environment.h"

namespace qz::dos::testing {
namespace {

namespace fs = std::filesystem;
using qz::testing::ScopedEnvironment;
using qz::testing::TempDir;

// Checks how environment settings become a drive map, the Windows places and a list of problems,
// and how the own folder behind one of the drives is guarded. Reading the settings only looks; the
// folder is made when a path on its drive is first resolved, and it is checked at both moments.
// Tests therefore plant a bad folder either before the reading or between the reading and the
// first use. Temporary homes keep the real one out of most tests. The last parts run the whole
// library on such a map and try to reach proc and sysfs through drives, links and a file copy.
constexpr int kC = 'C' - 'A';
constexpr int kW = 'W' - 'A';

// Gives the letters in ascending order, so a test can compare the whole list and notice a drive it
// did not expect.
std::vector<char> mapped_letters(const DriveMap& map) {
    std::vector<char> letters;
    for (int drive = 0; drive < 26; ++drive)
        if (map.is_mapped(drive)) letters.push_back(static_cast<char>('A' + drive));
    return letters;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// lstat gives the mode of the entry itself: a link put where the folder should be does not pass
// with the mode of its target.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Every setting the user's drives read is this test's: none but HOME, a
// home of the test's own.
class UsersDrivesTest : public ::testing::Test {
protected:
    // The members exist by the time this body runs, so home_ already has a path to give to HOME.
    UsersDrivesTest() {
        env_.unset_all("QZUTIL_");
        env_.unset("XDG_DATA_HOME");
        env_.set("HOME", home_.path().string());
    }
    // The two levels are kept apart because each is checked, and made private, on its own.
    fs::path own_parent() const { return home_ / ".qzutil"; }
    fs::path own_folder() const { return own_parent() / "drive_c"; }

    ScopedEnvironment env_;
    TempDir home_;
    TempDir elsewhere_;  // where a planted link leads
};

struct PlaceCase {
    // Null means unset and is not the same input as an empty string, though both lead on to the
    // next source.
    const char* xdg_data_home;
    const char* home;
    // What the password database answers; nullopt stands for a user without a home there.
    std::optional<std::string> password_home;
    std::string root;  // empty: no folder
    bool asks_password_database;
};

TEST(OwnFolderPlace, XdgDataHomeThenHomeThenThePasswordDatabase) {
    // A source counts only if it is an absolute path; an empty or relative one is passed over. The
    // folder is qzutil under XDG_DATA_HOME but .qzutil under a home. Slashes at the end are not
    // doubled: the home "/" gives "/.qzutil/drive_c".
    const PlaceCase cases[] = {
        {"/data", "/home/u", "/pw", "/data/qzutil/drive_c", false},
        {"/data/", nullptr, std::nullopt, "/data/qzutil/drive_c", false},
        {"relative/data", "/home/u", "/pw", "/home/u/.qzutil/drive_c", false},
        {"", "/home/u/", "/pw", "/home/u/.qzutil/drive_c", false},
        {nullptr, nullptr, "/pw", "/pw/.qzutil/drive_c", true},
        {nullptr, "", "/pw", "/pw/.qzutil/drive_c", true},
        {nullptr, "relative", "/pw", "/pw/.qzutil/drive_c", true},
        {nullptr, "/", "/pw", "/.qzutil/drive_c", false},
        {nullptr, nullptr, std::nullopt, "", true},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.xdg_data_home ? c.xdg_data_home : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        bool asked = false;
        // The lookup is passed in as a function, so the test can see whether it was called at all:
        // it must not be while one of the variables gives a usable path.
        const OwnFolderPlace place = own_folder_place(c.xdg_data_home, c.home, [&] {
            asked = true;
            return c.password_home;
        });
        EXPECT_EQ(place.native_root, c.root);
        EXPECT_EQ(asked, c.asks_password_database);
        // Either a folder or a problem is given, not both and not neither.
        EXPECT_EQ(place.problem.empty(), !c.root.empty());
        if (c.root.empty()) {
            EXPECT_NE(place.problem.find("no home folder"), std::string::npos) << place.problem;
        }
    }
    // Asks the real database, where the user running the test may have no entry; an answer, if
    // there is one, must be an absolute path.
    const auto own = password_database_home();
    if (own) {
        EXPECT_EQ(own->front(), '/');
    }
}

TEST_F(UsersDrivesTest, TheUsersMapHasOnlyTheOwnFolderAsCUnlessMoreIsConfigured) {
    // Given in small letters to show that the label is stored in capitals.
    env_.set("QZUTIL_LABEL_C", "my label");
    UsersDrives users = users_drives_from_environment();
    DriveMap& map = users.map;
    EXPECT_EQ(mapped_letters(map), std::vector<char>{'C'});
    EXPECT_TRUE(users.problems.empty()) << joined(users.problems);
    EXPECT_EQ(users.own_drive, kC);
    EXPECT_EQ(map.config(kC)->native_root, own_folder().string());
    EXPECT_FALSE(fs::exists(own_parent())) << "reading the settings makes nothing";
    EXPECT_EQ(map.current_drive(), kC);
    EXPECT_TRUE(map.current_directory(kC).empty());
    EXPECT_EQ(map.config(kC)->label, "MY LABEL");
    // The three places follow the letter of the own folder, C: here and W: in the next test.
    EXPECT_EQ(users.windows.windows_directory, "C:\\WINDOWS");
    EXPECT_EQ(users.windows.system_directory, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(users.windows.program_file, "C:\\VBAPP\\PROGRAM.EXE");
    EXPECT_TRUE(users.windows.make_program_file);

    // First use makes it, this user's alone.
    const Resolution resolved = map.resolve("C:\\WINDOWS\\SYSTEM\\X.DLL");
    EXPECT_EQ(resolved.error, 0);
    EXPECT_EQ(resolved.path.native_dir, (own_folder() / "WINDOWS" / "SYSTEM").string());
    EXPECT_EQ(mode_of(own_parent()), 0700u);
    EXPECT_EQ(mode_of(own_folder()), 0700u);
    // No drive leads to the host's root unless the user maps one.
    EXPECT_EQ(map.resolve("Z:\\ETC\\X").error, kInvalidDrive);
}

TEST_F(UsersDrivesTest, WhenTheUserHasCTheOwnFolderIsW) {
    // Three forms of the setting: a plain folder, a folder with :ro that makes the drive
    // read-only, and an empty value.
    env_.set("QZUTIL_DRIVE_Z", "/");
    env_.set("QZUTIL_DRIVE_R", elsewhere_.path().string() + ":ro");
    // Empty is not the same as unset: it leaves C: unmapped and keeps the own folder from taking
    // that letter.
    env_.set("QZUTIL_DRIVE_C", "");
    UsersDrives users = users_drives_from_environment();
    DriveMap& map = users.map;
    EXPECT_TRUE(users.problems.empty()) << joined(users.problems);
    EXPECT_EQ(mapped_letters(map), (std::vector<char>{'R', 'W', 'Z'}));
    EXPECT_EQ(users.own_drive, kW);
    EXPECT_EQ(map.config(kW)->native_root, own_folder().string());
    EXPECT_EQ(map.current_drive(), 'R' - 'A');  // C: unmapped: the first drive of the user's after it
    EXPECT_TRUE(map.is_read_only('R' - 'A'));
    EXPECT_EQ(map.config('R' - 'A')->native_root, elsewhere_.path().string());
    EXPECT_FALSE(map.is_read_only('Z' - 'A'));
    // Parent steps stop at the root of the drive: ETC and the first .. cancel out, the other two
    // change nothing, and TMP is then found as /tmp.
    EXPECT_EQ(map.resolve("Z:\\ETC\\..\\..\\..\\TMP\\X").path.native_dir, "/tmp");
    EXPECT_EQ(users.windows.windows_directory, "W:\\WINDOWS");
    EXPECT_EQ(users.windows.program_file, "W:\\VBAPP\\PROGRAM.EXE");

    // QZUTIL_DRIVE_C is still set and empty, so the own folder stays on W: and is now the one
    // drive there is.
    env_.unset("QZUTIL_DRIVE_R");
    env_.unset("QZUTIL_DRIVE_Z");
    users = users_drives_from_environment();
    EXPECT_EQ(mapped_letters(users.map), std::vector<char>{'W'});
    EXPECT_EQ(users.map.current_drive(), kW) << "no drive of the user's: the own folder's";
}

TEST_F(UsersDrivesTest, WithoutHomeTheHomeComesFromThePasswordDatabase) {
    // An empty HOME must act exactly like one that is not set.
    for (const bool empty : {false, true}) {
        if (empty) env_.set("HOME", "");
        else env_.unset("HOME");
        const UsersDrives users = users_drives_from_environment();  // looks, makes nothing
        const auto home = password_database_home();
        ASSERT_TRUE(home.has_value()) << "this user has no home in the password database";
        // The home is now the real one of the user running the test, and what it holds is unknown
        // here, so a mapped drive and a refused folder are both accepted.
        if (users.map.is_mapped(kC)) {
            // A home of "/" adds nothing in front, since the rest of the path starts with a slash
            // of its own.
            EXPECT_EQ(users.map.config(kC)->native_root, (*home == "/" ? "" : *home) + "/.qzutil/drive_c");
        } else {
            // That home's own folder was there already and not this user's alone.
            ASSERT_EQ(users.problems.size(), 1u);
            EXPECT_NE(users.problems[0].find("QZUTIL_DRIVE_C"), std::string::npos);
        }
        // This text would mean that the password database had not been used.
        for (const auto& problem : users.problems) EXPECT_EQ(problem.find("no home folder"), std::string::npos);
    }
}

TEST_F(UsersDrivesTest, AHomeThatIsNotThereLeavesCUnmappedAndSaysWhichSettingToUse) {
    env_.set("HOME", (home_ / "gone").string());
    const UsersDrives users = users_drives_from_environment();
    EXPECT_FALSE(users.map.is_mapped(kC));
    ASSERT_EQ(users.problems.size(), 1u);
    EXPECT_NE(users.problems[0].find("drive C: is not mapped"), std::string::npos) << users.problems[0];
    EXPECT_NE(users.problems[0].find((home_ / "gone").string()), std::string::npos) << users.problems[0];
    EXPECT_NE(users.problems[0].find("set QZUTIL_DRIVE_C"), std::string::npos) << users.problems[0];
    // Without the own folder there is no place where the library may make the program file.
    EXPECT_FALSE(users.windows.make_program_file);
    // The missing home is not created either.
    EXPECT_TRUE(fs::is_empty(home_.path()));
}

// Plantings in the home that make the own folder someone else's to
// choose; each is refused, when the settings are read and at first use.
struct Planting {
    const char* name;
    // A plain function pointer is enough because the table's lambdas capture nothing. It gets the
    // .qzutil folder, the drive_c folder within it, and the folder a link may lead to.
    void (*plant)(const fs::path& parent, const fs::path& folder, const fs::path& elsewhere);
    // Part of the problem text, which shows that the intended check refused the folder and not
    // some other one.
    const char* said;
};

// GoogleTest finds this by its name and argument type and prints the case's name with it, where it
// would otherwise print the bytes of the struct.
void PrintTo(const Planting& planting, std::ostream* out) { *out << planting.name; }

class PlantedFolder : public UsersDrivesTest, public ::testing::WithParamInterface<Planting> {
protected:
    // Called by each test itself and not during setup, as the two tests differ in when the
    // planting happens.
    void plant() const { GetParam().plant(own_parent(), own_folder(), elsewhere_.path()); }
    void expect_nothing_written() const {
        EXPECT_TRUE(fs::is_empty(elsewhere_.path())) << "nothing in the planted link's target";
        // is_directory follows links, so a linked folder is left out here; its target was looked
        // at just above.
        if (fs::is_directory(own_folder()) && !fs::is_symlink(own_folder())) {
            EXPECT_TRUE(fs::is_empty(own_folder())) << "nothing in the refused folder";
        }
    }
};

// The mode is set afterwards because the umask takes part in the one a new directory gets. With
// the parent private, a refusal can only come from the folder planted in it.
void private_folder(const fs::path& path) {
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
}

// Each row spoils one thing: a link, a mode or a kind of file, at the parent or at the folder.
// Where the folder is the bad one, the parent is made correctly first.
const Planting kPlantings[] = {
    {"parent_is_a_link", [](auto& parent, auto&, auto& elsewhere) { fs::create_directory_symlink(elsewhere, parent); },
     "is a symbolic link"},
    {"folder_is_a_link",
     [](auto& parent, auto& folder, auto& elsewhere) {
         private_folder(parent);
         fs::create_directory_symlink(elsewhere, folder);
     },
     "is a symbolic link"},
    {"parent_open_to_all",
     [](auto& parent, auto&, auto&) {
         fs::create_directory(parent);
         // Set explicitly, since a usual umask of 022 would leave 0755, which others cannot write.
         fs::permissions(parent, fs::perms::all);
     },
     "may be written by others (mode 0777)"},
    {"folder_open_to_the_group",
     [](auto& parent, auto& folder, auto&) {
         private_folder(parent);
         fs::create_directory(folder);
         // 0700 and 0070 give the 0770 named in the expected text.
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
     },
     "may be written by others (mode 0770)"},
    {"parent_is_a_file", [](auto& parent, auto&, auto&) { std::ofstream(parent) << "x"; }, "is not a folder"},
};

TEST_P(PlantedFolder, IsRefusedWhenTheSettingsAreRead) {
    plant();
    const UsersDrives users = users_drives_from_environment();
    // Refused means not mapped at all, so no later call can reach the folder through C:.
    EXPECT_FALSE(users.map.is_mapped(kC));
    ASSERT_EQ(users.problems.size(), 1u) << joined(users.problems);
    EXPECT_NE(users.problems[0].find(GetParam().said), std::string::npos) << users.problems[0];
    EXPECT_NE(users.problems[0].find("QZUTIL_DRIVE_C"), std::string::npos) << users.problems[0];
    EXPECT_FALSE(users.windows.make_program_file);
    expect_nothing_written();
}

TEST_P(PlantedFolder, IsRefusedAtFirstUse) {
    UsersDrives users = users_drives_from_environment();
    // Nothing has been planted yet, and a folder that does not exist is no reason to refuse the
    // drive.
    ASSERT_TRUE(users.map.is_mapped(kC));
    plant();  // after the look, before the first use
    // A mapped drive that fails its check answers as if it were not there.
    EXPECT_EQ(users.map.resolve("C:\\WINDOWS\\WIN.INI").error, kInvalidDrive);
    // The caller of resolve gets a bare error code; the reason is kept with the map, by drive.
    EXPECT_NE(users.map.problem(kC).find(GetParam().said), std::string::npos) << users.map.problem(kC);
    expect_nothing_written();
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlantedFolder, ::testing::ValuesIn(kPlantings),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the ownership check at both moments: when the settings are read and at first use.
TEST_F(UsersDrivesTest, AFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: giving a folder to another user needs root";
    const struct passwd* nobody = getpwnam("nobody");
    // Where the system has no such user, 65534 serves; any id but root's own would do.
    const uid_t other = nobody != nullptr ? nobody->pw_uid : 65534;
    for (const bool at_first_use : {false, true}) {
        // Clears away the folder of the round before, so that the reading below finds none and
        // maps C:.
        fs::remove_all(own_parent());
        UsersDrives before = users_drives_from_environment();
        fs::create_directory(own_parent());
        // The mode is as it should be, which leaves the owner as the one thing wrong.
        fs::permissions(own_parent(), fs::perms::owner_all);
        // A group of -1 leaves the group as it is.
        ASSERT_EQ(chown(own_parent().c_str(), other, static_cast<gid_t>(-1)), 0);
        // One round uses the map read before the folder existed and meets the check at first use;
        // the other reads the settings again with the folder in place.
        UsersDrives users = at_first_use ? std::move(before) : users_drives_from_environment();
        const std::string said = "belongs to another user (user id " + std::to_string(other) + ")";
        if (at_first_use) {
            EXPECT_EQ(users.map.resolve("C:\\X").error, kInvalidDrive);
            EXPECT_NE(users.map.problem(kC).find(said), std::string::npos) << users.map.problem(kC);
        } else {
            EXPECT_FALSE(users.map.is_mapped(kC));
            ASSERT_EQ(users.problems.size(), 1u);
            EXPECT_NE(users.problems[0].find(said), std::string::npos) << users.problems[0];
        }
        // Root could write here whatever the mode, so an empty folder shows that the library held
        // back by itself.
        EXPECT_TRUE(fs::is_empty(own_parent()));
    }
}

// The library with the user's configuration: what it answers and what it
// writes where.
struct PlacesCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;  // "%home" stands for the test's home
    std::string windows_directory;
    std::string system_directory;
    std::string program_file;
    // Whether PROGRAM.EXE is expected on disk, which it is just in the cases that have an own
    // folder.
    bool program_file_made;
};

void PrintTo(const PlacesCase& c, std::ostream* out) { *out << c.name; }

class UsersLibrary : public qz::testing::LibraryTest, public ::testing::WithParamInterface<PlacesCase> {
protected:
    // machine_config reads the environment, so the settings must stand before the base class sets
    // up. The case's own settings come last and may replace the ones made here.
    void SetUp() override {
        env_.unset_all("QZUTIL_");
        env_.unset("XDG_DATA_HOME");
        env_.set("HOME", home_.path().string());
        // The user has C: in these cases, so the own folder has to take another letter or do
        // without one.
        env_.set("QZUTIL_DRIVE_C", users_c_.path().string());
        for (const auto& [name, value] : GetParam().settings) env_.set(name, value);
        LibraryTest::SetUp();
    }
    MachineConfig machine_config() const override {
        MachineConfig config;
        config.dos = dos_config_from_environment();
        return config;
    }
    fs::path own_folder() const { return home_ / ".qzutil" / "drive_c"; }

    ScopedEnvironment env_;
    TempDir home_;
    TempDir users_c_;
};

// The letter is taken in small or capital form, and the Windows directory loses its closing
// backslash. Moving Windows to C: leaves the program file with the own folder. With an empty
// QZUTIL_OWN_DRIVE the places are named on C:, but nothing is made there.
const PlacesCase kPlacesCases[] = {
    {"own_folder_on_w", {}, "W:\\WINDOWS", "W:\\WINDOWS\\SYSTEM", "W:\\VBAPP\\PROGRAM.EXE", true},
    {"own_folder_on_q", {{"QZUTIL_OWN_DRIVE", "q:"}}, "Q:\\WINDOWS", "Q:\\WINDOWS\\SYSTEM", "Q:\\VBAPP\\PROGRAM.EXE",
     true},
    {"windows_on_the_users_c",
     {{"QZUTIL_WINDOWS_DIR", "c:\\WIN31\\"}},
     "C:\\WIN31",
     "C:\\WIN31\\SYSTEM",
     "W:\\VBAPP\\PROGRAM.EXE",
     true},
    {"no_own_folder",
     {{"QZUTIL_OWN_DRIVE", ""}},
     "C:\\WINDOWS",
     "C:\\WINDOWS\\SYSTEM",
     "C:\\VBAPP\\PROGRAM.EXE",
     false},
};

TEST_P(UsersLibrary, AnswersItsPlacesAndWritesNothingInTheUsersDrive) {
    const PlacesCase& c = GetParam();
    // Installed first because the program file is asked for by one of its forms.
    const host::ReferenceProgram program = host::install_reference_program(machine());
    EXPECT_EQ(take(QZWINDIR(lib())), c.windows_directory);
    EXPECT_EQ(take(QZSYSTEMDIR(lib())), c.system_directory);
    EXPECT_EQ(take(QZEXENAME(lib(), static_cast<std::int16_t>(program.main_form))), c.program_file);
    EXPECT_EQ(machine().kernel().module_file_name(machine().kernel().find_module("QZUTIL")),
              c.system_directory + "\\QZUTIL.DLL");
    // The default comes back, and asking for it must not make a file in the user's drive, as the
    // check below shows.
    EXPECT_EQ(take(QZGETPROFILESTRING(lib(), bstr("windows"), bstr("device"), bstr("none"))), "none");
    // -1 is true in Basic.
    EXPECT_EQ(QZSHAREINSTALLED(lib()), c.program_file_made ? -1 : 0);
    // Comes after the questions above and before the create below, so a file made by any of those
    // calls would be found.
    EXPECT_TRUE(fs::is_empty(users_c_.path())) << "the user's C: is as the user left it";
    EXPECT_EQ(fs::exists(own_folder() / "VBAPP" / "PROGRAM.EXE"), c.program_file_made);
    if (c.program_file_made) {
        EXPECT_TRUE(fs::is_directory(own_folder() / "WINDOWS" / "SYSTEM"));
    }

    // What the program writes is written where it says.
    const auto made = machine().dos().create("C:\\MINE.TXT", 0);
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(machine().dos().close(made.value).ok());
    EXPECT_TRUE(fs::exists(users_c_ / "MINE.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UsersLibrary, ::testing::ValuesIn(kPlacesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The C interface maps drives over the environment's map: the own folder
// moves out of the way, or is gone with its places.
TEST_F(UsersDrivesTest, ADriveMappedOverTheOwnFolderMovesItToW) {
    // The first round finds W: free for the own folder to move to, the second finds it taken.
    for (const bool w_is_taken : {false, true}) {
        // Nothing here uses a drive, so no folder is made and both rounds start with the own
        // folder on C:.
        UsersDrives users = users_drives_from_environment();
        ASSERT_EQ(users.own_drive, kC);
        // W: has to be mapped before C:, since it is the mapping of C: that looks for a new
        // letter.
        if (w_is_taken) map_users_drive(users.map, users.windows, kW, DriveConfig{"/tmp", "", false, {}});
        map_users_drive(users.map, users.windows, kC, DriveConfig{elsewhere_.path().string(), "", false, {}});
        EXPECT_EQ(users.map.config(kC)->native_root, elsewhere_.path().string());
        // The mark goes with the folder and not with the letter: C: loses it and W:, if free, gets
        // it.
        EXPECT_FALSE(users.map.config(kC)->own_folder);
        if (w_is_taken) {
            EXPECT_EQ(users.map.config(kW)->native_root, "/tmp");
            // With no letter left the places are still named on C:, now the user's, and so the
            // program file is not to be made.
            EXPECT_EQ(users.windows.windows_directory, "C:\\WINDOWS");
            EXPECT_EQ(users.windows.program_file, "C:\\VBAPP\\PROGRAM.EXE");
            EXPECT_FALSE(users.windows.make_program_file) << "nothing made in the user's C:";
        } else {
            EXPECT_TRUE(users.map.config(kW)->own_folder);
            EXPECT_EQ(users.map.config(kW)->native_root, own_folder().string());
            EXPECT_EQ(users.windows.windows_directory, "W:\\WINDOWS");
            EXPECT_EQ(users.windows.system_directory, "W:\\WINDOWS\\SYSTEM");
            EXPECT_EQ(users.windows.program_file, "W:\\VBAPP\\PROGRAM.EXE");
            EXPECT_TRUE(users.windows.make_program_file);
        }
    }
}

struct RefusedSetting {
    std::vector<std::pair<std::string, std::string>> settings;
    // Part of the one problem expected; it names the drive or the setting the user has to change.
    const char* said;
};

TEST_F(UsersDrivesTest, SettingsThatCannotBeFollowedAreSaid) {
    // The rows cover a folder that is missing, a W: that the own folder needed, a value that is
    // more than a letter, and Windows directories without a drive, with a name of 70 letters and
    // on a drive that is not mapped.
    const RefusedSetting cases[] = {
        {{{"QZUTIL_DRIVE_C", "/nowhere/x"}}, "drive C: fails until its folder exists: /nowhere/x"},
        {{{"QZUTIL_DRIVE_C", ""}, {"QZUTIL_DRIVE_W", "/tmp"}}, "drive W: is mapped by QZUTIL_DRIVE_W"},
        {{{"QZUTIL_OWN_DRIVE", "W1"}}, "QZUTIL_OWN_DRIVE=W1 is not a drive letter"},
        {{{"QZUTIL_WINDOWS_DIR", "WINDOWS"}}, "QZUTIL_WINDOWS_DIR=WINDOWS is not a DOS directory"},
        {{{"QZUTIL_WINDOWS_DIR", "C:\\" + std::string(70, 'A')}}, "is not a DOS directory"},
        {{{"QZUTIL_WINDOWS_DIR", "K:\\WINDOWS"}}, "QZUTIL_WINDOWS_DIR=K:\\WINDOWS is on drive K:, which is not mapped"},
    };
    for (const RefusedSetting& c : cases) {
        // Made anew for each row, inside the loop, so that the settings of one row do not reach
        // the next.
        ScopedEnvironment settings;
        for (const auto& [name, value] : c.settings) settings.set(name, value);
        const UsersDrives users = users_drives_from_environment();
        // Exactly one: a bad setting must not bring further complaints after it.
        ASSERT_EQ(users.problems.size(), 1u) << joined(users.problems);
        EXPECT_NE(users.problems[0].find(c.said), std::string::npos) << users.problems[0];
    }
}

// Files on a pseudo file system look regular and then block (/proc/kmsg)
// or read as empty: no drive reaches them.
TEST(PseudoFileSystems, AreKnownByTheirType) {
    TempDir dir;
    EXPECT_EQ(pseudo_file_system_at("/proc"), "proc");
    // The type is that of the file system the path lies on, so it holds below the mount point as
    // well.
    EXPECT_EQ(pseudo_file_system_at("/proc/self"), "proc");
    EXPECT_EQ(pseudo_file_system_at("/sys"), "sysfs");
    EXPECT_EQ(pseudo_file_system_at(dir.path().string()), "");
    // A path that does not exist gives the empty answer of an ordinary folder, not an error.
    EXPECT_EQ(pseudo_file_system_at((dir / "missing").string()), "");
}

TEST_F(UsersDrivesTest, APseudoFileSystemIsNoDriveOfTheUsers) {
    env_.set("QZUTIL_DRIVE_P", "/proc");
    // Read-only does not help: the harm is in the reading.
    env_.set("QZUTIL_DRIVE_S", "/sys:ro");
    const UsersDrives users = users_drives_from_environment();
    // The refused drives do not disturb the own folder on C:.
    EXPECT_EQ(mapped_letters(users.map), std::vector<char>{'C'});
    // The problems come in the order of the letters, P: before S:, and the checks below rely on
    // it.
    ASSERT_EQ(users.problems.size(), 2u) << joined(users.problems);
    EXPECT_NE(users.problems[0].find("drive P: is not mapped: /proc (QZUTIL_DRIVE_P) is on the pseudo file "
                                     "system proc"),
              std::string::npos)
        << users.problems[0];
    EXPECT_NE(users.problems[1].find("drive S: is not mapped: /sys (QZUTIL_DRIVE_S) is on the pseudo file "
                                     "system sysfs"),
              std::string::npos)
        << users.problems[1];
}

// A program's own map is checked when a drive is first used; an entry
// reached on a pseudo file system through a drive at "/" or through a link
// is not opened.
TEST(PseudoFileSystems, AreNeitherDrivesNorFilesOfAProgramsMap) {
    TempDir d;
    // The links lie in an ordinary folder, so a check of the drive's root alone would not notice
    // where they lead.
    fs::create_symlink("/proc/self/status", d / "STATUS");
    fs::create_directory_symlink("/sys/kernel", d / "KERNEL");
    d.write_file("REAL.TXT", "real");
    // The second round adds a drive at "/", from which proc and sysfs can be reached without a
    // link.
    for (const bool whole_host : {false, true}) {
        DriveMap map;
        map.map('P' - 'A', DriveConfig{"/proc", "", false, {}});
        map.map('S' - 'A', DriveConfig{"/sys", "", false, {}});
        map.map('D' - 'A', DriveConfig{d.path().string(), "", false, {}});
        if (whole_host) map.map('Z' - 'A', DriveConfig{"/", "", false, {}});
        map.select_drive('D' - 'A');
        MachineConfig config;
        // The map goes straight into the configuration, past the reading of the environment and
        // the check made there.
        config.dos.drives = map;
        Machine machine(config);
        Dos& dos = machine.dos();
        for (const char* path : {"P:\\KMSG", "P:\\SELF\\STATUS", "S:\\KERNEL\\UEVENT_SEQNUM"}) {
            const auto opened = dos.open(path, kAccessRead);
            // Here the drive itself is refused; below, the drive is good and the entry is refused,
            // which gives access denied.
            EXPECT_EQ(opened.error, kInvalidDrive) << path;
        }
        // Looked at after the opens, since using the drive is what has it checked.
        EXPECT_NE(dos.settings()->drives().problem('P' - 'A').find("/proc is on the pseudo file system proc"),
                  std::string::npos);
        std::vector<const char*> refused = {"D:\\STATUS", "D:\\KERNEL\\UEVENT_SEQNUM"};
        if (whole_host) refused.insert(refused.end(), {"Z:\\PROC\\SELF\\STATUS", "Z:\\SYS\\KERNEL\\UEVENT_SEQNUM"});
        for (const char* path : refused) {
            const auto opened = dos.open(path, kAccessRead);
            EXPECT_EQ(opened.error, kAccessDenied) << path;
            // Should an open succeed after all, its handle is closed before the next path is
            // tried.
            if (opened.ok()) (void)dos.close(opened.value);
        }
        // The refusals concern single entries: an ordinary file on the same drive still opens.
        const auto real = dos.open("D:\\REAL.TXT", kAccessRead);
        ASSERT_TRUE(real.ok());
        EXPECT_TRUE(dos.close(real.value).ok());
    }
}

// A copy from a file on a pseudo file system fails rather than "succeeding"
// with the 0 bytes its size reads.
TEST(PseudoFileSystems, ACopyFromThemFails) {
    TempDir d;
    MachineConfig config;
    DriveMap map;
    map.map('D' - 'A', DriveConfig{d.path().string(), "", false, {}});
    map.map('Z' - 'A', DriveConfig{"/", "", false, {}});
    map.select_drive('D' - 'A');
    config.dos.drives = map;
    qz::testing::Environment env(config);
    // The library takes far addresses, so the text has to be put into the machine's memory first.
    auto text = [&](std::string_view s) {
        const FarPtr at = env.host.alloc_data(static_cast<std::uint16_t>(s.size() + 1));
        env.machine.memory().write(at, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
        return at;
    };
    // The size of this file reads as 0, so a copy that trusted it would report success with
    // nothing copied.
    EXPECT_EQ(QZCOPYFILE(env.lib, text("Z:\\PROC\\SELF\\STATUS"), text("D:\\OUT.TXT")), -1);
    // The failed copy must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(d / "OUT.TXT"));
}

}  // namespace
}  // namespace qz::dos::testing
