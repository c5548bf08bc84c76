// What the file exports ask of DOS, seen through a DOS that records the
// calls and can make locks fail.
#include <functional>
#include <vector>

#include "host/reference_program.h"
#include "platform/kernel/kernel.h"
#include "tests/fileio/fileio_fixture.h"
#include "tests/support/fault_injection.h"

namespace qz::testing {
namespace {

class RecordingDos final : public FaultInjectingDos {
public:
    using FaultInjectingDos::FaultInjectingDos;
    dos::Status lock(dos::Handle h, std::uint32_t offset, std::uint32_t length) override {
        ++locks;
        if (lock_error != dos::kOk) return {lock_error};
        return dos::ForwardingDos::lock(h, offset, length);
    }
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override {
        ++opens;
        return dos::ForwardingDos::open(path, mode);
    }
    int locks = 0, opens = 0;
    std::uint8_t lock_error = dos::kOk;
};

class DosCalls : public FileIoTest {
protected:
    void SetUp() override {
        FileIoTest::SetUp();
        dos_ = &machine().wrap_dos<RecordingDos>();
    }
    RecordingDos* dos_ = nullptr;
};

// Notes, at each DOS close, whether the dialog library is still in use.
class CloseWatch final : public FaultInjectingDos {
public:
    using FaultInjectingDos::FaultInjectingDos;
    dos::Status close(dos::Handle handle) override {
        if (watched != nullptr) {
            const kernel::Instance module = watched->find_module("COMMDLG");
            dialogs_loaded_at_close.push_back(module != 0 && watched->library_uses(module) > 0);
        }
        return dos::ForwardingDos::close(handle);
    }
    kernel::Kernel* watched = nullptr;
    std::vector<bool> dialogs_loaded_at_close;
};

// Exit runs the dialog clean-up before it closes the files left open: the
// file's DOS close comes when the dialog library is already given back.
TEST_F(FileIoTest, ExitGivesBackTheDialogLibraryBeforeItClosesAFileLeftOpen) {
    CloseWatch& watch = machine().wrap_dos<CloseWatch>();
    put("OPEN.TXT", "x");
    ASSERT_EQ(QZLOADCOMMDLG(lib()), 0);
    const std::int16_t file = open_read("OPEN.TXT");
    ASSERT_GT(file, 0);
    const kernel::Instance module = machine().kernel().find_module("COMMDLG");
    ASSERT_NE(module, 0);
    ASSERT_EQ(machine().kernel().library_uses(module), 1u);
    watch.watched = &machine().kernel();
    lib().exit();
    watch.watched = nullptr;
    ASSERT_FALSE(watch.dialogs_loaded_at_close.empty()) << "the file left open was closed";
    EXPECT_FALSE(watch.dialogs_loaded_at_close.front()) << "the dialog clean-up came first";
    EXPECT_EQ(machine().kernel().library_uses(module), 0u);
    EXPECT_FALSE(lib().dos().close(static_cast<dos::Handle>(file)).ok());
}

TEST_F(DosCalls, LongTransfersGoInPiecesOf65520Bytes) {
    constexpr std::uint32_t kTotal = 200000;
    const FarPtr area = host().alloc_huge(kTotal);
    const std::int16_t file = open_random("BIG.DAT");
    Record r = record();
    r.set16(0x86, area.selector()).set16(0x88, area.offset()).set32(0xba, kTotal);
    ASSERT_EQ(QZWRITEBUFFER(lib(), file, r.address()), 0);
    EXPECT_EQ(dos_->writes, (std::vector<std::size_t>{65520, 65520, 65520, 3440}));
    ASSERT_EQ(QZSETFILEPOINTER(lib(), 0, file), 0);
    r.set32(0xba, kTotal);
    ASSERT_EQ(QZREADBUFFER(lib(), file, r.address()), 0);
    EXPECT_EQ(dos_->reads, (std::vector<std::size_t>{65520, 65520, 65520, 3440}));
    QZCLOSEFILEM(lib(), file);
}

TEST_F(DosCalls, BusyNetworkEndsALockAfterSixCallsAndTheAnswerIsKept) {
    host::install_reference_program(machine(), "C:\\PROGRAM.EXE");
    dos_->lock_error = 54;  // "Network busy" on every call
    EXPECT_EQ(QZSHAREINSTALLED(lib()), 0);
    EXPECT_EQ(dos_->locks, 6);
    // The second answer is the kept one: no DOS call at all.
    dos_->lock_error = dos::kOk;
    const int opens = dos_->opens, locks = dos_->locks;
    EXPECT_EQ(QZSHAREINSTALLED(lib()), 0);
    EXPECT_EQ(dos_->opens, opens);
    EXPECT_EQ(dos_->locks, locks);
}


class FullDisk : public FileIoTest {
protected:
    void SetUp() override {
        FileIoTest::SetUp();
        dos_ = &machine().wrap_dos<FaultInjectingDos>();
    }
    FaultInjectingDos* dos_ = nullptr;
};

TEST_F(FullDisk, ShortWritesGiveEachExportsCode) {
    struct Case {
        const char* what;
        std::function<std::int16_t()> call;
        std::int16_t code;
    };
    const Case cases[] = {
        {"QZPUT", [this] {
             const std::int16_t h = open_random("P.DAT");
             QZSETRECORDTYPE(lib(), 8, h);
             const FarPtr number = data(std::string("\x01\0\0\0", 4));
             return QZPUT(lib(), data("12345678"), number, h);
         }, 10},
        {"QZWRITEBUFFER", [this] {
             Record r = record();
             const FarPtr area = data("0123456789");
             r.set16(0x86, area.selector()).set16(0x88, area.offset()).set32(0xba, 10);
             const std::int16_t result = QZWRITEBUFFER(lib(), open_random("B.DAT"), r.address());
             EXPECT_EQ(r.i32(0xba), 3);
             return result;
         }, 11},
        {"QZWRITEFILESTRING", [this] {
             return QZWRITEFILESTRING(lib(), open_random("L.TXT"), str("hello"));
         }, 11},
        {"QZWRITEFILESTRING end mark", [this] {
             return QZWRITEFILESTRING(lib(), open_random("M.TXT"), str("ab"));
         }, 11},
        {"QZWRITEARRAYFILEVB binary", [this] {
             Record r = record();
             r.set16(0x90, 5).set16(0x92, 2);
             const std::int16_t result = QZWRITEARRAYFILEVB(lib(), r.address(), data("0123456789"), name("A.DAT"));
             EXPECT_EQ(r.u16(0x90), 1);  // whole elements only
             EXPECT_FALSE(exists("A.DAT"));  // an incomplete file is not left under the name
             return result;
         }, 11},
        {"QZWRITEARRAYFILEVB strings", [this] {
             Record r = record();
             r.set16(0x90, 2).set16(0x92, -1);
             const FarPtr array = host().new_string_array({"a", "bc"});
             put("S.TXT", "the old file\r\n");
             const std::int16_t result = QZWRITEARRAYFILEVB(lib(), r.address(), array, name("S.TXT"));
             EXPECT_EQ(r.u16(0x90), 1);
             EXPECT_EQ(contents("S.TXT"), "the old file\r\n");  // not replaced by a part of the new one
             return result;
         }, 11},
    };
    for (const Case& c : cases) {
        dos_->room = 3;
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(ecode(), c.code) << c.what;
    }
}

}  // namespace
}  // namespace qz::testing
