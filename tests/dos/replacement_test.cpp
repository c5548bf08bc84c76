// The services that keep files whole: a replacement takes the old file's
// place only when finished, keeping its attributes and mode; copies between
// native files; the identity of the file a path names.
#include <sys/resource.h>
#include <sys/xattr.h>

#include <csignal>
#include <filesystem>

#include "platform/machine_config.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/other_process.h"

namespace qz::dos::testing {
namespace {

using qz::testing::in_child;
using qz::testing::LockingProcess;

class ReplacementTest : public DosTest {
protected:
    Replacement replace_ok(std::string_view path, std::optional<std::uint16_t> attributes = std::nullopt) {
        const auto r = dos().create_replacement(path, attributes);
        EXPECT_TRUE(r.ok()) << path << " error " << int(r.error);
        return r.value;
    }
    std::size_t entries_in_c() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(c_dir_.path()), {}));
    }
    mode_t mode_of(std::string_view name) const {
        struct stat info;
        stat(c(name).c_str(), &info);
        return info.st_mode & 07777;
    }
};

TEST_F(ReplacementTest, TheOldFileStaysUntilTheNewOneIsFinished) {
    write_c("WIN.INI", "old");
    const Replacement r = replace_ok("C:\\WIN.INI");
    EXPECT_TRUE(r.replaces_existing);
    write(r.handle, "new text");
    EXPECT_EQ(read_c("WIN.INI"), "old");
    EXPECT_EQ(names("C:\\*.*", 0), std::vector<std::string>{"WIN.INI"}) << "nothing new to see meanwhile";
    ASSERT_TRUE(dos().finish_replacement(r.handle).ok());
    EXPECT_EQ(read_c("WIN.INI"), "new text");
    EXPECT_EQ(entries_in_c(), 1u);
    EXPECT_EQ(dos().close(r.handle).error, kInvalidHandle) << "finishing closed the handle";

    // Closed instead of finished: dropped, the old file as it was.
    const Replacement dropped = replace_ok("C:\\WIN.INI");
    write(dropped.handle, "half");
    ASSERT_TRUE(dos().close(dropped.handle).ok());
    EXPECT_EQ(read_c("WIN.INI"), "new text");

    const Replacement fresh = replace_ok("C:\\New.Ini");
    EXPECT_FALSE(fresh.replaces_existing);
    write(fresh.handle, "made");
    ASSERT_TRUE(dos().finish_replacement(fresh.handle).ok());
    EXPECT_EQ(read_c("New.Ini"), "made");
    EXPECT_EQ(entries_in_c(), 2u);
}

TEST_F(ReplacementTest, AProgramThatDiesLeavesTheOldFileAndNothingElse) {
    write_c("WIN.INI", "old");
    const DosConfig config = dos_config();
    const int status = in_child([&] {
        MachineConfig machine_config;
        machine_config.dos = config;
        Machine other(machine_config);
        const auto r = other.dos().create_replacement("C:\\WIN.INI", std::nullopt);
        if (!r.ok()) return 1;
        const std::string text(100000, 'n');
        (void)other.dos().write(r.value.handle, {reinterpret_cast<const std::uint8_t*>(text.data()), 60000});
        raise(SIGKILL);
        return 2;
    });
    EXPECT_EQ(status, -1) << "killed in the middle";
    EXPECT_EQ(read_c("WIN.INI"), "old");
    EXPECT_EQ(entries_in_c(), 1u);
}

