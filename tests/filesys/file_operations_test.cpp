// File operations: deletion by pattern, rename, copy, counting matches and
// the search along a directory list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/posix_dos.h"
#include "platform/kernel/kernel.h"
#include "platform/machine_config.h"
#include "tests/filesys/filesys_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/other_process.h"

namespace qz::testing {
namespace {

// Records the transfers and opens an export makes; can make writes short
// or reads fail. It moves no bytes between files itself, so a copy goes
// through the buffer, as on a layer that cannot.
class RecordingDos : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint32_t> copy_range(dos::Handle, dos::Handle, std::uint32_t) override {
        return dos::Result<std::uint32_t>::failure(dos::kInvalidFunction);
    }
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        if (fail_reads != 0) return dos::Result<std::uint16_t>::failure(fail_reads);
        auto r = dos::ForwardingDos::read(handle, into);
        if (r.ok()) reads.push_back(r.value);
        return r;
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        if (short_writes) from = from.first(from.size() / 2);
        return dos::ForwardingDos::write(handle, from);
    }
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override {
        open_modes.push_back(mode);
        return dos::ForwardingDos::open(path, mode);
    }
    std::vector<std::uint16_t> reads;
    std::vector<std::uint8_t> open_modes;
    bool short_writes = false;
    std::uint8_t fail_reads = 0;
};

class FileOperationsTest : public FilesysTest {
protected:
    void stamp(std::string_view dos_path, dos::FileTime when) {
        const auto opened = lib().dos().open(dos_path, dos::kAccessReadWrite);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(lib().dos().set_file_time(opened.value, when).ok());
        ASSERT_TRUE(lib().dos().close(opened.value).ok());
    }
    dos::FileTime time_of(std::string_view dos_path) {
        const auto opened = lib().dos().open(dos_path, dos::kAccessRead);
        EXPECT_TRUE(opened.ok());
        const dos::FileTime when = lib().dos().get_file_time(opened.value).value;
        (void)lib().dos().close(opened.value);
        return when;
    }
    static std::string bytes(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
        return s;
    }
    std::int16_t kill(std::int16_t force, std::string_view pattern) { return QZKILLFILES(lib(), force, path(pattern)); }
    std::int16_t copy(std::string_view from, std::string_view to) { return QZCOPYFILE(lib(), path(from), path(to)); }
    std::int16_t matching(std::string_view pattern, std::int16_t mask) {
        return QZMATCHINGFILES(lib(), path(pattern), mask);
    }

    const dos::FileTime kStamp{27104, 6757};  // 13:15:00 on 03-05-1993
};

// --- QZKILLFILES ---

// Links, FIFOs, other processes and the directory's own entries exist
// only among this computer's files.
class FileOperationsOnDiskTest : public FileOperationsTest {
protected:
    FileOperationsOnDiskTest() { on_disk_ = true; }
};

TEST_F(FileOperationsTest, KillSparesProtectedFilesWithoutForce) {
    put("A.TMP");
    put("B.TMP");
    put("KEEP.TXT");
    set_attributes("C:\\B.TMP", dos::kAttrReadOnly);
    make_dir("D.TMP");
    EXPECT_EQ(kill(0, "C:\\*.TMP"), 0);
    EXPECT_EQ(ecode(), 274);
    EXPECT_FALSE(exists("A.TMP"));
    EXPECT_TRUE(exists("B.TMP"));
    EXPECT_TRUE(exists("KEEP.TXT"));
    EXPECT_TRUE(exists("D.TMP"));  // directories are never matched
    // Only protected files left: nothing is deleted and the result is 0.
    EXPECT_EQ(kill(0, "C:\\B.TMP"), 0);
    EXPECT_TRUE(exists("B.TMP"));
}

TEST_F(FileOperationsTest, KillWithForceDeletesProtectedFiles) {
    put("R.TMP");
    set_attributes("C:\\R.TMP", dos::kAttrReadOnly);
    const bool hidden_bits = keeps_hidden_bits();
    if (hidden_bits) {
        put("H.TMP");
        put("S.TMP");
        set_attributes("C:\\H.TMP", dos::kAttrHidden);
        set_attributes("C:\\S.TMP", dos::kAttrSystem | dos::kAttrReadOnly);
    }
    EXPECT_EQ(kill(1, "C:\\*.TMP"), 0);
    EXPECT_FALSE(exists("R.TMP"));
    EXPECT_FALSE(exists("H.TMP"));
    EXPECT_FALSE(exists("S.TMP"));
}

