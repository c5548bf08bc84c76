// The LZ expansion library on a temporary drive C: compressed files made
// here by a small SZDD encoder (or written byte by byte), expanded through
// the machine's DOS and compared byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/kernel.h"
#include "platform/lzexpand/lz_library.h"
#include "platform/machine.h"
#include "platform/machine_config.h"
#include "platform/memory/global_heap.h"
#include "tests/support/fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/szdd.h"

namespace qz::testing {
namespace {

using namespace qz::lzexpand;

std::string repeated_text() {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i % 17) + ": the quick brown fox\r\n";
    return text;
}

class LzLibraryTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }
    LzExpand& lz() { return machine().lzexpand(); }
    LzLibrary& library() { return dynamic_cast<LzLibrary&>(machine().lzexpand()); }

    // Expands C:\<name> into C:\OUT.TXT as the library's caller does.
    std::int32_t expand(std::string_view name) {
        const std::int16_t in = lz().open_file("C:\\" + std::string(name), OF_READ);
        const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
        EXPECT_GE(out, 5);
        const std::int32_t result = lz().copy(in, out);
        lz().close(out);
        lz().close(in);
        return result;
    }

    TempDir dir_;
};

TEST_F(LzLibraryTest, TheMachineHasTheLibraryAndItsModule) {
    EXPECT_TRUE(machine().has_lzexpand());
    const kernel::Instance module = machine().kernel().find_module("lzexpand");
    ASSERT_NE(module, 0);
    EXPECT_EQ(machine().kernel().module_file_name(module), "C:\\WINDOWS\\SYSTEM\\LZEXPAND.DLL");
}

// Written by hand: five blanks taken from the initial ring, three literals,
// then a match of nine that overlaps the bytes it is writing.
TEST_F(LzLibraryTest, ExpandsAHandWrittenFile) {
    const std::string data{"\x0E\x00\x02" "ABC" "\xF5\xF6", 8};
    dir_.write_file("HAND.TX_", szdd_header(17) + data);
    const std::int16_t in = lz().open_file("C:\\HAND.TX_", OF_READ);
    EXPECT_GE(in, kFirstLzHandle);
    const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
    EXPECT_EQ(lz().copy(in, out), 17);
    lz().close(out);
    lz().close(in);
    EXPECT_EQ(dir_.read_file("OUT.TXT"), "     ABCABCABCABC");
    EXPECT_EQ(library().open_lz_files(), 0);
}

TEST_F(LzLibraryTest, ExpandsWhatTheEncoderWrites) {
    std::string every_byte;
    for (int i = 0; i < 3 * 256; ++i) every_byte.push_back(static_cast<char>(i * 7 % 256));
    std::string long_text;  // longer than the ring, so matches reach back across its wrap
    for (int i = 0; i < 1500; ++i) long_text += std::to_string(i * i % 1013) + (i % 5 ? " " : "\n");
    const std::string cases[] = {"", "x", "   ", repeated_text(), every_byte, long_text};
    for (const std::string& original : cases) {
        SCOPED_TRACE(original.size());
        dir_.write_file("DATA.BI_", compressed(original));
        EXPECT_EQ(expand("DATA.BI_"), static_cast<std::int32_t>(original.size()));
        EXPECT_EQ(dir_.read_file("OUT.TXT"), original);
    }
    EXPECT_LT(lzss(repeated_text()).size(), repeated_text().size() / 4);  // back-references did occur
}

TEST_F(LzLibraryTest, ExpandsThroughDosInPiecesOf65520Bytes) {
    const std::string original = setup_like_data(140000);
    dir_.write_file("DATA.BI_", compressed(original));
    FaultInjectingDos& log = machine().wrap_dos<FaultInjectingDos>();
    EXPECT_EQ(expand("DATA.BI_"), 140000);
    EXPECT_EQ(dir_.read_file("OUT.TXT"), original);
    EXPECT_EQ(log.writes, (std::vector<std::size_t>{65520, 65520, 8960}));
    for (const std::size_t n : log.reads) EXPECT_TRUE(n == 65520 || n == kSzddHeaderSize) << n;
    EXPECT_LE(log.reads.size(), 2 + (dir_.read_file("DATA.BI_").size() / 65520 + 1) * 2);
}

