// QZLZEXPAND over a small LZ expansion library of the test's own: loading
// on first use, the two opens, the copy, the closes, and freeing at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "filesys/filesys.h"
#include "platform/dos/forwarding_dos.h"
#include "tests/filesys/filesys_fixture.h"
#include "tests/support/other_process.h"
#include "tests/support/szdd.h"

namespace qz::testing {
namespace {

constexpr std::uint16_t kOfCreate = 0x1000;
constexpr std::uint16_t kOfDelete = 0x0200;
constexpr std::uint16_t kOfShareDenyWrite = 0x0020;
constexpr std::int16_t kLzBadHandle = -1;
constexpr std::int16_t kLzBadInput = -2;

// Files by name; "expanding" a file writes it upper-cased.
class FakeLz : public lzexpand::LzExpand {
public:
    struct Log {
        std::vector<std::pair<std::string, std::uint16_t>> opens;
        std::vector<std::int16_t> closes;
        int copies = 0;
    };
    explicit FakeLz(Log& log) : log_(log) {}

    std::map<std::string, std::string> files;
    std::int16_t open_error = kLzBadHandle;
    std::int32_t copy_result = 0;  // 0: copy and give the size

    std::int16_t open_file(std::string_view path, std::uint16_t style) override {
        log_.opens.emplace_back(std::string(path), style);
        const std::string name(path);
        if ((style & kOfCreate) != 0) {
            if (name.find("BAD") != std::string::npos) return open_error;
            files[name].clear();
        } else if (!files.contains(name)) {
            return open_error;
        }
        names_.push_back(name);
        return static_cast<std::int16_t>(names_.size() - 1 + 3);
    }
    std::int32_t copy(std::int16_t source, std::int16_t destination) override {
        ++log_.copies;
        if (copy_result != 0) return copy_result;
        std::string text = files.at(names_.at(source - 3));
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        files[names_.at(destination - 3)] = text;
        return static_cast<std::int32_t>(text.size());
    }
    void close(std::int16_t handle) override { log_.closes.push_back(handle); }

private:
    Log& log_;
    std::vector<std::string> names_;
};

class LzExpandTest : public FilesysTest {
protected:
    FakeLz& install() {
        auto fake = std::make_unique<FakeLz>(log_);
        FakeLz& ref = *fake;
        ref.files["C:\\SETUP.EX_"] = "compressed";
        machine().install(std::move(fake));
        return ref;
    }
    std::int32_t expand(std::string_view from, std::string_view to, std::int16_t style = 0) {
        return QZLZEXPAND(lib(), path(from), path(to), style);
    }
    kernel::Instance loaded() { return filesys::state(lib()).lz_module; }