// A link to a read-only file is deleted as the link it is: its target keeps
// its protection and contents.
TEST_F(FileOperationsOnDiskTest, KillWithForceNeverChangesALinksTarget) {
    put("TARGET.DAT", "kept");
    set_attributes("C:\\TARGET.DAT", dos::kAttrReadOnly);
    std::filesystem::create_symlink("TARGET.DAT", disk() / "LINK.TMP");
    const auto mode_before = std::filesystem::status(disk() / "TARGET.DAT").permissions();
    EXPECT_EQ(kill(1, "C:\\LINK.TMP"), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(disk() / "LINK.TMP"));
    EXPECT_EQ(std::filesystem::status(disk() / "TARGET.DAT").permissions(), mode_before);
    EXPECT_EQ(contents("TARGET.DAT"), "kept");
    EXPECT_EQ(lib().dos().get_attributes("C:\\TARGET.DAT").value & dos::kAttrReadOnly, dos::kAttrReadOnly);
}

// Deleting one name of a file changes nothing of the file: its other
// names (hard links) keep their protection, mode and attributes.
TEST_F(FileOperationsOnDiskTest, KillWithForceLeavesTheOtherNamesOfAFileAsTheyWere) {
    put("SUB/KEPT.DAT", "kept");
    const bool hidden_bits = keeps_hidden_bits();
    const std::uint16_t protection = hidden_bits ? dos::kAttrReadOnly | dos::kAttrSystem : dos::kAttrReadOnly;
    set_attributes("C:\\SUB\\KEPT.DAT", protection);
    std::filesystem::create_hard_link(disk() / "SUB/KEPT.DAT", disk() / "GONE.TMP");
    struct stat before;
    ASSERT_EQ(stat((disk() / "SUB/KEPT.DAT").c_str(), &before), 0);
    const std::uint16_t attributes = attributes_of("C:\\SUB\\KEPT.DAT");

    EXPECT_EQ(kill(1, "C:\\*.TMP"), 0);
    EXPECT_FALSE(exists("GONE.TMP"));
    struct stat after;
    ASSERT_EQ(stat((disk() / "SUB/KEPT.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(attributes_of("C:\\SUB\\KEPT.DAT"), attributes);
    EXPECT_EQ(contents("SUB/KEPT.DAT"), "kept");
}

TEST_F(FileOperationsTest, KillWithoutMatchReturnsTheErrorCode) {
    make_dir("SUB");
    const struct {
        const char* pattern;
        std::int16_t result;
    } cases[] = {
        {"C:\\*.NONE", 274}, {"C:\\NONE.TMP", 258}, {"C:\\NODIR\\*.TMP", 259}, {"Q:\\*.TMP", 271},
        {"", -1},           {"C:\\SUB\\", 274},
    };
    for (const auto& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(kill(1, c.pattern), c.result) << c.pattern;
        EXPECT_EQ(ecode(), c.result == -1 ? 0 : c.result) << c.pattern;
    }
}

TEST_F(FileOperationsTest, KillRefusesPatternsOf99BytesOrMore) {
    put("SUB/X.TMP");
    put("SUB/LONGNAME.TMP");  // with the long directory part, a path past 99 bytes
    std::string steps;
    for (int i = 0; i < 43; ++i) steps += "\\.";  // each step stays in SUB
    const std::string too_long = "C:\\SUB" + steps + "\\X*.TMP";
    const std::string longest = "C:\\SUB" + steps + "\\*.TMP";
    ASSERT_EQ(too_long.size(), 99u);
    ASSERT_EQ(longest.size(), 98u);
    EXPECT_EQ(kill(1, too_long), -1);
    EXPECT_EQ(ecode(), 0);
    EXPECT_TRUE(exists("SUB/X.TMP"));
    EXPECT_EQ(kill(1, longest), 0);
    EXPECT_FALSE(exists("SUB/X.TMP"));
    EXPECT_FALSE(exists("SUB/LONGNAME.TMP"));
}

TEST_F(FileOperationsTest, KillFindsTheNamePartOfThePattern) {
    make_dir("SUB");
    put("ROOT.TMP");
    put("SUB/A.TMP");
    put("SUB/B.TMP");
    put("SUB/C.TMP");
    ASSERT_TRUE(lib().dos().change_directory("C:\\SUB").ok());
    EXPECT_EQ(kill(0, "\\*.TMP"), 0);  // the root of the current drive
    EXPECT_FALSE(exists("ROOT.TMP"));
    EXPECT_TRUE(exists("SUB/A.TMP"));
    EXPECT_EQ(kill(0, "C:A.TMP"), 0);  // the current directory of C:
    EXPECT_FALSE(exists("SUB/A.TMP"));
    EXPECT_EQ(kill(0, "B.TMP"), 0);
    EXPECT_FALSE(exists("SUB/B.TMP"));
    EXPECT_TRUE(exists("SUB/C.TMP"));
}

// DOS searches C:/SUB/*.TMP in SUB: the entries found there are the ones
// deleted, never files of the same name in the current directory.
TEST_F(FileOperationsTest, KillDeletesInTheDirectoryASlashNames) {
    for (const char* pattern : {"C:/SUB/*.TMP", "C:\\SUB/*.TMP", "/SUB/A.TMP", "SUB/*.TMP"}) {
        put("A.TMP", "root");
        put("SUB/A.TMP", "sub");
        EXPECT_EQ(kill(0, pattern), 0) << pattern;
        EXPECT_FALSE(exists("SUB/A.TMP")) << pattern;
        EXPECT_EQ(contents("A.TMP"), "root") << pattern;
    }
}

TEST_F(FileOperationsTest, KillOfManyEntriesStillSucceeds) {
    for (int i = 0; i < 300; ++i) put("F" + std::to_string(i) + ".TMP");
    EXPECT_EQ(kill(0, "C:\\F*.TMP"), 0);
    EXPECT_EQ(ecode(), 274);
    EXPECT_EQ(matching("C:\\F*.TMP", 0), 0);
}

TEST_F(FileOperationsTest, KillStopsAtAFailedDeletion) {
    put("A.TMP");
    put("B.TMP");
    put("C.TMP");
    const auto held = lib().dos().open("C:\\B.TMP", dos::kAccessRead);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(kill(0, "C:\\*.TMP"), 0x100 + dos::kSharingViolation);
    EXPECT_EQ(ecode(), 0x100 + dos::kSharingViolation);
    EXPECT_FALSE(exists("A.TMP"));  // deleted before the failure: stays deleted
    EXPECT_TRUE(exists("B.TMP"));
    EXPECT_TRUE(exists("C.TMP"));
    (void)lib().dos().close(held.value);
}

TEST_F(FileOperationsTest, AForcedDeletionThatFailsKeepsTheProtection) {
    put("R.TMP", "kept");
    set_attributes("C:\\R.TMP", dos::kAttrReadOnly);
    const std::uint16_t before = attributes_of("C:\\R.TMP");
    const auto held = lib().dos().open("C:\\R.TMP", dos::kAccessRead);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(kill(1, "C:\\*.TMP"), 0x100 + dos::kSharingViolation);
    EXPECT_EQ(ecode(), 0x100 + dos::kSharingViolation);
    (void)lib().dos().close(held.value);
    EXPECT_EQ(contents("R.TMP"), "kept");
    EXPECT_EQ(attributes_of("C:\\R.TMP"), before);
}

// --- QZRENAMEFILE ---

TEST_F(FileOperationsTest, RenameAndMove) {
    put("A.TXT", "alpha");
    make_dir("SUB");
    lib().set_error_code(-5);
    EXPECT_EQ(QZRENAMEFILE(lib(), path("C:\\A.TXT"), path("C:\\B.TXT")), 0);
    EXPECT_EQ(ecode(), 0);
    EXPECT_EQ(QZRENAMEFILE(lib(), path("c:\\b.txt"), path("C:\\SUB\\C.TXT")), 0);
    EXPECT_EQ(contents("SUB/C.TXT"), "alpha");
    EXPECT_FALSE(exists("A.TXT"));
}

TEST_F(FileOperationsTest, RenameFailures) {
    put("A.TXT", "alpha");
    put("B.TXT", "beta");
    const struct {
        const char* from;
        const char* to;
        std::int16_t error_code;
    } cases[] = {
        {"", "C:\\X.TXT", -1},
        {"C:\\A.TXT", "", -1},
        {"C:\\MISSING.TXT", "C:\\X.TXT", 258},
        {"C:\\A.TXT", "C:\\B.TXT", 261},
        {"C:\\A.TXT", "C:\\NODIR\\A.TXT", 259},
    };
    for (const auto& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(QZRENAMEFILE(lib(), path(c.from), path(c.to)), -1) << c.from << " " << c.to;
        EXPECT_EQ(ecode(), c.error_code) << c.from << " " << c.to;
    }
    EXPECT_EQ(contents("A.TXT"), "alpha");
    EXPECT_EQ(contents("B.TXT"), "beta");
}

// --- QZCOPYFILE ---

TEST_F(FileOperationsTest, CopyReadsInBlocksOfTheCopyBuffer) {
    struct Case {
        std::size_t size;
        bool block_table_full;
        std::vector<std::uint16_t> reads;
    };
    std::vector<std::uint16_t> scratch_reads(12, 8192);
    scratch_reads.push_back(1696);
    const Case cases[] = {
        {100000, false, {65520, 34480}},
        {100000, true, scratch_reads},
        {65520, false, {65520, 0}},
        {0, false, {0}},
        {5, true, {5}},
    };
    for (const Case& c : cases) {
        const std::string data = bytes(c.size);
        put("SOURCE.DAT", data);
        stamp("C:\\SOURCE.DAT", kStamp);
        std::vector<std::uint16_t> held;
        if (c.block_table_full)
            while (lib().blocks_in_use() < Library::kBlockSlots) held.push_back(lib().alloc_block(1).selector);
        RecordingDos& recorder = machine().wrap_dos<RecordingDos>();
        EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\COPY.DAT"), 0) << c.size;
        EXPECT_EQ(ecode(), 0);
        EXPECT_EQ(recorder.reads, c.reads) << c.size;
        EXPECT_EQ(contents("COPY.DAT"), data);
        const dos::FileTime when = time_of("C:\\COPY.DAT");
        EXPECT_EQ(when.date, kStamp.date);
        EXPECT_EQ(when.time, kStamp.time);
        for (std::uint16_t s : held) lib().release_block(s);
        EXPECT_EQ(lib().blocks_in_use(), 0u);  // the copy block is given back
    }
}

// When the new contents cannot be made durable before they take the name,
// the old file stays as it was and the copy reports the write fault, by
// the host's own copy or through the buffer alike.
TEST_F(FileOperationsOnDiskTest, ACopyWhoseContentsCannotBeMadeDurableKeepsTheOldFile) {
    for (const bool through_buffer : {false, true}) {
        SCOPED_TRACE(through_buffer ? "through the buffer" : "by the host's copy");
        put("SOURCE.DAT", bytes(70000));
        put("OLD.DAT", "old contents");
        if (through_buffer) machine().wrap_dos<RecordingDos>();
        FaultInjectingDos& faults = machine().wrap_dos<FaultInjectingDos>();
        faults.fail_durability(dos::kWriteFault);
        EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\OLD.DAT"), -1);
        EXPECT_EQ(ecode(), 256 + dos::kWriteFault);
        EXPECT_TRUE(faults.failed()) << "the replacement was finished";
        EXPECT_EQ(contents("OLD.DAT"), "old contents");
        EXPECT_TRUE(faults.open_handles().empty());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk().path()), {}), 2) << "nothing left beside";
        faults.fail_durability(0);
        EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\OLD.DAT"), 0);
        EXPECT_EQ(contents("OLD.DAT"), bytes(70000));
    }
}

