// What the file exports ask of DOS, seen through a DOS that records the
// calls and can make locks fail.
#include <vector>

#include "host/reference_program.h"
#include "tests/fileio/fileio_fixture.h"
#include "tests/support/forwarding_dos.h"

namespace qz::testing {
namespace {

class RecordingDos final : public ForwardingDos {
public:
    using ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> read(dos::Handle h, std::span<std::uint8_t> into) override {
        reads.push_back(into.size());
        return ForwardingDos::read(h, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle h, std::span<const std::uint8_t> from) override {
        writes.push_back(from.size());
        return ForwardingDos::write(h, from);
    }
    dos::Status lock(dos::Handle h, std::uint32_t offset, std::uint32_t length) override {
        ++locks;
        if (lock_error != dos::kOk) return {lock_error};
        return ForwardingDos::lock(h, offset, length);
    }
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override {
        ++opens;
        return ForwardingDos::open(path, mode);
    }
    std::vector<std::size_t> reads, writes;
    int locks = 0, opens = 0;
    std::uint8_t lock_error = dos::kOk;
};

class DosCalls : public FileIoTest {
protected:
    void SetUp() override {
        FileIoTest::SetUp();
        dos_ = &wrap_dos<RecordingDos>(machine());
    }
    RecordingDos* dos_ = nullptr;
};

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

}  // namespace
}  // namespace qz::testing
