#include "platform/memory/global_heap.h"
#include "tests/torvel/torvel_fixture.h"

namespace qz::testing {
namespace {

using Torvel = TorvelTest;

TEST_F(Torvel, HandlesOfTheTenSlots) {
    QZECODESET(lib(), 77);
    const std::size_t blocks = lib().blocks_in_use();
    std::vector<std::int16_t> handles;
    for (int n = 1; n <= 10; ++n) handles.push_back(dim(4, 3));
    EXPECT_EQ(handles.front(), 0x01FF);
    EXPECT_EQ(handles[1], 0x02FE);
    EXPECT_EQ(handles.back(), 0x0AF6);
    EXPECT_EQ(lib().blocks_in_use(), blocks + 10);
    EXPECT_EQ(dim(4, 3), -4);

    EXPECT_EQ(QZTORVELARRAYRELEASE(lib(), 0x02FE), 0);
    EXPECT_EQ(lib().blocks_in_use(), blocks + 9);
    EXPECT_EQ(QZTORVELARRAYINFO(lib(), 0x02FE, params().address()), -1);
    EXPECT_EQ(QZTORVELARRAYRELEASE(lib(), 0x02FE), -1);
    EXPECT_EQ(store(0x02FE, 0, "abcd"), -2) << "a free entry counts no elements";
    EXPECT_EQ(dim(4, 3), 0x02FE);
    EXPECT_EQ(lib().error_code(), 77) << "the family never touches the error code";
}

TEST_F(Torvel, MalformedHandlesAreRefused) {
    ASSERT_EQ(dim(4, 3), 0x01FF);
    for (const std::int32_t h : {0, 1, 0x01FE, 0x0BF5, 0x0100, 0x01FF + 0x1000, -1}) {
        SCOPED_TRACE(h);
        const auto handle = static_cast<std::int16_t>(h);
        EXPECT_EQ(QZTORVELARRAYINFO(lib(), handle, params().address()), -1);
        EXPECT_EQ(QZTORVELARRAYRELEASE(lib(), handle), -1);
        EXPECT_EQ(store(handle, 0, "abcd"), -1);
        window(handle, 0, 2);
        EXPECT_EQ(QZTORVELARRAYINSERT(lib(), data("abcd"), params().address()), -1);
        params().set16(0x90, 1);
        EXPECT_EQ(QZTORVELARRAYDELETE(lib(), data("abcd"), params().address()), -1);
    }
    EXPECT_EQ(fetch_i32(0x01FF, 2), 0) << "the valid array is untouched";
}

struct LayoutCase {
    std::uint16_t size;
    std::uint32_t count;
    std::uint16_t per_segment;
    std::uint32_t paragraphs;
};

class TorvelLayout : public TorvelTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TorvelLayout, InfoReportsTheLayout) {
    const LayoutCase c = GetParam();
    const std::int16_t h = dim(c.size, c.count, "T");
    ASSERT_GT(h, 0);
    params().set16(0x92, 0x1234);
    ASSERT_EQ(QZTORVELARRAYINFO(lib(), h, params().address()), 0);
    EXPECT_EQ(params().u16(0x90), c.size);
    EXPECT_EQ(params().u16(0x94), c.per_segment);
    EXPECT_EQ(static_cast<std::uint32_t>(params().i32(0xb2)), c.count);
    EXPECT_EQ(static_cast<std::uint32_t>(params().i32(0xb6)), c.paragraphs);
    EXPECT_EQ(static_cast<std::uint32_t>(params().i32(0xba)), c.paragraphs * 16);
    EXPECT_NE(params().u16(0x86), 0);
    EXPECT_EQ(params().u16(0x92), 0x1234) << "INFO writes only its own slots";