// A transfer that fails fails the copy, whether the host copies the two
// files itself or the bytes pass through the buffer.
TEST_F(FileOperationsTest, AFailingTransferFailsTheCopy) {
    struct Case {
        std::uint8_t error;
        std::int16_t code;           // the host's copy fails
        std::int16_t buffered_code;  // the read fails
    };
    for (const bool through_buffer : {false, true}) {
        for (const Case c : {Case{dos::kReadFault, 256 + dos::kReadFault, 256 + dos::kReadFault},
                             Case{dos::kWriteFault, 256 + dos::kWriteFault, 256 + dos::kWriteFault},
                             Case{dos::kGeneralFailure, 256 + dos::kGeneralFailure, 256 + dos::kGeneralFailure},
                             Case{dos::kDiskFull, error_code::kWriteFault, 256 + dos::kDiskFull}}) {
            SCOPED_TRACE(std::string(through_buffer ? "through the buffer, " : "by the host's copy, ") +
                         std::to_string(c.error));
            put("SOURCE.DAT", bytes(70000));
            put("OLD.DAT", "old contents");
            FaultInjectingDos& faults = machine().wrap_dos<FaultInjectingDos>();
            if (through_buffer) machine().wrap_dos<RecordingDos>();  // refuses the host's copy over the faults
            faults.fail_transfers(c.error);
            const std::int16_t code = through_buffer ? c.buffered_code : c.code;
            EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\OLD.DAT"), -1);
            EXPECT_EQ(ecode(), code);
            EXPECT_EQ(contents("OLD.DAT"), "old contents");
            EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\NEW.DAT"), -1);
            EXPECT_EQ(ecode(), code);
            EXPECT_NE(contents("NEW.DAT"), bytes(70000));
            faults.fail_transfers(0);
            EXPECT_TRUE(faults.open_handles().empty());
            remove_file("NEW.DAT");
        }
    }
}

