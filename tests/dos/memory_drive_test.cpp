// A drive kept in memory answers as a drive on a native directory does: the
// same short names and aliases, searches, attributes, sharing, locks,
// errors and files replaced whole.
#include "platform/dos/memory_drive.h"

#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

// Runs the DOS layer on two drives that live in memory, C: open for writing and R:
// write-protected. The tests put files straight into the drive objects, act on them through
// `dos()` by path and handle, and then check both the DOS answers and the contents the drive
// object holds. Going round the layer in this way also fills R:, which refuses changes made
// through DOS. The drive objects are shared with the layer's configuration, so both sides see the
// same files.
class MemoryDriveTest : public DosTest {
protected:
    DosConfig dos_config() override {
        DriveMap map;
        DriveConfig c;
        c.memory = c_;
        c.label = "RAMDISK";
        // The map receives a copy of the `c_` pointer rather than a new drive, so files written
        // through `c_` later in a test show up under C:.
        map.map(kC, std::move(c));
        DriveConfig r;
        r.memory = r_;
        r.read_only = true;
        // Drives count from A as 0, so 17 is R:, the letter the write-protection cases use.
        map.map(17, std::move(r));
        map.select_drive(kC);
        DosConfig config;
        config.drives = map;
        return config;
    }
    // GoogleTest builds a new fixture object for each test, so both drives start empty and no
    // files carry over.
    std::shared_ptr<MemoryDrive> c_ = std::make_shared<MemoryDrive>();
    std::shared_ptr<MemoryDrive> r_ = std::make_shared<MemoryDrive>();
};

// The two long names first differ after "A long name", so the one ending in " two.txt" takes ~1
// and holds "second", while ~2 holds "first". README.TXT is listed last because its native name
// starts with a lower-case letter, which sorts after "SUB".
TEST_F(MemoryDriveTest, NamesAndAliasesFollowTheHostDrivesRules) {
    c_->write_file("A long name.txt", "first");
    c_->write_file("A long name two.txt", "second");
    c_->write_file("readme.txt", "r");
    c_->write_file("SUB/inner file.dat", "inner");
    // Short names go by the native names' byte order (" " before "."), as on
    // a native directory.
    EXPECT_EQ(names("C:\\*.*", kAttrDirectory),
              (std::vector<std::string>{"ALONGN~1.TXT", "ALONGN~2.TXT", "SUB", "README.TXT"}));
    EXPECT_EQ(names("C:\\*.*", kAttrVolume), (std::vector<std::string>{"RAMDISK"}));
    EXPECT_EQ(names("C:\\SUB\\*.*", kAttrDirectory), (std::vector<std::string>{".", "..", "INNERF~1.DAT"}));
    // The alias opens the file it was given to, and keeps naming it when
    // the entry before it goes.
    Handle h = open_ok("C:\\alongn~2.txt", kAccessRead);
    EXPECT_EQ(read(h, 16), "first");
    ASSERT_TRUE(dos().close(h).ok());
    // Numbering the remaining names afresh would turn ~2 into ~1. The open below succeeds only if
    // the alias already handed out is remembered.
    ASSERT_TRUE(dos().remove("C:\\ALONGN~1.TXT").ok());
    h = open_ok("C:\\ALONGN~2.TXT", kAccessRead);
    EXPECT_EQ(read(h, 16), "first");
    ASSERT_TRUE(dos().close(h).ok());
    EXPECT_EQ(dos().truename("c:\\sub\\..\\README.TXT").value, "C:\\README.TXT");
    // A created file keeps the name as written; a long one is refused.
    ASSERT_TRUE(dos().close(create_ok("C:\\Mixed.Txt")).ok());
    EXPECT_TRUE(c_->exists("Mixed.Txt"));
    // The stem has 11 characters where 8 fit. The name is neither cut short nor given an alias.
    EXPECT_EQ(dos().create("C:\\TOOLONGNAME.TXT", 0).error, kPathNotFound);
}

