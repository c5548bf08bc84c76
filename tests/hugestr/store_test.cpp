// Dimensioning, describing, erasing and releasing huge string arrays, and
// the layout of their blocks as read through the address space.
#include "tests/hugestr/huge_fixture.h"
#include "platform/memory/global_heap.h"

namespace qz::testing {
namespace {

using Store = HugeStringTest;

TEST_F(Store, DataAreaSizesAndBlocks) {
    struct Case {
        std::uint32_t requested;
        std::uint32_t area_size;
        std::vector<std::uint16_t> block_sizes;
        std::uint32_t total_free;
    };
    const Case cases[] = {
        {0, 16, {16}, 6},
        {65510, 65520, {65520}, 65510},
        {65511, 65536, {65535}, 65525},
        {100000, 100016, {65535, 34480}, 65525 + 34470},
        {131061, 131072, {65535, 65535}, 2 * 65525},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(dim(3, 10, c.requested), 0) << c.requested;
        EXPECT_EQ(free_bytes_slot(), c.total_free);
        ASSERT_EQ(info(3), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(rec().i32(0xba)), c.area_size);
        EXPECT_EQ(free_bytes_slot(), c.total_free);
        EXPECT_EQ(machine().global_heap().size(machine().global_heap().handle_of(entry(3).data_block)), c.area_size);
        for (std::uint32_t k = 0; k < c.block_sizes.size(); ++k) {
            const BlockHeader h = header(3, k);
            EXPECT_EQ(h.size, c.block_sizes[k]);
            EXPECT_EQ(h.free, c.block_sizes[k] - 10);
            EXPECT_EQ(h.hole_flag, 0);
            const bool last = k + 1 == c.block_sizes.size();
            // The next block is the area's following selector; 0 ends the chain.
            EXPECT_EQ(h.next, last ? 0 : entry(3).data_block + (k + 1) * kHugeSelectorStep);
        }
        expect_invariants(3);
    }
}

TEST_F(Store, ElementCounts) {
    struct Case {
        std::uint16_t count;
        std::int16_t result;
        std::int16_t code;
        std::uint32_t index_bytes;
    };
    const Case cases[] = {{13100, 0, 0, 65520}, {13101, -1, -7, 0}, {65535, -1, -7, 0}, {0, 0, 0, 16}, {3, 0, 0, 32}};
    for (const Case& c : cases) {
        EXPECT_EQ(dim(0, c.count, 100), c.result) << c.count;
        EXPECT_EQ(code(), c.code);
        if (c.result != 0) {
            EXPECT_FALSE(entry(0).dimensioned());
            EXPECT_EQ(lib().blocks_in_use(), 0u);
            continue;
        }
        EXPECT_EQ(machine().global_heap().size(machine().global_heap().handle_of(entry(0).index_block)),
                  c.index_bytes);
        ASSERT_EQ(info(0), 0);
        EXPECT_EQ(rec().u16(0x92), c.count == 0 ? 0 : c.count - 1);
    }
}

TEST_F(Store, EmptyArrayRefusesElements) {
    ASSERT_EQ(dim(1, 0, 100), 0);
    EXPECT_EQ(store(1, 0, "x"), -1);
    EXPECT_EQ(code(), -3);
    EXPECT_EQ(fetch(1, 0), "");
    EXPECT_EQ(code(), -3);
}

TEST_F(Store, ArrayNumbers) {
    EXPECT_EQ(dim(19, 2, 10), 0);
    EXPECT_EQ(store(19, 1, "ok"), 0);
    for (std::uint16_t bad : {std::uint16_t{20}, std::uint16_t{65535}}) {
        EXPECT_EQ(dim(bad, 2, 10), -1);
        EXPECT_EQ(code(), -3);
        rec().set16(0xaa, bad);
        EXPECT_EQ(QZHUGESTRINGERASEARRAY(lib(), rec().address()), -1);
        EXPECT_EQ(code(), -3);
        EXPECT_EQ(QZHUGESTRINGRELEASEARRAY(lib(), rec().address()), -1);
        EXPECT_EQ(code(), -3);
        rec().set16(0x90, 7);
        EXPECT_EQ(info(bad), -3);
        EXPECT_EQ(code(), -3);
        EXPECT_EQ(rec().u16(0x90), 7) << "an invalid number writes nothing";
        EXPECT_EQ(store(bad, 0, "x"), -1);
        EXPECT_EQ(code(), -3);
        EXPECT_EQ(fetch(bad, 0), "");
        EXPECT_EQ(code(), -3);
    }
    EXPECT_EQ(fetch(19, 1), "ok");
    expect_invariants(19);
}

TEST_F(Store, NotDimensioned) {
    rec().set16(0xaa, 4);
    lib().set_error_code(99);
    EXPECT_EQ(QZHUGESTRINGRELEASEARRAY(lib(), rec().address()), 0);
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(QZHUGESTRINGERASEARRAY(lib(), rec().address()), -1);
    EXPECT_EQ(code(), -3);
    rec().set16(0x90, 7);
    EXPECT_EQ(info(4), -3);
    EXPECT_EQ(code(), -3);
    EXPECT_EQ(rec().u16(0x90), 0) << "0x90 is cleared once the number is valid";
    EXPECT_EQ(store(4, 0, "x"), -1);
    EXPECT_EQ(code(), -3);
}

TEST_F(Store, DimensioningAgainDiscardsTexts) {
    ASSERT_EQ(dim(2, 3, 100), 0);
    fill(2, {"one", "two", "three"});
    ASSERT_EQ(dim(2, 3, 100), 0);
    EXPECT_EQ(all(2), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(lib().blocks_in_use(), 2u);
    expect_invariants(2);
    // A failing dimension leaves the array not dimensioned, its texts gone.
    fill(2, {"one"});
    EXPECT_EQ(dim(2, 13101, 100), -1);
    EXPECT_FALSE(entry(2).dimensioned());
    EXPECT_EQ(lib().blocks_in_use(), 0u);
}

TEST_F(Store, InfoDescribesAndCompacts) {
    ASSERT_EQ(dim(5, 4, 200), 0);
    fill(5, {"aaaa", "bbbbbbbb", "cc"});
    const std::uint32_t before = header(5, 0).free;
    ASSERT_EQ(store(5, 1, ""), 0);  // a hole of 11 bytes
    EXPECT_EQ(header(5, 0).free, before);
    EXPECT_EQ(header(5, 0).hole_flag, 0xFF);
    rec().set16(0x90, 1234);
    ASSERT_EQ(info(5), 0);
    EXPECT_EQ(free_bytes_slot(), before + 11);
    EXPECT_EQ(header(5, 0).free, before + 11);
    EXPECT_EQ(header(5, 0).hole_flag, 0xFF) << "only initialisation clears the flag";
    EXPECT_EQ(rec().u16(0x90), 0);
    EXPECT_EQ(rec().u16(0x92), 3);
    EXPECT_EQ(static_cast<std::uint32_t>(rec().i32(0xba)), 224u);
    const std::uint16_t index_id = rec().u16(0x86);
    const std::uint16_t data_id = rec().u16(0x94);
    EXPECT_NE(index_id, 0);
    EXPECT_NE(data_id, 0);
    EXPECT_NE(index_id, data_id);
    ASSERT_EQ(store(5, 3, "more"), 0);
    ASSERT_EQ(info(5), 0);
    EXPECT_EQ(rec().u16(0x86), index_id);
    EXPECT_EQ(rec().u16(0x94), data_id);
    EXPECT_EQ(all(5), (std::vector<std::string>{"aaaa", "", "cc", "more"}));
    expect_invariants(5);
}

TEST_F(Store, EraseEmptiesAndResetsBlocks) {
    ASSERT_EQ(dim(6, 3, 100000), 0);
    fill(6, {"x", "yy", "zzz"});
    ASSERT_EQ(store(6, 0, "replaced"), 0);
    rec().set16(0xaa, 6);
    ASSERT_EQ(QZHUGESTRINGERASEARRAY(lib(), rec().address()), 0);
    EXPECT_EQ(free_bytes_slot(), 99995u);
    EXPECT_EQ(all(6), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(header(6, 0).hole_flag, 0);
    EXPECT_EQ(entry(6).count, 3);
    EXPECT_EQ(entry(6).area_size, 100016u);
    expect_invariants(6);
}

TEST_F(Store, ReleaseGivesBothBlocksBack) {
    ASSERT_EQ(dim(7, 3, 100), 0);
    ASSERT_EQ(dim(8, 3, 100), 0);
    EXPECT_EQ(lib().blocks_in_use(), 4u);
    rec().set16(0xaa, 7);
    EXPECT_EQ(QZHUGESTRINGRELEASEARRAY(lib(), rec().address()), 0);
    EXPECT_EQ(lib().blocks_in_use(), 2u);
    EXPECT_FALSE(entry(7).dimensioned());
    rec().set16(0xaa, 999);  // not read
    EXPECT_EQ(QZHUGESTRINGRELEASEALL(lib(), rec().address()), 0);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    EXPECT_FALSE(entry(8).dimensioned());
    EXPECT_EQ(store(8, 0, "x"), -1);
    EXPECT_EQ(code(), -3);
}

// A block released behind the array's back: the release reports -5.
TEST_F(Store, ReleaseOfAnUnknownBlockFails) {
    ASSERT_EQ(dim(9, 3, 100), 0);
    ASSERT_TRUE(lib().release_block(entry(9).index_block));
    rec().set16(0xaa, 9);
    EXPECT_EQ(QZHUGESTRINGRELEASEARRAY(lib(), rec().address()), -1);
    EXPECT_EQ(code(), -5);
    EXPECT_TRUE(entry(9).dimensioned()) << "the entry is left as it is";
    EXPECT_EQ(QZHUGESTRINGRELEASEALL(lib(), rec().address()), -1);
    EXPECT_EQ(code(), -5);
    EXPECT_FALSE(entry(9).dimensioned());
}

// Both blocks come from the shared 50-slot table.
TEST_F(Store, BlockTableLimitsArrays) {
    std::vector<std::uint16_t> others;
    for (int k = 0; k < 49; ++k) others.push_back(lib().alloc_block(1).selector);
    EXPECT_EQ(dim(0, 10, 100), -1);
    EXPECT_EQ(code(), -1) << "the index took the last slot, the data area found none";
    EXPECT_EQ(free_bytes_slot(), 0u);
    EXPECT_EQ(lib().blocks_in_use(), 49u);
    others.push_back(lib().alloc_block(1).selector);
    EXPECT_EQ(dim(0, 10, 100), -1);
    EXPECT_EQ(code(), -7);
    lib().release_block(others.back());
    lib().release_block(others[0]);
    EXPECT_EQ(dim(0, 10, 100), 0);
}

TEST_F(Store, NoMemoryForTheDataArea) {
    mem::GlobalHeap& heap = machine().global_heap();
    heap.set_budget(heap.bytes_in_use() + 300000);
    EXPECT_EQ(dim(0, 10, 1000000), -1);
    EXPECT_EQ(code(), -1);
    // The largest free block in paragraphs, divided by 16: units of 256 bytes.
    EXPECT_EQ(free_bytes_slot(), heap.compact(0x7FFFFFFF) / 16 / 16);
    EXPECT_GT(free_bytes_slot(), 0u);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    EXPECT_FALSE(entry(0).dimensioned());
}

// A request near 4 GB is not wrapped into a tiny area.
TEST_F(Store, HugeRequestsFail) {
    for (std::uint32_t requested : {0xFFFFFFFFu, 0xFFFFFFF0u, 16777216u}) {
        EXPECT_EQ(dim(0, 10, requested), -1) << requested;
        EXPECT_EQ(code(), -1);
        EXPECT_FALSE(entry(0).dimensioned());
        EXPECT_EQ(lib().blocks_in_use(), 0u);
    }
    // The largest area: 256 full blocks.
    ASSERT_EQ(dim(0, 10, 16777216 - 25), 0);
    EXPECT_EQ(entry(0).area_size, 16777216u);
    EXPECT_EQ(free_bytes_slot(), 256u * 65525);
    ASSERT_EQ(store(0, 9, "last"), 0);
}

TEST_F(Store, ExitReleasesArrayBlocks) {
    ASSERT_EQ(dim(0, 10, 100), 0);
    const std::size_t before = machine().global_heap().block_count();
    lib().exit();
    EXPECT_EQ(machine().global_heap().block_count(), before - 2);
}

}  // namespace
}  // namespace qz::testing