TEST_F(FileOperationsTest, CopyKeepsAttributesAndOpensDenyNone) {
    put("RO.TXT", "read only");
    set_attributes("C:\\RO.TXT", dos::kAttrReadOnly);
    RecordingDos& recorder = machine().wrap_dos<RecordingDos>();
    EXPECT_EQ(copy("C:\\RO.TXT", "C:\\RO2.TXT"), 0);
    EXPECT_EQ(contents("RO2.TXT"), "read only");
    EXPECT_EQ(attributes_of("C:\\RO2.TXT") & dos::kAttrReadOnly, dos::kAttrReadOnly);
    ASSERT_FALSE(recorder.open_modes.empty());
    EXPECT_EQ(recorder.open_modes[0], dos::kShareDenyNone | dos::kAccessRead);
}

TEST_F(FileOperationsOnDiskTest, CopyFailures) {
    put("SOURCE.TXT", "source");
    put("RO.TXT", "protected");
    set_attributes("C:\\RO.TXT", dos::kAttrReadOnly);
    ASSERT_EQ(mkfifo((disk() / "PIPE").c_str(), 0666), 0);  // no file: refused, never waited on
    const struct {
        const char* from;
        const char* to;
        std::int16_t error_code;
    } cases[] = {
        {"C:\\SOURCE.TXT", "C:\\RO.TXT", 261},
        {"C:\\PIPE", "C:\\NEW.TXT", 261},
        {"C:\\SOURCE.TXT", "C:\\PIPE", 261},
        {"C:\\MISSING.TXT", "C:\\NEW.TXT", 258},
        {"", "C:\\NEW.TXT", 259},  // DOS's answer for an empty path
        {"C:\\SOURCE.TXT", "C:\\NODIR\\NEW.TXT", 259},
        {"C:\\SOURCE.TXT", "c:\\source.txt", 0x100 + dos::kSharingViolation},  // onto itself
    };
    for (const auto& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(copy(c.from, c.to), -1) << c.from << " " << c.to;
        EXPECT_EQ(ecode(), c.error_code) << c.from << " " << c.to;
    }
    EXPECT_EQ(contents("SOURCE.TXT"), "source");
    EXPECT_EQ(contents("RO.TXT"), "protected");
    EXPECT_FALSE(exists("NEW.TXT"));
    EXPECT_EQ(lib().blocks_in_use(), 0u);
}