    FakeLz::Log log_;
};

TEST_F(LzExpandTest, WithoutTheLibraryFailsAndTriesAgainLater) {
    machine().install(std::unique_ptr<lzexpand::LzExpand>{});  // a machine without the library
    lib().set_error_code(0);
    EXPECT_EQ(expand("C:\\SETUP.EX_", "C:\\SETUP.EXE"), -1);
    EXPECT_EQ(lib().error_code(), -100);
    EXPECT_EQ(loaded(), 0);
    FakeLz& lz = install();
    EXPECT_EQ(expand("C:\\SETUP.EX_", "C:\\SETUP.EXE"), 10);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(lz.files.at("C:\\SETUP.EXE"), "COMPRESSED");
    EXPECT_NE(loaded(), 0);
}

TEST_F(LzExpandTest, OpensCopiesAndClosesInOrder) {
    install();
    lib().set_error_code(-5);
    EXPECT_EQ(expand("C:\\SETUP.EX_", "C:\\SETUP.EXE", kOfShareDenyWrite), 10);
    EXPECT_EQ(lib().error_code(), 0);
    const std::vector<std::pair<std::string, std::uint16_t>> opens = {{"C:\\SETUP.EX_", kOfShareDenyWrite},
                                                                       {"C:\\SETUP.EXE", kOfCreate}};
    EXPECT_EQ(log_.opens, opens);
    EXPECT_EQ(log_.closes, (std::vector<std::int16_t>{4, 3}));  // destination first
}

TEST_F(LzExpandTest, TheSourceIsNeverCreatedOrDeleted) {
    install();
    EXPECT_EQ(expand("C:\\SETUP.EX_", "C:\\SETUP.EXE", static_cast<std::int16_t>(kOfCreate | kOfDelete | 0x20)), 10);
    ASSERT_FALSE(log_.opens.empty());
    EXPECT_EQ(log_.opens[0].second, 0x20);
}

TEST_F(LzExpandTest, OpenFailures) {
    FakeLz& lz = install();
    EXPECT_EQ(expand("C:\\MISSING.EX_", "C:\\OUT.EXE"), -1);
    EXPECT_EQ(lib().error_code(), -1);
    EXPECT_EQ(log_.opens.size(), 1u);  // the destination is not touched
    EXPECT_TRUE(log_.closes.empty());

    EXPECT_EQ(expand("C:\\SETUP.EX_", "C:\\BAD.EXE"), -1);
    EXPECT_EQ(lib().error_code(), -1);
    EXPECT_EQ(log_.closes, (std::vector<std::int16_t>{3}));  // the source is closed again
    EXPECT_EQ(log_.copies, 0);

    lz.open_error = -6;  // any negative answer is an error, not a handle
    log_.closes.clear();
    EXPECT_EQ(expand("C:\\SETUP.EX_", "C:\\BAD.EXE"), -1);
    EXPECT_EQ(lib().error_code(), -1);
    EXPECT_EQ(log_.closes.size(), 1u);
    EXPECT_EQ(log_.copies, 0);
}

TEST_F(LzExpandTest, CopyErrorsAreReturnedAsTheyAre) {
    FakeLz& lz = install();
    lz.copy_result = kLzBadInput;
    EXPECT_EQ(expand("C:\\SETUP.EX_", "C:\\SETUP.EXE"), kLzBadInput);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(log_.closes.size(), 2u);
}

TEST_F(LzExpandTest, StaysLoadedUntilExit) {
    install();
    ASSERT_EQ(expand("C:\\SETUP.EX_", "C:\\A.EXE"), 10);
    const kernel::Instance module = loaded();
    EXPECT_EQ(machine().kernel().find_module("LZEXPAND"), module);
    ASSERT_EQ(expand("C:\\SETUP.EX_", "C:\\B.EXE"), 10);
    EXPECT_EQ(loaded(), module);
    lib().exit();
    EXPECT_EQ(loaded(), 0);
    // Loaded again on demand, as the same module.
    ASSERT_EQ(expand("C:\\SETUP.EX_", "C:\\C.EXE"), 10);
    EXPECT_EQ(loaded(), module);
}

// The machine's own LZ expansion library, on real files of drive C:.
class LzExpandOnRealFilesTest : public FilesysTest {
protected:
    LzExpandOnRealFilesTest() { on_disk_ = true; }
};

TEST_F(LzExpandOnRealFilesTest, ExpandsCompressedFilesAndCopiesPlainOnes) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Setup line " + std::to_string(i % 23) + " of the program\r\n";
    put("SETUP.EX_", compressed(text));
    put("README.TXT", "plain text, not compressed");
    EXPECT_EQ(QZLZEXPAND(lib(), path("C:\\SETUP.EX_"), path("C:\\SETUP.EXE"), 0), static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(contents("SETUP.EXE"), text);
    EXPECT_EQ(QZLZEXPAND(lib(), path("C:\\README.TXT"), path("C:\\COPY.TXT"), 0), 26);
    EXPECT_EQ(contents("COPY.TXT"), "plain text, not compressed");
    EXPECT_EQ(contents("SETUP.EX_"), compressed(text)) << "the source is left as it was";
}

TEST_F(LzExpandOnRealFilesTest, ExpandingAFileOntoItselfIsRefused) {
    put("SETUP.EX_", compressed("the program"));
    make_dir("SUB");
    for (const char* to : {"c:\\setup.ex_", "C:\\SUB\\..\\SETUP.EX_"}) {
        EXPECT_EQ(QZLZEXPAND(lib(), path("C:\\SETUP.EX_"), path(to), 0), -1) << to;
        EXPECT_EQ(lib().error_code(), -1) << to;
        EXPECT_EQ(contents("SETUP.EX_"), compressed("the program")) << "nothing lost expanding onto " << to;
    }
}

// Transfers that stop part way: the disk fills after `room` bytes, or the
// reads of the expansion (those of more than a header) fail.
class FailingTransfers : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        if (fail_reads && into.size() > lzexpand::kSzddHeaderSize)
            return dos::Result<std::uint16_t>::failure(dos::kReadFault);
        return dos::ForwardingDos::read(handle, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        const std::size_t n = std::min(from.size(), room);
        room -= n;
        return dos::ForwardingDos::write(handle, from.first(n));
    }
    std::size_t room = SIZE_MAX;
    bool fail_reads = false;
};

std::size_t entries_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// An expansion that fails part way leaves an existing destination as it
// was, and nothing beside it; a new destination keeps what was expanded,
// as the LZ library's create leaves it.
TEST_F(LzExpandOnRealFilesTest, AFailedExpansionLeavesAnExistingDestinationWhole) {
    const std::string text = setup_like_data(200000);
    put("SETUP.EX_", compressed_as_literals(text));
    put("DAMAGED.EX_", compressed_as_literals(text).substr(0, 100000));
    FailingTransfers& layer = machine().wrap_dos<FailingTransfers>();
    const struct {
        const char* what;
        const char* source;
        std::size_t room;
        bool fail_reads;
        std::int32_t result;
    } cases[] = {
        {"a full disk", "C:\\SETUP.EX_", 70000, false, lzexpand::LZERROR_WRITE},
        {"a read fault", "C:\\SETUP.EX_", SIZE_MAX, true, lzexpand::LZERROR_READ},
        {"damaged data", "C:\\DAMAGED.EX_", SIZE_MAX, false, lzexpand::LZERROR_READ},
    };
    for (const auto& c : cases) {
        put("SETUP.EXE", "the old program");
        std::filesystem::remove(disk() / "NEW.EXE");
        const std::size_t entries = entries_in(disk().path());
        layer.room = c.room;
        layer.fail_reads = c.fail_reads;
        EXPECT_EQ(QZLZEXPAND(lib(), path(c.source), path("C:\\SETUP.EXE"), 0), c.result) << c.what;
        EXPECT_EQ(contents("SETUP.EXE"), "the old program") << c.what;
        EXPECT_EQ(entries_in(disk().path()), entries) << c.what << ": nothing left beside it";

        layer.room = c.room;
        EXPECT_EQ(QZLZEXPAND(lib(), path(c.source), path("C:\\NEW.EXE"), 0), c.result) << c.what;
        EXPECT_TRUE(exists("NEW.EXE")) << c.what;
        EXPECT_LT(contents("NEW.EXE").size(), text.size()) << c.what;
    }
    layer.room = SIZE_MAX;
    layer.fail_reads = false;
    EXPECT_EQ(QZLZEXPAND(lib(), path("C:\\SETUP.EX_"), path("C:\\SETUP.EXE"), 0),
              static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(contents("SETUP.EXE"), text);
}

// A program killed at any moment of expanding onto an existing file leaves
// it whole: the old contents or the complete new ones, nothing between.
TEST_F(LzExpandOnRealFilesTest, AKilledExpansionLeavesTheOldOrTheNewFile) {
    const std::string first = setup_like_data(600000);
    const std::string second = std::string(first.rbegin(), first.rend());
    put("FIRST.EX_", compressed_as_literals(first));
    put("SECOND.EX_", compressed_as_literals(second));
    // How long one expansion onto an existing file takes here decides the
    // moments of the kills: from before the first ends to after the fourth.
    put("PROBE.EXE", "old");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(QZLZEXPAND(lib(), path("C:\\FIRST.EX_"), path("C:\\PROBE.EXE"), 0),
              static_cast<std::int32_t>(first.size()));
    const auto one = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::filesystem::remove(disk() / "PROBE.EXE");

    std::mt19937 random(20240518);
    std::uniform_int_distribution<long long> delay(0, std::max<long long>(4 * one.count(), 1000));
    int replaced = 0;
    for (int trial = 0; trial < 30; ++trial) {
        put("SETUP.EXE", "the old program");
        const std::size_t entries = entries_in(disk().path());
        run_then_kill(std::chrono::microseconds(delay(random)), [&](std::atomic<std::uint64_t>& progress) {
            for (std::uint64_t n = 0;; ++n) {
                progress = n;
                (void)QZLZEXPAND(lib(), path(n % 2 ? "C:\\SECOND.EX_" : "C:\\FIRST.EX_"), path("C:\\SETUP.EXE"), 0);
            }
        });
        const std::string after = contents("SETUP.EXE");
        EXPECT_TRUE(after == "the old program" || after == first || after == second)
            << "trial " << trial << ": " << after.size() << " bytes of a broken file";
        // What a program killed in the moment of its rename leaves beside
        // the file, the next replacement there takes away.
        const auto next = lib().dos().create_replacement("C:\\SETUP.EXE", std::nullopt);
        ASSERT_TRUE(next.ok());
        ASSERT_TRUE(lib().dos().close(next.value.handle).ok());
        EXPECT_EQ(entries_in(disk().path()), entries) << "trial " << trial << ": nothing left beside it";
        replaced += after != "the old program";
    }
    EXPECT_GT(replaced, 0) << "no expansion ever finished: the kills came too soon to tell";
}

}  // namespace
}  // namespace qz::testing