// A program killed between naming its new file and renaming it over the
// old one leaves that name behind: the next replacement in the directory
// takes it away, and only such names.
TEST_F(ReplacementTest, WhatADeadWriterLeftIsTakenAwayByTheNext) {
    write_c("WIN.INI", "old");
    write_c(".~qz0badf00d.tmp", "left by a writer that died");
    write_c(".~qzNOTAHEX.tmp", "someone else's");
    write_c("~QZ0BAD.TMP", "someone else's");
    const Replacement r = replace_ok("C:\\WIN.INI");
    EXPECT_FALSE(exists_c(".~qz0badf00d.tmp"));
    EXPECT_TRUE(exists_c(".~qzNOTAHEX.tmp"));
    EXPECT_TRUE(exists_c("~QZ0BAD.TMP"));
    // A writer still at work keeps its file: a second replacement beside
    // the first takes nothing of it.
    const Replacement beside = replace_ok("C:\\OTHER.INI");
    write(r.handle, "new");
    ASSERT_TRUE(dos().finish_replacement(r.handle).ok());
    ASSERT_TRUE(dos().close(beside.handle).ok());
    EXPECT_EQ(read_c("WIN.INI"), "new");
    EXPECT_EQ(entries_in_c(), 3u);
}

TEST_F(ReplacementTest, KeepsTheOldAttributesAndModeOrSetsTheGivenOnes) {
    write_c("KEPT.INI", "old");
    chmod(c("KEPT.INI").c_str(), 0640);
    const bool has_xattrs = setxattr(c("KEPT.INI").c_str(), "user.DOSATTRIB", "0x6", 3, 0) == 0;  // hidden, system
    const Replacement kept = replace_ok("C:\\KEPT.INI");
    write(kept.handle, "new");
    ASSERT_TRUE(dos().finish_replacement(kept.handle).ok());
    EXPECT_EQ(mode_of("KEPT.INI"), 0640u);
    if (has_xattrs) {
        EXPECT_EQ(dos().get_attributes("C:\\KEPT.INI").value, kAttrHidden | kAttrSystem | kAttrArchive);
    }

    const Replacement given = replace_ok("C:\\KEPT.INI", kAttrReadOnly);
    ASSERT_TRUE(dos().finish_replacement(given.handle).ok());
    EXPECT_EQ(dos().get_attributes("C:\\KEPT.INI").value & kAttrReadOnly, kAttrReadOnly);
    EXPECT_EQ(mode_of("KEPT.INI"), 0440u);
}

TEST_F(ReplacementTest, ALinkKeepsLeadingToTheFileItReplaces) {
    std::filesystem::create_directories(c_dir_.path() / "REAL");
    write_c("REAL/WIN.INI", "old");
    std::filesystem::create_symlink(c_dir_.path() / "REAL" / "WIN.INI", c_dir_.path() / "WIN.INI");
    const Replacement r = replace_ok("C:\\WIN.INI");
    write(r.handle, "new");
    ASSERT_TRUE(dos().finish_replacement(r.handle).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(c_dir_.path() / "WIN.INI"));
    EXPECT_EQ(read_c("REAL/WIN.INI"), "new");
}

TEST_F(ReplacementTest, RefusesWhatCreateRefusesAndChangesNothing) {
    write_c("RO.TXT", "protected");
    ASSERT_TRUE(dos().set_attributes("C:\\RO.TXT", kAttrReadOnly).ok());
    write_c("OPEN.TXT", "held");
    const Handle held = open_ok("C:\\OPEN.TXT", kAccessRead | kShareDenyWrite);
    std::filesystem::create_directories(c_dir_.path() / "DIR");
    const struct {
        const char* path;
        std::optional<std::uint16_t> attributes;
        std::uint8_t error;
    } cases[] = {
        {"C:\\RO.TXT", std::nullopt, kAccessDenied},
        {"C:\\DIR", std::nullopt, kAccessDenied},
        {"C:\\OPEN.TXT", std::nullopt, kSharingViolation},
        {"C:\\NODIR\\NEW.TXT", std::nullopt, kPathNotFound},
        {"C:\\LONGER NAME.TEXT", std::nullopt, kPathNotFound},
        {"C:\\NEW.TXT", kAttrDirectory, kAccessDenied},
        {"Q:\\NEW.TXT", std::nullopt, kInvalidDrive},
    };
    const std::size_t before = entries_in_c();
    for (const auto& t : cases) EXPECT_EQ(dos().create_replacement(t.path, t.attributes).error, t.error) << t.path;
    EXPECT_EQ(entries_in_c(), before);
    EXPECT_EQ(read_c("RO.TXT"), "protected");
    EXPECT_EQ(read_c("OPEN.TXT"), "held");
    ASSERT_TRUE(dos().close(held).ok());
}