TEST_F(FileOperationsTest, CopyOntoItselfIsRefusedWithOrWithoutFileSharing) {
    put("SOURCE.TXT", "source");
    make_dir("SUB");
    for (const std::uint8_t sharing : {std::uint8_t{0xFF}, std::uint8_t{0}}) {
        lib().dos().settings()->set_sharing_answer(sharing);
        for (const char* to : {"c:\\source.txt", "C:\\SUB\\..\\SOURCE.TXT", "C:SOURCE.TXT"}) {
            EXPECT_EQ(copy("C:\\SOURCE.TXT", to), -1) << to;
            EXPECT_EQ(ecode(), 0x100 + dos::kSharingViolation) << to;
            EXPECT_EQ(contents("SOURCE.TXT"), "source") << "nothing lost copying onto " << to;
        }
    }
}

// A failed copy to a new file leaves what was copied, with the source's
// date; a failed copy onto an existing file leaves that file as it was.
TEST_F(FileOperationsTest, FailedTransfersLeaveANewPartialCopyAndAnOldFileWhole) {
    put("SOURCE.DAT", bytes(100000));
    stamp("C:\\SOURCE.DAT", kStamp);
    RecordingDos& recorder = machine().wrap_dos<RecordingDos>();
    recorder.short_writes = true;  // a full disk
    EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\COPY.DAT"), -1);
    EXPECT_EQ(ecode(), 10);
    EXPECT_EQ(contents("COPY.DAT").size(), 65520u / 2);
    EXPECT_EQ(time_of("C:\\COPY.DAT").date, kStamp.date);

    put("OLD.DAT", "the old contents");
    for (const bool short_writes : {true, false}) {
        recorder.short_writes = short_writes;
        recorder.fail_reads = short_writes ? 0 : dos::kReadFault;
        EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\OLD.DAT"), -1);
        EXPECT_EQ(ecode(), short_writes ? 10 : 0x100 + dos::kReadFault);
        EXPECT_EQ(contents("OLD.DAT"), "the old contents");
    }
    EXPECT_EQ(lib().blocks_in_use(), 0u);
}

