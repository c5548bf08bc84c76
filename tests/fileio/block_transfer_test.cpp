#include <numeric>

#include "platform/dos/dos.h"
#include "platform/machine_config.h"
#include "platform/memory/address_space.h"
#include "tests/fileio/fileio_fixture.h"

namespace qz::testing {
namespace {

constexpr std::uint16_t kSelector = 0x86;
constexpr std::uint16_t kOffset = 0x88;
constexpr std::uint16_t kPosition = 0xb2;
constexpr std::uint16_t kCount = 0xba;

class BlockTransfer : public FileIoTest {
protected:
    Record transfer(FarPtr area, std::uint32_t count, std::uint32_t position = 0) {
        Record r = record();
        r.set16(kSelector, area.selector()).set16(kOffset, area.offset()).set32(kPosition, position).set32(kCount, count);
        return r;
    }
    static std::string pattern(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
        return s;
    }
    std::string bytes_at(FarPtr at, std::uint32_t n) {
        const auto s = memory().huge_span(at, n);
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }
};

TEST_F(BlockTransfer, ShortFileReadsWhatItHas) {
    put("SHORT.DAT", pattern(60));
    const std::int16_t h = open_read("SHORT.DAT");
    const FarPtr area = host().alloc_data(100);
    Record r = transfer(area, 100);
    EXPECT_EQ(QZREADBUFFER(lib(), h, r.address()), -1);
    EXPECT_EQ(ecode(), 10);
    EXPECT_EQ(r.i32(kCount), 60);
    EXPECT_EQ(bytes_at(area, 60), pattern(60));
    EXPECT_EQ(bytes_at(area.plus(60), 40), std::string(40, '\0'));
}

TEST_F(BlockTransfer, PositionZeroReadsAtTheCurrentPlace) {
    const std::string data = pattern(2000);
    put("P.DAT", data);
    const std::int16_t h = open_read("P.DAT");
    const FarPtr area = host().alloc_data(10);
    ASSERT_EQ(QZSETFILEPOINTER(lib(), 500, h), 0);
    EXPECT_EQ(QZREADBUFFER(lib(), h, transfer(area, 10, 0).address()), 0);
    EXPECT_EQ(bytes_at(area, 10), data.substr(500, 10));
    EXPECT_EQ(QZREADBUFFER(lib(), h, transfer(area, 10, 1000).address()), 0);
    EXPECT_EQ(bytes_at(area, 10), data.substr(1000, 10));
}

TEST_F(BlockTransfer, LongTransferGoesInPiecesAcrossSelectors) {
    constexpr std::uint32_t kTotal = 200000;
    const std::string data = pattern(kTotal);
    const FarPtr area = host().alloc_huge(kTotal);
    memory().write(area, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    const std::int16_t out = open_random("BIG.DAT");
    Record w = transfer(area, kTotal);
    EXPECT_EQ(QZWRITEBUFFER(lib(), out, w.address()), 0);
    EXPECT_EQ(w.i32(kCount), static_cast<std::int32_t>(kTotal));
    QZCLOSEFILEM(lib(), out);
    EXPECT_EQ(contents("BIG.DAT"), data);

    // Read back into an area that starts near the end of its first segment.
    const FarPtr back = huge_add(host().alloc_huge(kTotal + 0x10000), 0xFFF0);
    const std::int16_t in = open_read("BIG.DAT");
    Record r = transfer(back, kTotal);
    EXPECT_EQ(QZREADBUFFER(lib(), in, r.address()), 0);
    EXPECT_EQ(r.i32(kCount), static_cast<std::int32_t>(kTotal));
    EXPECT_EQ(bytes_at(back, kTotal), data);
}

TEST_F(BlockTransfer, ZeroByteWriteSetsTheEndOfFile) {
    put("CUT.DAT", "0123456789");
    const std::int16_t h = open_random("CUT.DAT");
    Record r = transfer(host().alloc_data(2), 0, 4);
    EXPECT_EQ(QZWRITEBUFFER(lib(), h, r.address()), 0);
    EXPECT_EQ(r.i32(kCount), 0);
    QZCLOSEFILEM(lib(), h);
    EXPECT_EQ(contents("CUT.DAT"), "0123");
}

TEST_F(BlockTransfer, CallersDataSegmentByMinusOne) {
    put("DS.DAT", "hello");
    const std::int16_t h = open_read("DS.DAT");
    const FarPtr area = host().alloc_data(5);
    Record r = transfer(area, 5);
    r.set16(kSelector, -1);
    EXPECT_EQ(QZREADBUFFER(lib(), h, r.address()), 0);
    EXPECT_EQ(bytes_at(area, 5), "hello");
}

TEST_F(BlockTransfer, BadHandlesAndPositions) {
    Record r = transfer(host().alloc_data(4), 4, 0);
    const auto before = r.bytes();
    EXPECT_EQ(QZREADBUFFER(lib(), 0, r.address()), -1);
    EXPECT_EQ(ecode(), 262);
    EXPECT_EQ(r.bytes(), before);
    EXPECT_EQ(QZWRITEBUFFER(lib(), 200, r.address()), -1);
    EXPECT_EQ(ecode(), 262);
    EXPECT_EQ(r.i32(kCount), 0);
}

TEST_F(BlockTransfer, AreaOutsideCallerMemoryMovesNothing) {
    put("A.DAT", pattern(300));
    const std::int16_t h = open_read("A.DAT");
    const FarPtr area = host().alloc_huge(100);
    Record r = transfer(area, 300);
    EXPECT_EQ(QZREADBUFFER(lib(), h, r.address()), -1);
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(r.i32(kCount), 300);  // the record is not touched
    EXPECT_EQ(bytes_at(area, 100), std::string(100, '\0'));
    EXPECT_EQ(lib().dos().seek(static_cast<dos::Handle>(h), 0, dos::kSeekFromCurrent).value, 0u);
}

TEST_F(BlockTransfer, FlushCommitsOneOrAllFiles) {
    EXPECT_EQ(QZFLUSHBUFFER(lib(), 0), 0);
    const std::int16_t a = open_random("A.DAT");
    const std::int16_t b = open_random("B.DAT");
    EXPECT_EQ(QZFLUSHBUFFER(lib(), a), 0);
    EXPECT_EQ(QZFLUSHBUFFER(lib(), 0), 0);
    EXPECT_EQ(QZFLUSHBUFFER(lib(), 200), -1);
    EXPECT_EQ(ecode(), 262);
    // A handle in the table that DOS no longer knows stops the pass.
    EXPECT_TRUE(lib().dos().close(static_cast<dos::Handle>(b)).ok());
    EXPECT_EQ(QZFLUSHBUFFER(lib(), 0), -1);
    EXPECT_EQ(ecode(), 262);
    QZCLOSEFILEM(lib(), a);
}

class OldDosFlush : public FileIoTest {
protected:
    MachineConfig machine_config() const override {
        MachineConfig config = FileIoTest::machine_config();
        config.dos.version = {3, 10};
        return config;
    }
};

TEST_F(OldDosFlush, DuplicatesAndClosesBeforeCommitExists) {
    const std::int16_t h = open_random("OLD.DAT");
    EXPECT_EQ(QZFLUSHBUFFER(lib(), h), 0);
    // The handle itself stays open.
    EXPECT_EQ(QZOPENFILESIZE(lib(), h), 0);
    EXPECT_EQ(QZFLUSHBUFFER(lib(), 200), -1);
    EXPECT_EQ(ecode(), 262);
}

}  // namespace
}  // namespace qz::testing