// The output is byte for byte that of Debian's msexpand, for files made by
// the test's encoder and, where it is installed, by mscompress.
TEST_F(LzLibraryTest, ExpandsAsMsexpandDoes) {
    if (std::system("command -v msexpand > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "msexpand is not installed (Debian package mscompress): no reference to compare with";
    const std::string original = setup_like_data(140000);
    dir_.write_file("OURS.BI_", compressed(original));
    std::vector<std::string> names{"OURS.BI_"};
    dir_.write_file("THEIRS.BIN", original);
    const std::string theirs = (dir_.path() / "THEIRS.BIN").string();
    if (std::system(("mscompress '" + theirs + "' > /dev/null 2>&1").c_str()) == 0 &&
        std::filesystem::exists(theirs + "_")) {
        std::filesystem::rename(theirs + "_", dir_.path() / "THEIRS.BI_");
        names.push_back("THEIRS.BI_");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string in = (dir_.path() / name).string();
        const std::string reference = (dir_.path() / "REF.OUT").string();
        ASSERT_EQ(std::system(("msexpand < '" + in + "' > '" + reference + "' 2> /dev/null").c_str()), 0);
        EXPECT_EQ(expand(name), 140000);
        EXPECT_TRUE(dir_.read_file("OUT.TXT") == dir_.read_file("REF.OUT")) << "differs from msexpand's output";
        EXPECT_TRUE(dir_.read_file("OUT.TXT") == original);
    }
}

TEST_F(LzLibraryTest, CopiesAFileThatIsNotCompressedUnchanged) {
    std::string big(100000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    const std::string cases[] = {"", "SZ", "SZDD but not the magic", std::string(kSzddMagic).substr(0, 7), big};
    for (const std::string& original : cases) {
        SCOPED_TRACE(original.substr(0, 20));
        dir_.write_file("PLAIN.TXT", original);
        const std::int16_t in = lz().open_file("C:\\PLAIN.TXT", OF_READ);
        EXPECT_GE(in, 5);
        EXPECT_LT(in, kFirstLzHandle);  // a plain DOS handle
        const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
        EXPECT_EQ(lz().copy(in, out), static_cast<std::int32_t>(original.size()));
        lz().close(out);
        lz().close(in);
        EXPECT_EQ(dir_.read_file("OUT.TXT"), original);
    }
}

TEST_F(LzLibraryTest, OpenStyles) {
    dir_.write_file("DATA.TX_", compressed(repeated_text()));
    // Opened for anything but reading alone, a compressed file is a plain
    // DOS handle; the copy still expands it.
    const std::int16_t both = lz().open_file("C:\\DATA.TX_", OF_READWRITE | OF_SHARE_DENY_NONE);
    EXPECT_GE(both, 5);
    EXPECT_LT(both, kFirstLzHandle);
    const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
    EXPECT_EQ(lz().copy(both, out), static_cast<std::int32_t>(repeated_text().size()));
    lz().close(out);
    lz().close(both);
    EXPECT_EQ(dir_.read_file("OUT.TXT"), repeated_text());

    // The sharing bits reach DOS: an exclusive open refuses a second one.
    const std::int16_t exclusive = lz().open_file("C:\\DATA.TX_", OF_READ | OF_SHARE_EXCLUSIVE);
    EXPECT_GE(exclusive, kFirstLzHandle);
    EXPECT_EQ(lz().open_file("C:\\DATA.TX_", OF_READ), LZERROR_BADINHANDLE);
    lz().close(exclusive);

    EXPECT_EQ(lz().open_file("C:\\MISSING.TXT", OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(lz().open_file("C:\\NODIR\\OUT.TXT", OF_CREATE), LZERROR_BADINHANDLE);

    // Create truncates.
    const std::int16_t again = lz().open_file("C:\\OUT.TXT", OF_CREATE);
    EXPECT_GE(again, 5);
    lz().close(again);
    EXPECT_EQ(dir_.read_file("OUT.TXT"), "");

    // Exist tests and closes; parse touches nothing; delete deletes.
    EXPECT_GE(lz().open_file("C:\\DATA.TX_", OF_EXIST), 5);
    EXPECT_EQ(lz().open_file("C:\\MISSING.TXT", OF_EXIST), LZERROR_BADINHANDLE);
    EXPECT_EQ(lz().open_file("C:\\DATA.TX_", OF_PARSE | OF_DELETE), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "DATA.TX_"));
    EXPECT_GE(lz().open_file("C:\\DATA.TX_", OF_DELETE), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "DATA.TX_"));
    EXPECT_EQ(lz().open_file("C:\\DATA.TX_", OF_DELETE), LZERROR_BADINHANDLE);
    // Nothing was left open: an exclusive open of the output succeeds.
    const std::int16_t last = lz().open_file("C:\\OUT.TXT", OF_READWRITE | OF_SHARE_EXCLUSIVE);
    EXPECT_GE(last, 5);
    lz().close(last);
}

TEST_F(LzLibraryTest, BadHandles) {
    dir_.write_file("DATA.TX_", compressed("some data some data"));
    const std::int16_t in = lz().open_file("C:\\DATA.TX_", OF_READ);
    const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
    ASSERT_GE(in, kFirstLzHandle);
    ASSERT_GE(out, 5);
    struct Case {
        std::int16_t source, destination;
        std::int32_t result;
    };
    const Case cases[] = {
        {-1, out, LZERROR_BADINHANDLE},
        {-8, out, LZERROR_BADINHANDLE},
        {0, out, LZERROR_BADINHANDLE},  // the console is no file to expand
        {200, out, LZERROR_BADINHANDLE},
        {kFirstLzHandle + kMaxLzFiles - 1, out, LZERROR_BADINHANDLE},
        {32767, out, LZERROR_BADINHANDLE},
        {in, -1, LZERROR_BADOUTHANDLE},
        {in, 1, LZERROR_BADOUTHANDLE},
        {in, 200, LZERROR_BADOUTHANDLE},
        {in, in, LZERROR_BADOUTHANDLE},  // an LZ handle cannot be written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.destination));
        EXPECT_EQ(lz().copy(c.source, c.destination), c.result);
    }
    // Closing what is not open does nothing, also twice, also the devices.
    for (const std::int16_t h : {-1, 0, 1, 2, 200, 415, 32767}) lz().close(h);
    // A destination opened for reading only cannot be written.
    dir_.write_file("RO.TXT", "x");
    const std::int16_t reading = lz().open_file("C:\\RO.TXT", OF_READ);
    EXPECT_EQ(lz().copy(in, reading), LZERROR_BADOUTHANDLE);
    lz().close(reading);
    // The handles still work after all of that.
    EXPECT_EQ(lz().copy(in, out), 19);
    lz().close(out);
    lz().close(in);
    lz().close(in);
    EXPECT_EQ(dir_.read_file("OUT.TXT"), "some data some data");
    EXPECT_EQ(lz().copy(in, out), LZERROR_BADINHANDLE);
}

TEST_F(LzLibraryTest, TruncatedCompressedFilesGiveAReadError) {
    const std::string whole = compressed(repeated_text());
    for (const std::size_t keep : {std::size_t{8}, std::size_t{9}, std::size_t{13}, std::size_t{14},
                                   std::size_t{15}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        dir_.write_file("CUT.TX_", whole.substr(0, keep));
        const std::int16_t in = lz().open_file("C:\\CUT.TX_", OF_READ);
        EXPECT_GE(in, kFirstLzHandle);
        const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
        EXPECT_EQ(lz().copy(in, out), LZERROR_READ);
        lz().close(out);
        lz().close(in);
        // What could be expanded is the start of the original.
        const std::string partial = dir_.read_file("OUT.TXT");
        EXPECT_LT(partial.size(), repeated_text().size());
        EXPECT_EQ(partial, repeated_text().substr(0, partial.size()));
    }
    EXPECT_EQ(library().open_lz_files(), 0);
}

TEST_F(LzLibraryTest, TheHeaderLengthBoundsTheOutput) {
    const std::string text = repeated_text();
    // A huge promise the data does not keep: a read error, no huge file.
    dir_.write_file("HUGE.TX_", szdd_header(0xFFFFFFFF) + lzss(text));
    EXPECT_EQ(expand("HUGE.TX_"), LZERROR_READ);
    EXPECT_EQ(dir_.read_file("OUT.TXT"), text);
    // A small promise: the file is what was promised.
    dir_.write_file("SMALL.TX_", szdd_header(10) + lzss(text));
    EXPECT_EQ(expand("SMALL.TX_"), 10);
    EXPECT_EQ(dir_.read_file("OUT.TXT"), text.substr(0, 10));
}

TEST_F(LzLibraryTest, AnUnknownMethodIsRefusedAtOpen) {
    dir_.write_file("OTHER.TX_", szdd_header(5, 'B') + "abcde");
    EXPECT_EQ(lz().open_file("C:\\OTHER.TX_", OF_READ), LZERROR_UNKNOWNALG);
    // The file was closed again.
    const std::int16_t h = lz().open_file("C:\\OTHER.TX_", OF_READWRITE | OF_SHARE_EXCLUSIVE);
    EXPECT_GE(h, 5);
    const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
    EXPECT_EQ(lz().copy(h, out), LZERROR_UNKNOWNALG);
    lz().close(out);
    lz().close(h);
}

TEST_F(LzLibraryTest, SixteenCompressedFilesAtATime) {
    dir_.write_file("DATA.TX_", compressed("abc"));
    std::vector<std::int16_t> handles;
    for (int i = 0; i < kMaxLzFiles; ++i) handles.push_back(lz().open_file("C:\\DATA.TX_", OF_READ));
    for (int i = 0; i < kMaxLzFiles; ++i) EXPECT_EQ(handles[static_cast<std::size_t>(i)], kFirstLzHandle + i);
    EXPECT_EQ(lz().open_file("C:\\DATA.TX_", OF_READ), LZERROR_GLOBALLOC);
    lz().close(handles[3]);
    EXPECT_EQ(lz().open_file("C:\\DATA.TX_", OF_READ), kFirstLzHandle + 3);
    const std::uint32_t blocks = static_cast<std::uint32_t>(machine().global_heap().block_count());
    for (const std::int16_t h : handles) lz().close(h);
    EXPECT_EQ(library().open_lz_files(), 0);
    EXPECT_EQ(machine().global_heap().block_count(), blocks - kMaxLzFiles);
}

TEST_F(LzLibraryTest, NoGlobalMemory) {
    dir_.write_file("DATA.TX_", compressed("abcabcabc"));
    dir_.write_file("PLAIN.TXT", "plain");
    const std::int16_t plain = lz().open_file("C:\\PLAIN.TXT", OF_READ);
    const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
    machine().global_heap().set_budget(machine().global_heap().bytes_in_use());
    EXPECT_EQ(lz().open_file("C:\\DATA.TX_", OF_READ), LZERROR_GLOBALLOC);
    EXPECT_EQ(lz().copy(plain, out), LZERROR_GLOBALLOC);
    lz().close(out);
    lz().close(plain);
    // The refused open left no handle behind.
    const std::int16_t h = lz().open_file("C:\\DATA.TX_", OF_READWRITE | OF_SHARE_EXCLUSIVE);
    EXPECT_GE(h, 5);
    lz().close(h);
}

// DOS failures while copying, made by a layer over the machine's DOS.
class FailingDos : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        if (fail_reads_after >= 0 && reads++ >= fail_reads_after) return dos::Result<std::uint16_t>::failure(dos::kReadFault);
        return dos::ForwardingDos::read(handle, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        if (disk_full) return {static_cast<std::uint16_t>(from.size() / 2), dos::kOk};
        return dos::ForwardingDos::write(handle, from);
    }
    int reads = 0;
    int fail_reads_after = -1;
    bool disk_full = false;
};

// A plain copy takes a work block from the global heap: every way out of
// it, success or failure, gives the block back.
TEST_F(LzLibraryTest, PlainCopiesGiveTheirWorkBlockBack) {
    dir_.write_file("PLAIN.TXT", repeated_text());
    FailingDos& failing = machine().wrap_dos<FailingDos>();
    const std::size_t blocks = machine().global_heap().block_count();
    struct Case {
        const char* what;
        bool disk_full;
        int fail_reads_after;
        std::int32_t result;
    };
    for (const Case c : {Case{"copied", false, -1, static_cast<std::int32_t>(repeated_text().size())},
                         Case{"disk full", true, -1, LZERROR_WRITE}, Case{"read fault", false, 0, LZERROR_READ}}) {
        for (int round = 0; round < 3; ++round) {
            const std::int16_t in = lz().open_file("C:\\PLAIN.TXT", OF_READ);
            const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
            failing.disk_full = c.disk_full;
            failing.reads = 0;
            failing.fail_reads_after = c.fail_reads_after;
            EXPECT_EQ(lz().copy(in, out), c.result) << c.what;
            failing.disk_full = false;
            failing.fail_reads_after = -1;
            lz().close(out);
            lz().close(in);
            EXPECT_EQ(machine().global_heap().block_count(), blocks) << c.what << ", copy " << round + 1;
        }
    }
}

TEST_F(LzLibraryTest, DosFailuresWhileCopying) {
    dir_.write_file("DATA.TX_", compressed(repeated_text()));
    dir_.write_file("PLAIN.TXT", repeated_text());
    FailingDos& failing = machine().wrap_dos<FailingDos>();
    for (const char* name : {"C:\\DATA.TX_", "C:\\PLAIN.TXT"}) {
        SCOPED_TRACE(name);
        const std::int16_t in = lz().open_file(name, OF_READ);
        const std::int16_t out = lz().open_file("C:\\OUT.TXT", OF_CREATE);
        failing.disk_full = true;
        EXPECT_EQ(lz().copy(in, out), LZERROR_WRITE);
        failing.disk_full = false;
        failing.reads = 0;
        failing.fail_reads_after = 0;
        EXPECT_EQ(lz().copy(in, out), LZERROR_READ);
        failing.fail_reads_after = -1;
        lz().close(out);
        lz().close(in);
    }
    EXPECT_EQ(library().open_lz_files(), 0);
}

}  // namespace
}  // namespace qz::testing