// Between two native files the DOS layer moves the bytes: no read or write
// passes through the buffer, and the copy is the same.
TEST_F(FileOperationsTest, NativeFilesAreCopiedByTheLayerKeepingDateAndAttributes) {
    const std::string data = bytes(300000);
    put("SOURCE.DAT", data);
    stamp("C:\\SOURCE.DAT", kStamp);
    set_attributes("C:\\SOURCE.DAT", dos::kAttrReadOnly);
    put("OLD.DAT", "to be replaced");
    const FaultInjectingDos& log = machine().wrap_dos<FaultInjectingDos>();
    for (const char* to : {"C:\\NEW.DAT", "C:\\OLD.DAT"}) {
        EXPECT_EQ(copy("C:\\SOURCE.DAT", to), 0) << to;
        EXPECT_EQ(time_of(to).date, kStamp.date) << to;
        EXPECT_EQ(attributes_of(to) & dos::kAttrReadOnly, dos::kAttrReadOnly) << to;
    }
    EXPECT_TRUE(log.reads.empty());
    EXPECT_TRUE(log.writes.empty());
    EXPECT_EQ(contents("NEW.DAT"), data);
    EXPECT_EQ(contents("OLD.DAT"), data);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
}

// A source that another program has locked, or a disk that fills, fails
// the copy and leaves an existing destination as it was.
TEST_F(FileOperationsOnDiskTest, AFailedCopyOntoAFileLeavesItWhole) {
    put("SOURCE.DAT", bytes(100000));
    put("OLD.DAT", "the old contents");
    {
        const LockingProcess other((disk() / "SOURCE.DAT").string(), 70000, 100);
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(copy("C:\\SOURCE.DAT", "C:\\OLD.DAT"), -1);
        EXPECT_EQ(ecode(), 0x100 + dos::kLockViolation);
        EXPECT_EQ(contents("OLD.DAT"), "the old contents");
    }
    const int status = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {50000, 50000};  // a disk that fills at 50,000 bytes
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool old_kept = copy("C:\\SOURCE.DAT", "C:\\OLD.DAT") == -1 && ecode() == 10;
        const bool new_partial = copy("C:\\SOURCE.DAT", "C:\\NEW.DAT") == -1 && ecode() == 10;
        return (old_kept ? 0 : 1) | (new_partial ? 0 : 2);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents("OLD.DAT"), "the old contents");
    EXPECT_EQ(contents("NEW.DAT").size(), 50000u) << "a new file keeps what was copied";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk().path()), {}), 3) << "nothing else left behind";
}

