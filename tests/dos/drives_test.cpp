// The drive map: current directories, relative paths, the default map, and
// the library's DOS service call running on this layer.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/machine_config.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/scoped_environment.h"

namespace qz::dos::testing {
namespace {

using DrivesTest = DosTest;

TEST_F(DrivesTest, EachDriveKeepsItsOwnCurrentDirectory) {
    std::filesystem::create_directories(c_dir_ / "Projects Dir" / "src");
    std::filesystem::create_directories(d_dir_ / "DATA");
    c_dir_.write_file("Projects Dir/src/MAIN.C", "c");
    d_dir_.write_file("DATA/TABLE.DBF", "d");

    // The host name has a space and more than eight characters, so DOS sees it as PROJEC~1. In the
    // next call "d:data" has no leading backslash and is taken from the current directory of D:,
    // which is still its root.
    ASSERT_TRUE(dos().change_directory("C:\\PROJEC~1\\SRC").ok());
    ASSERT_TRUE(dos().change_directory("d:data").ok());
    // Drive 0 is still C:, because changing the directory of D: does not select D:. The answer
    // uses short names and carries no drive letter or leading backslash.
    EXPECT_EQ(dos().current_directory(0).value, "PROJEC~1\\SRC");
    EXPECT_EQ(dos().current_directory(kD + 1).value, "DATA");
    EXPECT_EQ(read(open_ok("MAIN.C", kAccessRead), 4), "c");
    EXPECT_EQ(read(open_ok("D:TABLE.DBF", kAccessRead), 4), "d");
    // Starting in PROJEC~1\SRC, the two dots lead to PROJEC~1, SRC leads back down and the single
    // dot stays there.
    EXPECT_EQ(read(open_ok("..\\SRC\\.\\MAIN.C", kAccessRead), 4), "c");
    // A path may also spell an existing directory by its long host name, in either case.
    EXPECT_EQ(read(open_ok("\\Projects Dir\\src\\main.c", kAccessRead), 4), "c");

    // ".." never climbs above the root.
    ASSERT_TRUE(dos().change_directory("..\\..\\..\\..").ok());
    EXPECT_EQ(dos().current_directory(0).value, "");
    write_c("TOP.TXT", "t");
    EXPECT_EQ(read(open_ok("..\\..\\TOP.TXT", kAccessRead), 4), "t");

    // The call answers 26 although only two drives are mapped. D: still has DATA as its directory,
    // so the bare name TABLE.DBF is found there.
    EXPECT_EQ(dos().select_disk(kD).value, 26);
    EXPECT_EQ(dos().current_disk(), kD);
    EXPECT_EQ(read(open_ok("TABLE.DBF", kAccessRead), 4), "d");
    (void)dos().select_disk(20);  // not mapped: stays on D:
    EXPECT_EQ(dos().current_disk(), kD);

    ASSERT_TRUE(dos().change_directory("C:\\PROJEC~1\\SRC").ok());
    // D: is the current drive at this point, so the refusal comes from the directory remembered
    // for C:, not from the drive in use.
    EXPECT_EQ(dos().rename("C:\\PROJEC~1", "C:\\RENAMED").error, kAccessDenied);  // holds C:'s directory
    EXPECT_EQ(dos().current_directory(kC + 1).value, "PROJEC~1\\SRC");

    // A missing directory and a plain file give the same error when used as a directory.
    EXPECT_EQ(dos().change_directory("C:\\MISSING").error, kPathNotFound);
    EXPECT_EQ(dos().change_directory("C:\\TOP.TXT").error, kPathNotFound);
    // Counting from one, 17 is Q:, which is not mapped.
    EXPECT_EQ(dos().current_directory(17).error, kInvalidDrive);
}

// The error depends on where the link stands in the path. As a directory on the way it gives path
// not found; as the last name it gives access denied, whether the call opens, creates or handles
// attributes.
TEST_F(DrivesTest, SymbolicLinksNeverLeadOutsideTheDriveMap) {
    qz::testing::TempDir outside;
    outside.write_file("SECRET.TXT", "secret");
    d_dir_.write_file("ON_D.TXT", "d");
    std::filesystem::create_directory_symlink(outside.path(), c_dir_ / "OUT");
    std::filesystem::create_symlink(outside / "SECRET.TXT", c_dir_ / "SECRET.TXT");
    std::filesystem::create_symlink(d_dir_ / "ON_D.TXT", c_dir_ / "TO_D.TXT");

    EXPECT_EQ(dos().open("C:\\OUT\\SECRET.TXT", 0).error, kPathNotFound);
    EXPECT_EQ(dos().change_directory("C:\\OUT").error, kPathNotFound);
    EXPECT_EQ(dos().find_first("C:\\OUT\\*.*", 0).error, kPathNotFound);
    EXPECT_EQ(dos().open("C:\\SECRET.TXT", kAccessReadWrite).error, kAccessDenied);
    EXPECT_EQ(dos().create("C:\\SECRET.TXT", 0).error, kAccessDenied);
    EXPECT_EQ(dos().get_attributes("C:\\SECRET.TXT").error, kAccessDenied);
    EXPECT_EQ(dos().set_attributes("C:\\SECRET.TXT", kAttrReadOnly).error, kAccessDenied);
    // The mask asks for directories too, so OUT would be listed if it were visible. Links that
    // leave the map are skipped, and only the one leading to D: remains.
    EXPECT_EQ(names("C:\\*.*", kAttrDirectory), (std::vector<std::string>{"TO_D.TXT"}));
    // A link to another mapped drive stays inside the map and is followed.
    EXPECT_EQ(read(open_ok("C:\\TO_D.TXT", kAccessRead), 4), "d");
    // Deleting a link deletes the link, never what it points to.
    EXPECT_TRUE(dos().remove("C:\\SECRET.TXT").ok());
    EXPECT_EQ(outside.read_file("SECRET.TXT"), "secret");
    struct stat info;
    ASSERT_EQ(stat((outside / "SECRET.TXT").c_str(), &info), 0);
    // The earlier request for the read-only attribute must not have taken the write permission
    // from the file behind the link.
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST_F(DrivesTest, LinksLeadingOutsideAreDeletedAndRenamedAsLinks) {
    qz::testing::TempDir outside;
    outside.write_file("SECRET.TXT", "secret");
    std::filesystem::create_directory_symlink(outside.path(), c_dir_ / "OUTDIR");
    // The target is an absolute path that does not exist, so the link dangles both before and
    // after it is moved. Rename and remove must therefore work on the link without resolving it.
    std::filesystem::create_symlink(c_dir_ / "nowhere", c_dir_ / "DANGLING");
    std::filesystem::create_directory(c_dir_ / "SUB");
    ASSERT_TRUE(dos().rename("C:\\DANGLING", "C:\\SUB\\MOVED").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(c_dir_ / "SUB" / "MOVED"));
    EXPECT_TRUE(dos().remove("C:\\SUB\\MOVED").ok());
    EXPECT_FALSE(exists_c("SUB/MOVED"));
    // A link to a directory is deleted with the file call, and the directory behind it keeps its
    // contents.
    EXPECT_TRUE(dos().remove("C:\\OUTDIR").ok());
    EXPECT_FALSE(exists_c("OUTDIR"));
    EXPECT_EQ(outside.read_file("SECRET.TXT"), "secret");
}

// Every change on a write-protected drive fails with 19 inside the
// critical-error guard (83 outside it, as every device error) and leaves the
// drive as it was; reading goes on.
TEST_F(DrivesTest, AReadOnlyDriveRefusesEveryChange) {
    constexpr int kR = 'R' - 'A';
    qz::testing::TempDir data;
    data.write_file("TABLE.DAT", "rows");
    std::filesystem::create_directory(data / "OLD");
    // The drive is added to the running machine through its settings. The last value makes it
    // write-protected.
    settings().drives().map(kR, DriveConfig{data.path().string(), "", false, {}, true});
    // Directory iteration has no fixed order, so the names are sorted to let two listings compare
    // equal.
    const auto listing = [&] {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(data.path()))
            entries.push_back(entry.path().filename().string());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    // Links on C: that lead onto R: reach it write-protected too.
    std::filesystem::create_directory_symlink(data.path(), c_dir_ / "TO_R");
    std::filesystem::create_symlink(data / "TABLE.DAT", c_dir_ / "TABLE.LNK");
    const auto before = listing();
    // Each change is a callable because it runs twice, once in each error mode. The second run
    // finds the same files only because the first one changed nothing.
    const struct {
        const char* what;
        std::function<std::uint8_t()> call;
    } changes[] = {
        {"create over", [&] { return dos().create("R:\\TABLE.DAT", 0).error; }},
        {"create new", [&] { return dos().create("R:\\NEW.DAT", 0).error; }},
        {"replace", [&] { return dos().create_replacement("R:\\TABLE.DAT", std::nullopt).error; }},
        {"replace new", [&] { return dos().create_replacement("R:\\NEW.DAT", 0).error; }},
        {"open to write", [&] { return dos().open("R:\\TABLE.DAT", kAccessWrite | kShareDenyNone).error; }},
        {"open to read and write", [&] { return dos().open("R:\\TABLE.DAT", kAccessReadWrite | kShareDenyNone).error; }},
        {"delete", [&] { return dos().remove("R:\\TABLE.DAT").error; }},
        {"rename", [&] { return dos().rename("R:\\TABLE.DAT", "R:\\MOVED.DAT").error; }},
        {"attributes", [&] { return dos().set_attributes("R:\\TABLE.DAT", kAttrReadOnly).error; }},
        {"make directory", [&] { return dos().make_directory("R:\\NEWDIR").error; }},
        {"remove directory", [&] { return dos().remove_directory("R:\\OLD").error; }},
        {"write through a link", [&] { return dos().open("C:\\TABLE.LNK", kAccessWrite).error; }},
        {"create through a link", [&] { return dos().create("C:\\TO_R\\NEW.DAT", 0).error; }},
        {"delete through a link", [&] { return dos().remove("C:\\TO_R\\TABLE.DAT").error; }},
        {"attributes through a link", [&] { return dos().set_attributes("C:\\TABLE.LNK", 0).error; }},
        {"file time",
         [&] {
             // Opening to read succeeds on this drive, so the error comes from setting the time
             // alone. The handle is closed before returning, and the second run opens a new one.
             const Handle reading = open_ok("R:\\TABLE.DAT", kAccessRead);
             const std::uint8_t error = dos().set_file_time(reading, FileTime{0, 0x21}).error;
             EXPECT_TRUE(dos().close(reading).ok());
             return error;
         }},
    };
    for (const auto& change : changes) {
        EXPECT_EQ(change.call(), kWriteProtected) << change.what;
        // Clearing the mode leaves the guard, and the same refusal now comes back as 83. The mode
        // is set again afterwards so that the next change starts inside the guard.
        kernel().set_error_mode(0);
        EXPECT_EQ(change.call(), kFailOnInt24) << change.what;
        kernel().set_error_mode(kernel::SEM_FAILCRITICALERRORS);
    }
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(data.read_file("TABLE.DAT"), "rows");
    // What does not exist is not found, as on any drive; reading works.
    EXPECT_EQ(dos().remove("R:\\MISSING.DAT").error, kFileNotFound);
    const Handle reading = open_ok("R:\\TABLE.DAT", kAccessRead | kShareDenyNone);
    EXPECT_EQ(read(reading, 10), "rows");
    EXPECT_TRUE(dos().close(reading).ok());
    EXPECT_EQ(names("R:\\*.*", kAttrDirectory), (std::vector<std::string>{"OLD", "TABLE.DAT"}));
}

// A directory on the way is a link swapped, while the program opens a file
// through it, between one to a directory inside the drive and one leading
// out: the open reaches the file inside or fails, never the one outside.
TEST_F(DrivesTest, ALinkSwappedInMidOpenNeverLeadsOutside) {
    qz::testing::TempDir outside;
    outside.write_file("FILE.TXT", "outside");
    std::filesystem::create_directory(c_dir_ / "real");
    write_c("real/FILE.TXT", "inside");
    std::filesystem::create_directory_symlink(c_dir_ / "real", c_dir_ / "SUB");

    // The flag is shared by the two threads, so it has to be atomic.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string sub = c("SUB");
        const std::string next = c("next");
        const std::string targets[] = {outside.path().string(), c("real")};
        // Even rounds point the link outside and odd rounds inside. The new link is made under
        // another name and renamed over SUB, which replaces it in one step, so SUB never goes
        // missing between two rounds.
        for (unsigned round = 0; !stop.load(); ++round) {
            ::symlink(targets[round % 2].c_str(), next.c_str());
            ::rename(next.c_str(), sub.c_str());
        }
    });
    int inside = 0;
    for (int i = 0; i < 10000; ++i) {
        const auto opened = dos().open("C:\\SUB\\FILE.TXT", kAccessRead);
        // A refused open is a correct outcome while the link points outside, so it is passed over.
        // Only opens that succeed are checked for what they reached.
        if (!opened.ok()) continue;
        const std::string text = read(opened.value, 16);
        EXPECT_TRUE(dos().close(opened.value).ok());
        ASSERT_EQ(text, "inside") << "after " << inside << " opens inside";
        ++inside;
    }
    // The thread uses local variables of this test by reference, so it must have ended before they
    // are destroyed.
    stop = true;
    swapper.join();
    // If every open had failed, the loop would have checked nothing, so at least one must have
    // reached the inside file.
    EXPECT_GT(inside, 0);
}

TEST_F(DrivesTest, TruenameGivesOneCanonicalNamePerFile) {
    std::filesystem::create_directories(c("Sub Dir"));
    write_c("Sub Dir/Notes.txt", "x");
    ASSERT_TRUE(dos().change_directory("C:\\SUBDIR~1").ok());
    // Forward slashes, lower case, dots and relative names all come out as one upper-case path
    // with a drive letter and short names. From C:\SUBDIR~1 the fourth path goes up to the root
    // and back into the same directory.
    const struct {
        const char* path;
        std::string_view name;
    } cases[] = {
        {"C:\\SUBDIR~1\\NOTES.TXT", "C:\\SUBDIR~1\\NOTES.TXT"},
        {"c:/subdir~1/notes.txt", "C:\\SUBDIR~1\\NOTES.TXT"},
        {"NOTES.TXT", "C:\\SUBDIR~1\\NOTES.TXT"},                 // from the current directory
        {"C:..\\SUBDIR~1\\.\\notes.txt", "C:\\SUBDIR~1\\NOTES.TXT"},
        {"C:\\SUBDIR~1\\new.dat", "C:\\SUBDIR~1\\NEW.DAT"},       // need not exist
        {"C:\\", "C:\\"},
        {"d:\\", "D:\\"},
    };
    for (const auto& t : cases) {
        const Result<std::string> r = dos().truename(t.path);
        ASSERT_TRUE(r.ok()) << t.path;
        EXPECT_EQ(r.value, t.name) << t.path;
    }
    // Only the last name may be missing; the directory that holds it must exist.
    EXPECT_EQ(dos().truename("C:\\NODIR\\X.TXT").error, kPathNotFound);
    EXPECT_EQ(dos().truename("Q:\\X.TXT").error, kInvalidDrive);
}

TEST_F(DrivesTest, MakeAndRemoveDirectories) {
    ASSERT_TRUE(dos().make_directory("C:\\NewDir").ok());
    EXPECT_TRUE(std::filesystem::is_directory(c_dir_ / "NewDir"));
    // The host directory is named NewDir, yet NEWDIR counts as the same name, because DOS names
    // ignore case even where the host's do not.
    EXPECT_EQ(dos().make_directory("C:\\NEWDIR").error, kAccessDenied);
    // Eleven characters do not fit the eight allowed before the extension. A new name is refused
    // rather than shortened.
    EXPECT_EQ(dos().make_directory("C:\\TOOLONGNAME").error, kPathNotFound);
    ASSERT_TRUE(dos().change_directory("C:\\NEWDIR").ok());
    // The current directory has its own error, even when it is empty. The program has to move to
    // the root before the later attempts can test anything else.
    EXPECT_EQ(dos().remove_directory("C:\\NEWDIR").error, kRemoveCurrentDirectory);
    EXPECT_TRUE(dos().change_directory("C:\\").ok());
    write_c("NewDir/FILE", "");
    EXPECT_EQ(dos().remove_directory("C:\\NEWDIR").error, kAccessDenied);  // not empty
    std::filesystem::remove(c_dir_ / "NewDir" / "FILE");
    EXPECT_TRUE(dos().remove_directory("C:\\NEWDIR").ok());
    EXPECT_FALSE(std::filesystem::exists(c_dir_ / "NewDir"));
}

// A machine made from C++ with the default configuration reads no
// environment variable and makes nothing in the user's home: it has no
// drive until the program maps one.
TEST(DefaultDrives, AProgramsDefaultConfigurationIsHermetic) {
    qz::testing::TempDir home;
    qz::testing::TempDir elsewhere;
    qz::testing::ScopedEnvironment env;
    // These variables are set before the machine is built, so a configuration that read them would
    // show it: the version would be 3 instead of 6, and C: would lead to the other directory.
    env.set("HOME", home.path().string());
    env.set("QZUTIL_DRIVE_C", elsewhere.path().string());
    env.set("QZUTIL_DOS_VERSION", "3.1");
    Machine machine;
    EXPECT_EQ(machine.dos().version().major, 6);
    EXPECT_EQ(machine.dos().create("C:\\NEW.TXT", 0).error, kInvalidDrive);
    // A name without a drive fails in the same way, since the current drive is not mapped either.
    EXPECT_EQ(machine.dos().create("NEW.TXT", 0).error, kInvalidDrive);
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(DefaultDrives, ProgramStartsWhereTheHostWorkingDirectoryIs) {
    qz::testing::TempDir root;
    std::filesystem::create_directories(root.path() / "work" / "Deep Folder");
    DriveMap map;
    // Both drives contain the working directory, Z: through the host root and E: through a deeper
    // directory. The start goes to E:, the closer of the two, even though Z: was mapped first.
    map.map('Z' - 'A', DriveConfig{"/", "", false, {}});
    map.map('E' - 'A', DriveConfig{root.path().string(), "", false, {}});
    map.start_in((root.path() / "work" / "Deep Folder").string());
    EXPECT_EQ(map.current_drive(), 'E' - 'A');
    // The map keeps the current directory as host names, one per component, so the long name
    // appears here instead of its short form.
    EXPECT_EQ(map.current_directory('E' - 'A'), (std::vector<std::string>{"work", "Deep Folder"}));
    // A relative path then means what the user sees on the host.
    EXPECT_EQ(map.resolve("x.txt").path.native_dir, (root.path() / "work" / "Deep Folder").string());
}

TEST(DefaultDrives, ToolSettingsComeFromTheEnvironment) {
    qz::testing::TempDir home;
    qz::testing::ScopedEnvironment env;
    // Settings already present in the environment of the test run are cleared first, so they
    // cannot alter the result.
    env.unset_all("QZUTIL_");
    env.unset("XDG_DATA_HOME");
    env.set("HOME", home.path().string());
    env.set("QZUTIL_DOS_VERSION", "5.0");
    env.set("QZUTIL_SHARING", "0");
    env.set("QZUTIL_DPMI", "0");
    // The variables are read during this call. Unsetting them afterwards leaves this configuration
    // as it is, while the later call sees the default minor version 22.
    const DosConfig config = dos_config_from_environment();
    env.unset("QZUTIL_DOS_VERSION");
    env.unset("QZUTIL_SHARING");
    env.unset("QZUTIL_DPMI");
    EXPECT_EQ(config.version.major, 5);
    EXPECT_EQ(config.version.minor, 0);
    // Both features are switched off, and the two answers show it in opposite ways: sharing moves
    // away from 0xFF and DPMI moves away from 0.
    EXPECT_NE(config.sharing_answer, 0xFF);
    EXPECT_NE(config.dpmi_answer, 0);
    EXPECT_EQ(dos_config_from_environment().version.minor, 22);
}

// Runs the library on a machine whose only mapped drive is C:, backed by dir_, with paths starting
// at its root.
class LibraryOnPosixDos : public qz::testing::LibraryTest {
protected:
    MachineConfig machine_config() const override {
        DriveMap map;
        map.map(2, DriveConfig{dir_.path().string(), "", false, {}});
        map.select_drive(2);
        MachineConfig config;
        config.dos.drives = map;
        config.dos.start_in_host_cwd = false;
        return config;
    }
    qz::testing::TempDir dir_;
};

// dos_call() passes a good result through and turns a failure into an empty or false one, storing
// 256 plus the DOS error. A missing file is DOS error 2 and gives 258; closing a handle twice is
// error 6 and gives 262.
TEST_F(LibraryOnPosixDos, DosFailuresLandInTheLibraryErrorCode) {
    EXPECT_FALSE(lib().dos_call(lib().dos().open("C:\\MISSING.TXT", 0)).has_value());
    EXPECT_EQ(lib().error_code(), 258);
    dir_.write_file("FOUND.TXT", "");
    const auto handle = lib().dos_call(lib().dos().open("C:\\FOUND.TXT", 0));
    ASSERT_TRUE(handle.has_value());
    EXPECT_TRUE(lib().dos_call(lib().dos().close(*handle)));
    EXPECT_FALSE(lib().dos_call(lib().dos().close(*handle)));
    EXPECT_EQ(lib().error_code(), 262);
}

TEST_F(LibraryOnPosixDos, GuardedDeviceErrorsKeepTheirNumbers) {
    const std::uint8_t byte = 0;
    {
        // The guard lasts until the end of this block. Inside it the failed write to handle 4, the
        // standard DOS printer handle, keeps its own number 21; the same write after the block
        // reports 83.
        Library::CriticalErrorGuard guard(lib());
        lib().dos_call(lib().dos().write(4, {&byte, 1}));
        EXPECT_EQ(lib().error_code(), 256 + 21);
    }
    lib().dos_call(lib().dos().write(4, {&byte, 1}));
    EXPECT_EQ(lib().error_code(), 256 + 83);
}

}  // namespace
}  // namespace qz::dos::testing