    // Elements sit at (k / E) * 64 KB + (k mod E) * size of the block.
    const FarPtr block(params().u16(0x86), 0);
    for (const std::uint32_t k : {0u, c.per_segment - 1u, std::uint32_t{c.per_segment}, c.count - 1}) {
        if (k >= c.count) continue;
        SCOPED_TRACE(k);
        std::string marker(c.size, '\0');
        marker[0] = 'M';
        marker[c.size - 1u] = 'Z';
        ASSERT_EQ(store(h, k, marker), 0);
        const std::uint32_t at = k / c.per_segment * 0x10000 + k % c.per_segment * c.size;
        EXPECT_EQ(memory().read_u8(huge_add(block, at)), static_cast<std::uint8_t>(marker[0]));
        EXPECT_EQ(memory().read_u8(huge_add(block, at + c.size - 1)), 'Z');
        EXPECT_EQ(fetch(h, k, c.size), marker);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TorvelLayout,
                         ::testing::Values(LayoutCase{32768, 3, 2, 6144},     // element 2 at 65,536
                                           LayoutCase{1, 70000, 65535, 4376},  // 65,535 opens segment 2
                                           LayoutCase{10, 100, 6553, 63},      // 1,008 bytes
                                           LayoutCase{100, 100000, 655, 152 * 4096 + 2750},
                                           LayoutCase{16, 8192, 4096, 2 * 4096}));

TEST_F(Torvel, DimFillsEveryElementWithTheTemplate) {
    const std::int16_t h = dim(100, 1400, "template!");
    ASSERT_GT(h, 0);
    std::string expected("template!");
    expected.resize(100, '\0');
    for (const std::uint32_t k : {0u, 1u, 654u, 655u, 1309u, 1310u, 1399u}) EXPECT_EQ(fetch(h, k, 100), expected) << k;
}

TEST_F(Torvel, DimFailuresLeaveTheEntryFree) {
    const std::size_t blocks = lib().blocks_in_use();
    EXPECT_EQ(dim(0, 10), -2);
    EXPECT_EQ(dim(32769, 10), -2);
    EXPECT_EQ(dim(2, 0x80000000u), -1) << "2^32 bytes do not fit in 32 bits";
    EXPECT_EQ(dim(16, 0), -1) << "an empty array is refused";
    machine().global_heap().set_budget(static_cast<std::uint32_t>(machine().global_heap().bytes_in_use() + 4096));
    EXPECT_EQ(dim(16, 1000), -1) << "no memory";
    EXPECT_EQ(lib().blocks_in_use(), blocks);
    machine().global_heap().set_budget(mem::GlobalHeap::kDefaultBudget);
    EXPECT_EQ(dim(16, 1000), 0x01FF) << "the first slot is still free";
}

TEST_F(Torvel, StoreAndFetchBounds) {
    const std::int16_t h = dim(4, 10, "tplt");
    EXPECT_EQ(fetch(h, 9, 4), "tplt");
    EXPECT_EQ(store(h, 9, "last"), 0);
    EXPECT_EQ(fetch(h, 9, 4), "last");
    EXPECT_EQ(store(h, 10, "over"), -2);
    EXPECT_EQ(store(h, 0xFFFFFFFFu, "over"), -2);
    EXPECT_EQ(fetch(h, 10, 4), "");
    EXPECT_EQ(fetch(h, 8, 4), "tplt");
}

TEST_F(Torvel, BadCallerAddressChangesNothing) {
    const std::int16_t h = dim(8, 4, "original");
    // A record running past the end of its segment faults before any copy.
    const FarPtr tail = FarPtr(host().alloc_data(2).selector(), 0xFFFC);
    EXPECT_EQ(QZTORVELARRAYSTORE(lib(), h, data(std::string(4, '\0')), tail), -1);
    EXPECT_EQ(fetch(h, 0, 8), "original");
    EXPECT_EQ(host().faults().size(), 1u);
}

// A caller may pass a record that lies in the array's own block (INFO gives
// its selector); the copy then overlaps the element it fills.
TEST_F(Torvel, RecordInsideTheArraysOwnBlock) {
    const std::int16_t h = dim(8, 4);
    for (std::uint32_t k = 0; k < 4; ++k) ASSERT_EQ(store(h, k, std::string(8, static_cast<char>('A' + k))), 0);
    ASSERT_EQ(QZTORVELARRAYINFO(lib(), h, params().address()), 0);
    const FarPtr block(params().u16(0x86), 0);
    const std::string zero(4, '\0');

    EXPECT_EQ(QZTORVELARRAYSTORE(lib(), h, data(zero), huge_add(block, 4)), 0);
    EXPECT_EQ(fetch(h, 0, 8), "AAAABBBB");
    EXPECT_EQ(QZTORVELARRAYFETCH(lib(), h, data(std::string("\x03\0\0\0", 4)), huge_add(block, 20)), 0);
    EXPECT_EQ(fetch(h, 2, 8), "CCCCDDDD");
    EXPECT_EQ(fetch(h, 3, 8), "DDDDDDDD");

    window(h, 1, 2);
    EXPECT_EQ(QZTORVELARRAYINSERT(lib(), huge_add(block, 12), params().address()), 0);
    EXPECT_EQ(fetch(h, 1, 8), "BBBBBBBB") << "the record is read after the window moved";
    EXPECT_EQ(fetch(h, 2, 8), "BBBBBBBB");
    EXPECT_EQ(host().faults().size(), 0u);
}

TEST_F(Torvel, ExitGivesBackEveryArray) {
    const std::int16_t h = dim(16, 100000);
    ASSERT_GT(h, 0);
    const std::size_t blocks_before_exit = lib().blocks_in_use();
    ASSERT_GE(blocks_before_exit, 1u);
    WEP(lib(), 0);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    EXPECT_EQ(QZTORVELARRAYINFO(lib(), h, params().address()), -1);
    EXPECT_EQ(store(h, 0, std::string(16, 'x')), -2);
}

struct WindowCase {
    const char* name;
    std::int64_t first;
    std::int64_t last;
    std::int16_t count;  // DELETE only
    std::int16_t result;
    const char* after;
};

class TorvelInsert : public TorvelTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(TorvelInsert, MovesTheWindowUp) {
    const WindowCase c = GetParam();
    const std::int16_t h = letters("ABCDEFGHIJ");
    window(h, c.first, c.last);
    EXPECT_EQ(QZTORVELARRAYINSERT(lib(), data("x"), params().address()), c.result);
    EXPECT_EQ(contents(h, 10), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TorvelInsert,
    ::testing::Values(WindowCase{"AfterWindowLost", 2, 4, 0, 0, "ABxCDEGHIJ"},
                      WindowCase{"OwnLastLostBeforeArrayEnd", 2, 8, 0, 0, "ABxCDEFGHJ"},
                      WindowCase{"SingleAtEndReplaced", 9, 9, 0, 0, "ABCDEFGHIx"},
                      WindowCase{"SingleInside", 4, 4, 0, 0, "ABCDxEGHIJ"},
                      WindowCase{"NegativeFirstAndHugeLast", -5, 0xFFFFFFFF, 0, 0, "xABCDEFGHI"},
                      WindowCase{"LastBelowFirst", 5, 4, 0, -4, "ABCDEFGHIJ"},
                      WindowCase{"FirstBeyondCount", 12, 20, 0, -4, "ABCDEFGHIJ"}),
    [](const auto& info) { return std::string(info.param.name); });

class TorvelDelete : public TorvelTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(TorvelDelete, MovesTheRestDown) {
    const WindowCase c = GetParam();
    const std::int16_t h = letters("ABCDEFGHIJ");
    window(h, c.first, c.last);
    params().set16(0x90, c.count);
    EXPECT_EQ(QZTORVELARRAYDELETE(lib(), data("?"), params().address()), c.result);
    EXPECT_EQ(contents(h, 10), c.after);
}

INSTANTIATE_TEST_SUITE_P(Windows, TorvelDelete,
                         ::testing::Values(WindowCase{"Two", 0, 4, 2, 0, "CDEDEFGHIJ"},
                                           WindowCase{"MoreThanTheWindow", 0, 4, 5, 0, "EBCDEFGHIJ"},
                                           WindowCase{"Zero", 0, 4, 0, 0, "ABCDEFGHIJ"},
                                           WindowCase{"OneElementWindow", 3, 3, 1, -4, "ABCDEFGHIJ"},
                                           WindowCase{"NegativeCount", 0, 4, -4, -4, "ABCDEFGHIJ"},
                                           WindowCase{"InsideTheArray", 3, 6, 1, 0, "ABCEFGGHIJ"},
                                           WindowCase{"LastBelowFirst", 6, 3, 1, -4, "ABCDEFGHIJ"},
                                           WindowCase{"WholeArray", 0, 0xFFFFFFFF, 32767, 0, "JBCDEFGHIJ"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves across segment boundaries, where the bytes of one segment's tail
// are not element space.
TEST_F(Torvel, InsertAndDeleteAcrossSegments) {
    const std::uint32_t count = 3 * 655 + 10;  // 100-byte elements, 655 per segment
    const std::int16_t h = dim(100, count);
    for (std::uint32_t k = 0; k < count; ++k) store_i32(h, k, static_cast<std::int32_t>(k), 100);
    window(h, 600, 1400);
    ASSERT_EQ(QZTORVELARRAYINSERT(lib(), data(std::string(100, '\xff')), params().address()), 0);
    EXPECT_EQ(fetch_i32(h, 599, 100), 599);
    EXPECT_EQ(fetch_i32(h, 600, 100), -1);
    for (const std::uint32_t k : {601u, 655u, 656u, 1310u, 1401u}) EXPECT_EQ(fetch_i32(h, k, 100), k - 1) << k;
    EXPECT_EQ(fetch_i32(h, 1402, 100), 1402);

    params().set16(0x90, 700);
    ASSERT_EQ(QZTORVELARRAYDELETE(lib(), data("?"), params().address()), 0);
    for (const std::uint32_t k : {600u, 654u, 655u, 700u}) EXPECT_EQ(fetch_i32(h, k, 100), k + 700 - 1) << k;
    EXPECT_EQ(fetch_i32(h, 1400, 100), 1399) << "the last d places keep their contents";
    EXPECT_EQ(fetch_i32(h, 1402, 100), 1402);
}

}  // namespace
}  // namespace qz::testing