class OldDosCopyTest : public FileOperationsTest {
protected:
    MachineConfig machine_config() const override {
        MachineConfig config = FileOperationsTest::machine_config();
        config.dos.version = {2, 11};
        return config;
    }
};

TEST_F(OldDosCopyTest, OpensWithPlainReadAccess) {
    put("A.TXT", "a");
    RecordingDos& recorder = machine().wrap_dos<RecordingDos>();
    EXPECT_EQ(copy("C:\\A.TXT", "C:\\B.TXT"), 0);
    ASSERT_FALSE(recorder.open_modes.empty());
    EXPECT_EQ(recorder.open_modes[0], dos::kAccessRead);
}

// --- QZMATCHINGFILES ---

TEST_F(FileOperationsTest, MatchingCountsByDosAttributeRules) {
    put("A.TXT");
    put("B.TXT");
    set_attributes("C:\\B.TXT", dos::kAttrReadOnly);
    make_dir("SUB");
    put("SUB/INNER.DAT");
    make_dir("SUB/DEEP");
    const bool hidden_bits = keeps_hidden_bits();
    if (hidden_bits) {
        put("H.TXT");
        set_attributes("C:\\H.TXT", dos::kAttrHidden);
    }
    const struct {
        const char* pattern;
        std::int16_t mask;
        std::int16_t count;
        std::int16_t error_code;
    } cases[] = {
        {"C:\\*.*", 0, 2, 274},
        {"C:\\*.*", dos::kAttrDirectory, 3, 274},
        {"C:\\SUB\\*.*", 0, 1, 274},
        {"C:\\SUB\\*.*", dos::kAttrDirectory, 4, 274},  // ., .., INNER.DAT, DEEP
        {"C:\\*.NONE", 0, 0, 274},
        {"C:\\NONE.TXT", 0, 0, 258},
        {"C:\\NODIR\\*.*", 0, -1, 259},
        {"", 0, -1, -1},
    };
    for (const auto& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(matching(c.pattern, c.mask), c.count) << c.pattern << " " << c.mask;
        EXPECT_EQ(ecode(), c.error_code) << c.pattern;
    }
    if (hidden_bits) {
        EXPECT_EQ(matching("C:\\*.*", dos::kAttrHidden), 3);
    }
}

// --- QZPATHSEARCH ---

class PathSearchTest : public FileOperationsTest {
protected:
    void SetUp() override {
        FileOperationsTest::SetUp();
        put("DOS/EDIT.COM");
        put("WIN/WRITE.EXE");
        put("WIN/EDIT.COM");
        put("B/ONLYB.TXT");
        put("A/OTHER.TXT");
        attributes_ = host().alloc_data(2);
    }
    std::string search(std::string_view list, std::string_view name, std::uint16_t mask = 0) {
        memory().write_u16(attributes_, mask);
        return take(QZPATHSEARCH(lib(), attributes_, str(list), str(name)));
    }
    std::uint16_t attributes() { return memory().read_u16(attributes_); }
    FarPtr attributes_;
};

