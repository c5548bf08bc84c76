#include <gtest/gtest.h>

#include "platform/memory/address_space.h"
#include "platform/memory/global_heap.h"

namespace qz::mem {
namespace {

struct TilingCase {
    std::uint32_t size;
    std::vector<std::uint32_t> segment_sizes;
};

class Tiling : public ::testing::TestWithParam<TilingCase> {};

TEST_P(Tiling, ConsecutiveSelectorsTileTheBlock) {
    AddressSpace space;
    const std::uint16_t first = space.map_block(GetParam().size);
    ASSERT_NE(first, 0);
    EXPECT_EQ(first & 7, 7) << "selectors are index * 8 + 7";
    for (std::size_t k = 0; k < GetParam().segment_sizes.size(); ++k)
        EXPECT_EQ(space.segment_size(static_cast<std::uint16_t>(first + 8 * k)), GetParam().segment_sizes[k]) << k;
    const auto after = static_cast<std::uint16_t>(first + 8 * GetParam().segment_sizes.size());
    EXPECT_FALSE(space.is_valid_selector(after));
    EXPECT_EQ(space.block_size(first), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Tiling,
                         ::testing::Values(TilingCase{1, {1}}, TilingCase{0x10000, {0x10000}},
                                           TilingCase{0x10001, {0x10000, 1}},
                                           TilingCase{200000, {0x10000, 0x10000, 0x10000, 200000 - 3 * 0x10000}}));

TEST(AddressSpace, HugeSpanCrossesToTheNextSelectorOverOneHostBuffer) {
    AddressSpace space;
    const std::uint16_t first = space.map_block(3 * kSegmentSize);
    const FarPtr near_end(first, 0xFFFE);
    auto s = space.huge_span(near_end, 4);
    s[0] = 1, s[1] = 2, s[2] = 3, s[3] = 4;
    EXPECT_EQ(space.read_u16(FarPtr(first, 0xFFFE)), 0x0201);
    EXPECT_EQ(space.read_u16(FarPtr(static_cast<std::uint16_t>(first + 8), 0)), 0x0403);
    EXPECT_EQ(huge_add(near_end, 2), FarPtr(static_cast<std::uint16_t>(first + 8), 0));
    EXPECT_EQ(huge_add(FarPtr(first, 0x10), 0x20000), FarPtr(static_cast<std::uint16_t>(first + 16), 0x10));
    // A plain span may not leave its segment.
    EXPECT_THROW(space.span(near_end, 4), MemoryFault);
    // Nor may a huge span leave its block.
    EXPECT_THROW(space.huge_span(FarPtr(static_cast<std::uint16_t>(first + 16), 0xFFFF), 2), MemoryFault);
}

TEST(AddressSpace, BadAddressesFault) {
    AddressSpace space;
    const std::uint16_t sel = space.map_block(100);
    struct Case {
        FarPtr at;
        std::uint32_t length;
    } cases[] = {
        {FarPtr(sel, 100), 1},                            // one past the limit
        {FarPtr(sel, 99), 2},                             // straddles the limit
        {FarPtr(sel, 0), 101},                            // longer than the segment
        {FarPtr(0, 0), 1},                                // null selector
        {FarPtr(static_cast<std::uint16_t>(sel + 8), 0), 1},  // never mapped
        {FarPtr(static_cast<std::uint16_t>(sel - 7), 0), 1},  // not a selector value
    };
    for (const Case& c : cases) EXPECT_THROW(space.span(c.at, c.length), MemoryFault) << c.at.raw();
    EXPECT_NO_THROW(space.span(FarPtr(sel, 99), 1));
    EXPECT_NO_THROW(space.span(FarPtr(sel, 100), 0));
}

TEST(AddressSpace, UnmappedBlocksFaultAndTextsNeedTerminators) {
    AddressSpace space;
    const std::uint16_t sel = space.map_block(8);
    space.write(FarPtr(sel, 0), std::vector<std::uint8_t>{'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'});
    EXPECT_EQ(space.c_string(FarPtr(sel, 0)).size(), 2u);
    EXPECT_THROW(space.c_string(FarPtr(sel, 3)), MemoryFault) << "no NUL before the limit";
    EXPECT_TRUE(space.unmap_block(sel));
    EXPECT_FALSE(space.unmap_block(sel));
    EXPECT_THROW(space.read_u8(FarPtr(sel, 0)), MemoryFault);
}

TEST(GlobalHeap, BudgetBoundsAllocation) {
    AddressSpace space;
    GlobalHeap heap(space, 1000);
    const GlobalHandle a = heap.alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 600);
    ASSERT_NE(a, 0);
    EXPECT_EQ(heap.alloc(GMEM_MOVEABLE, 600), 0);
    EXPECT_EQ(heap.compact(0x7FFFFFFF), 400u);
    const FarPtr p = heap.lock(a);
    EXPECT_EQ(p.offset(), 0);
    EXPECT_EQ(heap.size(a), 600u);
    EXPECT_EQ(heap.free(a), 0);
    EXPECT_EQ(heap.free(a), a) << "freeing twice names no block";
    EXPECT_FALSE(space.is_valid_selector(p.selector()));
}

// The second segment's selector names no block of its own: freeing through
// it is refused and the block stays whole, both segments still reachable.
TEST(GlobalHeap, FreeThroughALaterSegmentIsRefused) {
    AddressSpace space;
    GlobalHeap heap(space);
    const GlobalHandle block = heap.alloc(GMEM_MOVEABLE, 0x18000);
    ASSERT_NE(block, 0);
    const FarPtr first = heap.lock(block);
    const FarPtr second(static_cast<std::uint16_t>(first.selector() + 8), 0);
    space.write_u8(second, 0x5A);
    const GlobalHandle through_second = heap.handle_of(second.selector());
    const GlobalHandle second_handle = static_cast<GlobalHandle>(second.selector() & ~1u);
    EXPECT_NE(heap.free(second_handle), 0) << "a later segment's selector frees nothing";
    EXPECT_EQ(heap.block_count(), 1u);
    EXPECT_EQ(heap.size(block), 0x18000u);
    EXPECT_EQ(heap.handle_of(second.selector()), through_second);
    EXPECT_EQ(space.read_u8(second), 0x5A);
    space.write_u8(FarPtr(second.selector(), 0x7FFF), 1);
    EXPECT_EQ(heap.free(block), 0);
    EXPECT_FALSE(space.is_valid_selector(second.selector()));
}

// The budget is reached exactly: the last byte can be had, one more not.
TEST(GlobalHeap, AllocationOfExactlyTheBytesLeftSucceeds) {
    struct Case {
        std::uint32_t already;
        std::uint32_t asked;
        bool given;
    };
    for (const Case c : {Case{0, 1000, true}, Case{0, 1001, false}, Case{600, 400, true}, Case{600, 401, false},
                         Case{999, 1, true}, Case{1000, 1, false}}) {
        AddressSpace space;
        GlobalHeap heap(space, 1000);
        if (c.already != 0) {
            ASSERT_NE(heap.alloc(GMEM_MOVEABLE, c.already), 0);
        }
        EXPECT_EQ(heap.compact(0x7FFFFFFF), 1000 - c.already);
        const GlobalHandle h = heap.alloc(GMEM_MOVEABLE, c.asked);
        EXPECT_EQ(h != 0, c.given) << c.already << " in use, " << c.asked << " asked";
        EXPECT_EQ(heap.bytes_in_use(), c.already + (c.given ? c.asked : 0));
    }
}

}  // namespace
}  // namespace qz::mem
