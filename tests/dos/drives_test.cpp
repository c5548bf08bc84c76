// The drive map: current directories, relative paths, the default map, and
// the library's DOS service call running on this layer.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

using DrivesTest = DosTest;

TEST_F(DrivesTest, EachDriveKeepsItsOwnCurrentDirectory) {
    std::filesystem::create_directories(c_dir_ / "Projects Dir" / "src");
    std::filesystem::create_directories(d_dir_ / "DATA");
    c_dir_.write_file("Projects Dir/src/MAIN.C", "c");
    d_dir_.write_file("DATA/TABLE.DBF", "d");

    // The alias drops the space from "Projects Dir" and keeps six letters, giving PROJEC~1.
    // "d:data" on the next line has no leading backslash, so it starts from D:'s own current
    // directory, and it leaves C: as the current drive.
    ASSERT_TRUE(dos().change_directory("C:\\PROJEC~1\\SRC").ok());
    ASSERT_TRUE(dos().change_directory("d:data").ok());
    EXPECT_EQ(dos().current_directory(0).value, "PROJEC~1\\SRC");
    // Here drives count from 1, with 0 meaning the current drive, hence kD + 1; select_disk and
    // current_disk count from 0.
    EXPECT_EQ(dos().current_directory(kD + 1).value, "DATA");
    EXPECT_EQ(read(open_ok("MAIN.C", kAccessRead), 4), "c");
    EXPECT_EQ(read(open_ok("D:TABLE.DBF", kAccessRead), 4), "d");
    EXPECT_EQ(read(open_ok("..\\SRC\\.\\MAIN.C", kAccessRead), 4), "c");
    EXPECT_EQ(read(open_ok("\\Projects Dir\\src\\main.c", kAccessRead), 4), "c");

    // ".." never climbs above the root.
    ASSERT_TRUE(dos().change_directory("..\\..\\..\\..").ok());
    // The root is reported as an empty string, because the result carries neither the drive letter
    // nor a leading backslash.
    EXPECT_EQ(dos().current_directory(0).value, "");
    write_c("TOP.TXT", "t");
    EXPECT_EQ(read(open_ok("..\\..\\TOP.TXT", kAccessRead), 4), "t");

    // The value is a count of drive letters, not the drive now selected, so current_disk has to
    // confirm the change.
    EXPECT_EQ(dos().select_disk(kD).value, 26);
    EXPECT_EQ(dos().current_disk(), kD);
    EXPECT_EQ(read(open_ok("TABLE.DBF", kAccessRead), 4), "d");
    (void)dos().select_disk(20);  // not mapped: stays on D:
    EXPECT_EQ(dos().current_disk(), kD);

    // C: was left at its root above, so its directory is set again. D: is the current drive at
    // this point, which shows that a directory held on any drive, not just the current one, blocks
    // the rename.
    ASSERT_TRUE(dos().change_directory("C:\\PROJEC~1\\SRC").ok());
    EXPECT_EQ(dos().rename("C:\\PROJEC~1", "C:\\RENAMED").error, kAccessDenied);  // holds C:'s directory
    EXPECT_EQ(dos().current_directory(kC + 1).value, "PROJEC~1\\SRC");

    EXPECT_EQ(dos().change_directory("C:\\MISSING").error, kPathNotFound);
    // TOP.TXT exists but is a file, and it gives the same error as a missing directory.
    EXPECT_EQ(dos().change_directory("C:\\TOP.TXT").error, kPathNotFound);
    // Counting from 1, drive 17 is Q:, which has no mapping.
    EXPECT_EQ(dos().current_directory(17).error, kInvalidDrive);
}