TEST_F(PathSearchTest, FindsAlongTheList) {
    const struct {
        const char* list;
        const char* name;
        const char* found;
        std::int16_t error_code;
    } cases[] = {
        {"C:\\DOS; C:\\WIN", "edit.com", "C:\\DOS\\EDIT.COM", 0},
        {"C:\\DOS; C:\\WIN", "write.exe", "C:\\WIN\\WRITE.EXE", 0},
        {" C : \\ W I N \\ ;C:\\DOS", "edit.com", "C:\\WIN\\EDIT.COM", 0},
        {"C:\\WIN;C:\\DOS", "*.COM", "C:\\WIN\\EDIT.COM", 0},
        {"c:\\dos", "EDIT.COM", "c:\\dos\\EDIT.COM", 0},
        {"C:\\DOS;C:\\WIN", "NONE.TXT", "", 258},
        {"C:\\DOS;C:\\WIN;", "NONE.TXT", "", 258},
        {"C:\\A;;C:\\B", "ONLYB.TXT", "", 258},
        {";C:\\B", "ONLYB.TXT", "", 258},
        {"C:\\MISSING;C:\\B", "ONLYB.TXT", "", 259},
        {"Q:\\;C:\\B", "ONLYB.TXT", "", 271},
        {"C:\\DOS", "", "", -1},
        {"", "EDIT.COM", "", -1},
    };
    for (const auto& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(search(c.list, c.name, 0x7777), c.found) << c.list << " " << c.name;
        EXPECT_EQ(ecode(), c.error_code) << c.list << " " << c.name;
        EXPECT_EQ(attributes(), *c.found != '\0' ? dos::kAttrArchive : 0x7777) << c.list;
    }
}

TEST_F(PathSearchTest, SearchesWithTheCallersAttributes) {
    make_dir("DOS/TOOLS");
    EXPECT_EQ(search("C:\\DOS", "TOOLS", 0), "");
    EXPECT_EQ(search("C:\\DOS", "TOOLS", dos::kAttrDirectory), "C:\\DOS\\TOOLS");
    EXPECT_EQ(attributes(), dos::kAttrDirectory);
}

TEST_F(PathSearchTest, LongTextsAreRefusedByDosNotOverrun) {
    const std::string long_directory = "C:\\" + std::string(300, 'D');
    EXPECT_EQ(search(long_directory + ";C:\\DOS", "EDIT.COM"), "");
    EXPECT_EQ(ecode(), 259);
    EXPECT_EQ(search("C:\\DOS", std::string(200, 'N')), "");
    EXPECT_EQ(ecode(), 259);
    std::string many;
    for (int i = 0; i < 100; ++i) many += "C:\\WIN;";
    many += "C:\\B";
    EXPECT_EQ(search(many, "ONLYB.TXT"), "C:\\B\\ONLYB.TXT");
}

// --- guards ---

TEST_F(FileOperationsTest, EveryFileSystemExportRestoresDtaAndErrorMode) {
    put("A.TXT");
    const FarPtr callers_dta = host().alloc_data(64);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"QZFILEEXISTS", [&] { QZFILEEXISTS(lib(), path("C:\\A.TXT")); }},
        {"QZDIRECTORYEXISTS", [&] { QZDIRECTORYEXISTS(lib(), path("C:\\NONE")); }},
        {"QZFILEINFORMATION", [&] { QZFILEINFORMATION(lib(), record(24).address(), path("C:\\A.TXT")); }},
        {"QZFILEDATE", [&] { take(QZFILEDATE(lib(), path("C:\\A.TXT"))); }},
        {"QZGETFILEATTR", [&] { QZGETFILEATTR(lib(), path("C:\\NONE"), host().alloc_data(2)); }},
        {"QZKILLFILES", [&] { QZKILLFILES(lib(), 0, path("C:\\*.NONE")); }},
        {"QZRENAMEFILE", [&] { QZRENAMEFILE(lib(), path("C:\\NONE"), path("C:\\B")); }},
        {"QZCOPYFILE", [&] { QZCOPYFILE(lib(), path("C:\\A.TXT"), path("C:\\B.TXT")); }},
        {"QZMATCHINGFILES", [&] { QZMATCHINGFILES(lib(), path("C:\\*.*"), 0); }},
        {"QZPATHSEARCH", [&] { take(QZPATHSEARCH(lib(), host().alloc_data(2), str("C:\\"), str("A.TXT"))); }},
        {"QZPATHSEARCH bad", [&] { take(QZPATHSEARCH(lib(), FarPtr{}, str("C:\\"), str("A.TXT"))); }},
    };
    for (const auto& [name, call] : calls) {
        lib().dos().set_dta(callers_dta);
        machine().kernel().set_error_mode(0);
        call();
        EXPECT_EQ(lib().dos().get_dta(), callers_dta) << name;
        EXPECT_EQ(machine().kernel().error_mode(), 0) << name;
    }
}

}  // namespace
}  // namespace qz::testing