TEST_F(MemoryDriveTest, SearchesReportAttributesSizesAndTheMask) {
    c_->write_file("PLAIN.TXT", "12345");
    c_->write_file("HIDDEN.SYS", "h", kAttrHidden | kAttrSystem);
    c_->make_directories("DIR");
    ASSERT_TRUE(dos().set_attributes("C:\\PLAIN.TXT", kAttrReadOnly | kAttrArchive).ok());
    // A mask of 0 leaves out hidden, system and directory entries, but read-only and archive bits
    // do not hide a file.
    const auto plain = find_all("C:\\*.*", 0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, "PLAIN.TXT");
    EXPECT_EQ(plain[0].size, 5u);
    EXPECT_EQ(plain[0].attributes, kAttrReadOnly | kAttrArchive);
    // The mask adds kinds of entry to the ordinary files and does not filter down to them, so
    // PLAIN.TXT is still listed.
    EXPECT_EQ(names("C:\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory),
              (std::vector<std::string>{"DIR", "HIDDEN.SYS", "PLAIN.TXT"}));
    EXPECT_EQ(dos().get_attributes("C:\\DIR").value, kAttrDirectory);
    std::uint8_t error = 0;
    // An empty result has two error codes: a pattern with wildcards reports no more files, a plain
    // name reports file not found.
    EXPECT_TRUE(find_all("C:\\*.BAK", 0, &error).empty());
    EXPECT_EQ(error, kNoMoreFiles);
    EXPECT_TRUE(find_all("C:\\NONE.TXT", 0, &error).empty());
    EXPECT_EQ(error, kFileNotFound);
    // The device name is found in any existing directory, even one with no entries such as DIR.
    EXPECT_EQ(names("C:\\DIR\\NUL", 0), (std::vector<std::string>{"NUL"}));
}

TEST_F(MemoryDriveTest, FailuresHaveTheHostDrivesNumbers) {
    c_->write_file("FILE.TXT", "x");
    c_->write_file("FULL/INSIDE.TXT", "x");
    c_->make_directories("EMPTY");
    c_->write_file("KEEP.TXT", "kept", kAttrReadOnly);
    r_->write_file("SEALED.TXT", "sealed");
    // EMPTY has nothing in it, so the refusal to remove it below can only come from its being the
    // current directory.
    ASSERT_TRUE(dos().change_directory("C:\\EMPTY").ok());
    struct Case {
        const char* what;
        std::uint8_t error;
        std::uint8_t expected;
    };
    // The calls run in the order listed while the array is being filled, before any result is
    // compared. Each must fail and change nothing, since later rows use the same files: FILE.TXT
    // has to survive the first rename for the second to test the drives.
    const Case cases[] = {
        {"open a missing file", dos().open("C:\\NONE.TXT", kAccessRead).error, kFileNotFound},
        {"open in a missing directory", dos().open("C:\\NODIR\\A.TXT", kAccessRead).error, kPathNotFound},
        {"open a directory", dos().open("C:\\FULL", kAccessRead).error, kAccessDenied},
        {"write a read-only file", dos().open("C:\\KEEP.TXT", kAccessWrite).error, kAccessDenied},
        {"delete a read-only file", dos().remove("C:\\KEEP.TXT").error, kAccessDenied},
        {"remove a directory with files", dos().remove_directory("C:\\FULL").error, kAccessDenied},
        {"remove the current directory", dos().remove_directory("C:\\EMPTY").error, kRemoveCurrentDirectory},
        {"make an existing directory", dos().make_directory("C:\\FULL").error, kAccessDenied},
        {"rename onto an existing name", dos().rename("C:\\FILE.TXT", "C:\\KEEP.TXT").error, kAccessDenied},
        {"move a directory", dos().rename("C:\\FULL", "C:\\EMPTY\\FULL").error, kAccessDenied},
        {"rename across drives", dos().rename("C:\\FILE.TXT", "R:\\FILE.TXT").error, kNotSameDevice},
        {"create on a write-protected drive", dos().create("R:\\NEW.TXT", 0).error, kWriteProtected},
        {"delete on a write-protected drive", dos().remove("R:\\SEALED.TXT").error, kWriteProtected},
        {"change directory to a file", dos().change_directory("C:\\FILE.TXT").error, kPathNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;
    EXPECT_EQ(r_->read_file("SEALED.TXT"), "sealed");
    EXPECT_EQ(c_->read_file("KEEP.TXT"), "kept");
    ASSERT_TRUE(dos().change_directory("C:\\").ok());
    // Once its only file is gone FULL can be removed, which shows that its contents caused the
    // earlier refusal.
    ASSERT_TRUE(dos().remove("C:\\FULL\\INSIDE.TXT").ok());
    EXPECT_TRUE(dos().remove_directory("C:\\FULL").ok());
    EXPECT_FALSE(c_->exists("FULL"));
}

TEST_F(MemoryDriveTest, SharingModesAndLocksHoldBetweenOpens) {
    c_->write_file("DATA.DAT", std::string(100, 'd'));
    const Handle reader = open_ok("C:\\DATA.DAT", kAccessRead | kShareDenyWrite);
    // This open denies nothing itself. It fails because it asks for write access that the reader's
    // mode denies to others.
    EXPECT_EQ(dos().open("C:\\DATA.DAT", kAccessReadWrite | kShareDenyNone).error, kSharingViolation);
    EXPECT_EQ(dos().create("C:\\DATA.DAT", 0).error, kSharingViolation);
    EXPECT_EQ(dos().remove("C:\\DATA.DAT").error, kSharingViolation);
    ASSERT_TRUE(dos().close(reader).ok());
    const Handle a = open_ok("C:\\DATA.DAT", kAccessReadWrite | kShareDenyNone);
    const Handle b = open_ok("C:\\DATA.DAT", kAccessReadWrite | kShareDenyNone);
    ASSERT_TRUE(dos().lock(a, 0, 10).ok());
    // The ranges cover bytes 0 to 9 and 5 to 14, so they overlap in 5 to 9.
    EXPECT_EQ(dos().lock(b, 5, 10).error, kLockViolation);
    const auto refused = dos().write(b, {reinterpret_cast<const std::uint8_t*>("xx"), 2});
    EXPECT_EQ(refused.error, kLockViolation);
    ASSERT_TRUE(dos().unlock(a, 0, 10).ok());
    // The refused write did not move the position of `b`, so these two bytes land at offset 0 and
    // the file begins "BBd".
    EXPECT_EQ(write(b, "BB"), 2);
    ASSERT_TRUE(dos().close(a).ok());
    ASSERT_TRUE(dos().close(b).ok());
    EXPECT_EQ(c_->read_file("DATA.DAT")->substr(0, 3), "BBd");
    EXPECT_TRUE(dos().remove("C:\\DATA.DAT").ok());
}

TEST_F(MemoryDriveTest, WritingSetsTheArchiveBitAndAReplacementTakesTheNameWhole) {
    c_->write_file("OLD.TXT", "old", kAttrHidden);
    Handle h = open_ok("C:\\OLD.TXT", kAccessReadWrite);
    EXPECT_EQ(write(h, "new"), 3);
    ASSERT_TRUE(dos().close(h).ok());
    EXPECT_EQ(dos().get_attributes("C:\\OLD.TXT").value, kAttrHidden | kAttrArchive);

    auto unfinished = dos().create_replacement("C:\\OLD.TXT", std::nullopt);
    ASSERT_TRUE(unfinished.ok());
    EXPECT_TRUE(unfinished.value.replaces_existing);
    EXPECT_EQ(write(unfinished.value.handle, "dropped"), 7);
    // Closing without `finish_replacement` drops the new contents, and the old file stays under
    // its name.
    ASSERT_TRUE(dos().close(unfinished.value.handle).ok());
    EXPECT_EQ(c_->read_file("OLD.TXT"), "new");

    auto replacement = dos().create_replacement("C:\\OLD.TXT", std::nullopt);
    ASSERT_TRUE(replacement.ok());
    EXPECT_EQ(write(replacement.value.handle, "replaced"), 8);
    // Until the replacement is finished, the name still gives the old contents, even though all
    // the new bytes are written.
    EXPECT_EQ(c_->read_file("OLD.TXT"), "new");
    ASSERT_TRUE(dos().finish_replacement(replacement.value.handle).ok());
    EXPECT_EQ(c_->read_file("OLD.TXT"), "replaced");
    // The new file carries on the hidden and archive bits of the one it replaced.
    EXPECT_EQ(dos().get_attributes("C:\\OLD.TXT").value, kAttrHidden | kAttrArchive);
    // The replaced file is one like any other: opened, it is no longer
    // held by the replacement's handle.
    h = open_ok("C:\\OLD.TXT", kAccessReadWrite | kShareDenyAll);
    ASSERT_TRUE(dos().close(h).ok());
    EXPECT_TRUE(dos().remove("C:\\OLD.TXT").ok());
}

}  // namespace
}  // namespace qz::dos::testing
