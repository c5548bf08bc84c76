// QZZEROARRAYVB, QZPEEKWORDVB and QZPOKEWORDVB on the caller's memory.
#include <algorithm>
#include <vector>

#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

class MemoryWords : public LibraryTest {
protected:
    // A segment of 64 KB filled with 0xAA, so cleared bytes show.
    FarPtr filled_segment() {
        const FarPtr block = host().alloc_huge(0x10000);
        const auto all = memory().span(block, 0x10000);
        std::fill(all.begin(), all.end(), std::uint8_t{0xAA});
        return block;
    }
    std::size_t zero_bytes(FarPtr block) {
        const auto all = memory().span(block, 0x10000);
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), std::uint8_t{0}));
    }
};

TEST_F(MemoryWords, ZeroClearsExactlyTheProduct) {
    const FarPtr block = filled_segment();
    lib().set_error_code(9);
    EXPECT_EQ(QZZEROARRAYVB(lib(), block.with_offset(101), 3, 5), 0);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(zero_bytes(block), 15u);
    EXPECT_EQ(memory().read_u8(block.with_offset(100)), 0xAA);
    EXPECT_EQ(memory().read_u8(block.with_offset(101)), 0u);
    EXPECT_EQ(memory().read_u8(block.with_offset(115)), 0u);
    EXPECT_EQ(memory().read_u8(block.with_offset(116)), 0xAA);
}

TEST_F(MemoryWords, ZeroRefusesAreasReachingTheSegmentEnd) {
    struct Case {
        std::uint16_t offset;
        std::uint16_t count;
        std::uint16_t size;
        std::int16_t result;
    };
    const Case cases[] = {
        {0, 300, 300, -1},        // 90,000 bytes
        {0, 0xFFFF, 1, 0},        // the whole segment but its last byte
        {1, 0xFFFF, 1, -1},       // would reach 65,536
        {0xFFF0, 16, 1, -1},
        {0xFFF0, 15, 1, 0},
        {0, 0x8000, 2, -1},       // 65,536 bytes: counts are unsigned
        {0, 0, 0x7FFF, 0},
        {0, 0x1000, 0x1000, -1},  // a product that wraps to 0 in 16 bits is still too big
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.count) + " x " + std::to_string(c.size));
        const FarPtr block = filled_segment();
        const auto product = static_cast<std::size_t>(c.count) * c.size;
        EXPECT_EQ(QZZEROARRAYVB(lib(), block.with_offset(c.offset), static_cast<std::int16_t>(c.count),
                                static_cast<std::int16_t>(c.size)),
                  c.result);
        EXPECT_EQ(lib().error_code(), c.result);
        EXPECT_EQ(zero_bytes(block), c.result == 0 ? product : 0u);
        host().free_huge(block);
    }
}

TEST_F(MemoryWords, ZeroOfNothingTouchesNoMemory) {
    EXPECT_EQ(QZZEROARRAYVB(lib(), FarPtr(), 0, 12), 0);
    EXPECT_TRUE(host().faults().empty());
}

TEST_F(MemoryWords, ZeroPastASmallSegmentFaultsAndWritesNothing) {
    const FarPtr small = host().alloc_huge(64);
    memory().write_u8(small.with_offset(63), 0xAA);
    EXPECT_EQ(QZZEROARRAYVB(lib(), small.with_offset(60), 2, 4), -1);
    EXPECT_EQ(memory().read_u8(small.with_offset(63)), 0xAA);
    EXPECT_EQ(host().faults().size(), 1u);
}

TEST_F(MemoryWords, PokeThenPeek) {
    const FarPtr word = host().alloc_data(4);
    lib().set_error_code(42);
    QZPOKEWORDVB(lib(), 0x1234, word.plus(1));
    EXPECT_EQ(QZPEEKWORDVB(lib(), word.plus(1)), 0x1234);
    EXPECT_EQ(memory().read_u8(word.plus(1)), 0x34) << "little-endian";
    EXPECT_EQ(memory().read_u8(word.plus(2)), 0x12);
    QZPOKEWORDVB(lib(), -2, word);
    EXPECT_EQ(QZPEEKWORDVB(lib(), word), -2);
    EXPECT_EQ(lib().error_code(), 42) << "the library error code is not touched";
}

TEST_F(MemoryWords, PeekAndPokeOfMemoryThatIsNotThereFault) {
    const FarPtr block = host().alloc_huge(0x10000);
    EXPECT_EQ(QZPEEKWORDVB(lib(), block.with_offset(0xFFFF)), 0);  // a word across the segment end
    QZPOKEWORDVB(lib(), 1, FarPtr(0xFFF8, 0));
    EXPECT_EQ(host().faults().size(), 2u);
}

}  // namespace
}  // namespace qz::testing