TEST_F(ReplacementTest, CopyRangeMovesTheBytesBetweenTwoNativeFiles) {
    std::string data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 7);
    write_c("FROM.DAT", data);
    const Handle from = open_ok("C:\\FROM.DAT", kAccessRead | kShareDenyNone);
    const Handle to = create_ok("C:\\TO.DAT");
    ASSERT_EQ(dos().seek(from, 1000, kSeekFromStart).value, 1000u);
    const auto moved = dos().copy_range(from, to, 150000);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.value, 150000u);
    EXPECT_EQ(dos().copy_range(from, to, 0xFFFFFFFFu).value, 49000u) << "up to the end of the source";
    EXPECT_EQ(dos().copy_range(from, to, 0xFFFFFFFFu).value, 0u);
    EXPECT_EQ(dos().seek(to, 0, kSeekFromCurrent).value, 199000u);
    ASSERT_TRUE(dos().close(to).ok());
    EXPECT_EQ(read_c("TO.DAT"), data.substr(1000));

    // Bytes locked by another program are not copied.
    const Handle again = create_ok("C:\\TO.DAT");
    ASSERT_TRUE(dos().seek(from, 0, kSeekFromStart).ok());
    {
        const LockingProcess other(c("FROM.DAT"), 5000, 10);
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(dos().copy_range(from, again, 0xFFFFFFFFu).error, kLockViolation);
    }
    // A device is no native file: the caller copies through its buffer.
    const Handle nul = open_ok("C:\\NUL", kAccessReadWrite);
    EXPECT_EQ(dos().copy_range(from, nul, 100).error, kInvalidFunction);
    EXPECT_EQ(dos().copy_range(nul, again, 100).error, kInvalidFunction);
    for (const Handle h : {from, again, nul}) ASSERT_TRUE(dos().close(h).ok());
}

TEST_F(ReplacementTest, CopyRangeReportsAFullDisk) {
    write_c("FROM.DAT", std::string(100000, 'x'));
    const int status = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {40000, 40000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const Handle from = dos().open("C:\\FROM.DAT", kAccessRead).value;
        const Handle to = dos().create("C:\\TO.DAT", 0).value;
        const auto moved = dos().copy_range(from, to, 0xFFFFFFFFu);
        return moved.error == kDiskFull && dos().seek(to, 0, kSeekFromCurrent).value == 40000 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_c("TO.DAT").size(), 40000u);
}

TEST_F(ReplacementTest, TheIdentityIsTheNativeFile) {
    write_c("A.TXT", "a");
    std::filesystem::create_hard_link(c("A.TXT"), d("B.TXT"));
    std::filesystem::create_symlink(c("A.TXT"), c("LINK.TXT"));
    const auto a = dos().file_identity("C:\\A.TXT");
    ASSERT_TRUE(a.ok());
    for (const char* other : {"c:\\a.txt", "D:\\B.TXT", "C:\\LINK.TXT", "C:\\.\\A.TXT"})
        EXPECT_EQ(dos().file_identity(other).value, a.value) << other;
    write_c("C.TXT", "c");
    EXPECT_FALSE(dos().file_identity("C:\\C.TXT").value == a.value);
    EXPECT_EQ(dos().file_identity("C:\\MISSING.TXT").error, kFileNotFound);
    EXPECT_EQ(dos().file_identity("C:\\NUL").error, kFileNotFound) << "a device has none";
}

}  // namespace
}  // namespace qz::dos::testing