TEST_F(DrivesTest, SymbolicLinksNeverLeadOutsideTheDriveMap) {
    qz::testing::TempDir outside;
    outside.write_file("SECRET.TXT", "secret");
    d_dir_.write_file("ON_D.TXT", "d");
    std::filesystem::create_directory_symlink(outside.path(), c_dir_ / "OUT");
    std::filesystem::create_symlink(outside / "SECRET.TXT", c_dir_ / "SECRET.TXT");
    std::filesystem::create_symlink(d_dir_ / "ON_D.TXT", c_dir_ / "TO_D.TXT");

    // A link met on the way through a path counts as a missing directory, while a link that is
    // itself the file named gives access denied, as the calls on SECRET.TXT show.
    EXPECT_EQ(dos().open("C:\\OUT\\SECRET.TXT", 0).error, kPathNotFound);
    EXPECT_EQ(dos().change_directory("C:\\OUT").error, kPathNotFound);
    EXPECT_EQ(dos().find_first("C:\\OUT\\*.*", 0).error, kPathNotFound);
    EXPECT_EQ(dos().open("C:\\SECRET.TXT", kAccessReadWrite).error, kAccessDenied);
    EXPECT_EQ(dos().create("C:\\SECRET.TXT", 0).error, kAccessDenied);
    EXPECT_EQ(dos().get_attributes("C:\\SECRET.TXT").error, kAccessDenied);
    EXPECT_EQ(dos().set_attributes("C:\\SECRET.TXT", kAttrReadOnly).error, kAccessDenied);
    // OUT stays out of the listing even though the mask asks for directories, so a search does not
    // reveal names that no call would open.
    EXPECT_EQ(names("C:\\*.*", kAttrDirectory), (std::vector<std::string>{"TO_D.TXT"}));
    // A link to another mapped drive stays inside the map and is followed.
    EXPECT_EQ(read(open_ok("C:\\TO_D.TXT", kAccessRead), 4), "d");
    // Deleting a link deletes the link, never what it points to.
    EXPECT_TRUE(dos().remove("C:\\SECRET.TXT").ok());
    EXPECT_EQ(outside.read_file("SECRET.TXT"), "secret");
    struct stat info;
    ASSERT_EQ(stat((outside / "SECRET.TXT").c_str(), &info), 0);
    // A host permission change follows links, so the refused set_attributes call must not have
    // cleared the write bit of the file outside.
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST_F(DrivesTest, LinksLeadingOutsideAreDeletedAndRenamedAsLinks) {
    qz::testing::TempDir outside;
    outside.write_file("SECRET.TXT", "secret");
    std::filesystem::create_directory_symlink(outside.path(), c_dir_ / "OUTDIR");
    // The target is never created, so rename and remove have to work on the link without resolving
    // where it leads.
    std::filesystem::create_symlink(c_dir_ / "nowhere", c_dir_ / "DANGLING");
    std::filesystem::create_directory(c_dir_ / "SUB");
    ASSERT_TRUE(dos().rename("C:\\DANGLING", "C:\\SUB\\MOVED").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(c_dir_ / "SUB" / "MOVED"));
    EXPECT_TRUE(dos().remove("C:\\SUB\\MOVED").ok());
    EXPECT_FALSE(exists_c("SUB/MOVED"));
    // The file call deletes this link although it points to a directory; a real directory would be
    // refused with access denied.
    EXPECT_TRUE(dos().remove("C:\\OUTDIR").ok());
    EXPECT_FALSE(exists_c("OUTDIR"));
    EXPECT_EQ(outside.read_file("SECRET.TXT"), "secret");
}

TEST_F(DrivesTest, TruenameGivesOneCanonicalNamePerFile) {
    std::filesystem::create_directories(c("Sub Dir"));
    write_c("Sub Dir/Notes.txt", "x");
    ASSERT_TRUE(dos().change_directory("C:\\SUBDIR~1").ok());
    // Only the last component may be missing; the directories before it must exist, as the NODIR
    // check below shows. In the fourth row ".." climbs from SUBDIR~1 to the root, the path comes
    // down again and "." drops out, so it ends at the same name as the first row.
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
    EXPECT_EQ(dos().truename("C:\\NODIR\\X.TXT").error, kPathNotFound);
    EXPECT_EQ(dos().truename("Q:\\X.TXT").error, kInvalidDrive);
}

TEST_F(DrivesTest, MakeAndRemoveDirectories) {
    ASSERT_TRUE(dos().make_directory("C:\\NewDir").ok());
    EXPECT_TRUE(std::filesystem::is_directory(c_dir_ / "NewDir"));
    EXPECT_EQ(dos().make_directory("C:\\NEWDIR").error, kAccessDenied);
    // The name has 11 characters and no dot, over the eight allowed before an extension, and it is
    // refused rather than cut.
    EXPECT_EQ(dos().make_directory("C:\\TOOLONGNAME").error, kPathNotFound);
    ASSERT_TRUE(dos().change_directory("C:\\NEWDIR").ok());
    EXPECT_EQ(dos().remove_directory("C:\\NEWDIR").error, kRemoveCurrentDirectory);
    EXPECT_TRUE(dos().change_directory("C:\\").ok());
    write_c("NewDir/FILE", "");
    EXPECT_EQ(dos().remove_directory("C:\\NEWDIR").error, kAccessDenied);  // not empty
    // The file is removed through the host so that the next call differs from the refused one only
    // in finding the directory empty.
    std::filesystem::remove(c_dir_ / "NewDir" / "FILE");
    EXPECT_TRUE(dos().remove_directory("C:\\NEWDIR").ok());
    EXPECT_FALSE(std::filesystem::exists(c_dir_ / "NewDir"));
}

TEST(DefaultDrives, CIsMadeOnFirstUseAndZIsTheHostRoot) {
    qz::testing::TempDir home;
    const char* saved_home = std::getenv("HOME");
    // The text is copied at once because the pointer from getenv need not stay good after setenv
    // changes the variable.
    const std::string saved = saved_home ? saved_home : "";
    setenv("HOME", home.path().c_str(), 1);
    setenv("QZUTIL_LABEL_C", "my label", 1);
    DriveMap map = default_drive_map();
    // The variable is gone before the label is checked, so the map must have read it while being
    // built.
    unsetenv("QZUTIL_LABEL_C");
    if (saved_home) setenv("HOME", saved.c_str(), 1);

    const auto drive_c = home.path() / ".qzutil" / "drive_c";
    EXPECT_FALSE(std::filesystem::exists(drive_c));
    EXPECT_EQ(map.config('C' - 'A')->label, "MY LABEL");
    // The test makes neither drive_c nor the directories below it, yet the path resolves; building
    // the map alone had not created drive_c.
    const Resolution resolved = map.resolve("C:\\WINDOWS\\SYSTEM\\X.DLL");
    EXPECT_EQ(resolved.error, 0);
    EXPECT_EQ(resolved.path.host_dir, (drive_c / "WINDOWS" / "SYSTEM").string());
    EXPECT_EQ(map.config('Z' - 'A')->host_root, "/");
    // The first ".." leaves ETC and the other two stay at the root. TMP then matches the host's
    // lower-case /tmp, and the last component X is not part of host_dir.
    EXPECT_EQ(map.resolve("Z:\\ETC\\..\\..\\..\\TMP\\X").path.host_dir, "/tmp");
}

TEST(DefaultDrives, ProgramStartsWhereTheHostWorkingDirectoryIs) {
    qz::testing::TempDir root;
    std::filesystem::create_directories(root.path() / "work" / "Deep Folder");
    DriveMap map;
    // Z: covers the whole host, so it contains the starting directory too; start_in has to prefer
    // E:, whose root lies closer to it.
    map.map('Z' - 'A', DriveConfig{"/", "", false, {}});
    map.map('E' - 'A', DriveConfig{root.path().string(), "", false, {}});
    map.start_in((root.path() / "work" / "Deep Folder").string());
    EXPECT_EQ(map.current_drive(), 'E' - 'A');
    EXPECT_EQ(map.current_directory('E' - 'A'), (std::vector<std::string>{"work", "Deep Folder"}));
    // A relative path then means what the user sees on the host.
    EXPECT_EQ(map.resolve("x.txt").path.host_dir, (root.path() / "work" / "Deep Folder").string());
}

TEST(DefaultDrives, ToolSettingsComeFromTheEnvironment) {
    setenv("QZUTIL_DOS_VERSION", "5.0", 1);
    setenv("QZUTIL_SHARING", "0", 1);
    setenv("QZUTIL_DPMI", "0", 1);
    const DosConfig config = dos_config_from_environment();
    unsetenv("QZUTIL_DOS_VERSION");
    unsetenv("QZUTIL_SHARING");
    unsetenv("QZUTIL_DPMI");
    EXPECT_EQ(config.version.major, 5);
    EXPECT_EQ(config.version.minor, 0);
    // Both settings are "0", but the answers run in opposite directions: 0xFF means sharing is
    // installed, whereas 0 means DPMI is present.
    EXPECT_NE(config.sharing_answer, 0xFF);
    EXPECT_NE(config.dpmi_answer, 0);
    EXPECT_EQ(dos_config_from_environment().version.minor, 22);
}

// Runs the library on a DOS layer that has a single drive, C: (number 2), rooted in a temporary
// directory. machine_config reads dir_, so it may be called only after the fixture has been
// constructed.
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

TEST_F(LibraryOnPosixDos, DosFailuresLandInTheLibraryErrorCode) {
    EXPECT_FALSE(lib().dos_call(lib().dos().open("C:\\MISSING.TXT", 0)).has_value());
    // The library adds 256 to the DOS number: file not found is 2, giving 258, and the invalid
    // handle further down is 6, giving 262.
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
        // The guard holds only to the end of this block. The same write to the absent printer
        // reports 21, drive not ready, inside it and 83, the critical error failure, after it.
        Library::CriticalErrorGuard guard(lib());
        lib().dos_call(lib().dos().write(4, {&byte, 1}));
        EXPECT_EQ(lib().error_code(), 256 + 21);
    }
    lib().dos_call(lib().dos().write(4, {&byte, 1}));
    EXPECT_EQ(lib().error_code(), 256 + 83);
}

}  // namespace
}  // namespace qz::dos::testing
