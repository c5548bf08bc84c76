// QZSORTARRAYVB over arrays laid out in the caller's memory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/global_heap.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

// The key description of one call.
struct Sort {
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::int16_t element_size = 0;
    std::int16_t key_start = 0;
    std::int16_t key_type = 0;
    std::int16_t key_length = 0;
    std::int16_t order = 0;
    std::int16_t case_rule = 0;
    std::uint16_t stack_size = 0;
};

class ArraySort : public LibraryTest {
protected:
    std::int16_t sort(FarPtr first_element, const Sort& s) {
        rec().set16(0x90, s.first).set16(0x54, s.last).set16(0x78, s.element_size).set16(0x92, s.key_start);
        rec().set16(0x94, s.key_type).set16(0xb0, s.key_length).set16(0x96, s.order).set16(0x24, s.case_rule);
        rec().set16(0xba, s.stack_size).set16(0xbc, 0x7777);
        const std::int16_t result = QZSORTARRAYVB(lib(), first_element, rec().address());
        EXPECT_EQ(lib().blocks_in_use(), 0u) << "the sort stack is given back on every path";
        return result;
    }

    template <typename T>
    FarPtr array_of(const std::vector<T>& values) {
        const FarPtr at = host().alloc_data(static_cast<std::uint16_t>(values.size() * sizeof(T)));
        memory().write(at, {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)});
        return at;
    }
    template <typename T>
    std::vector<T> read_array(FarPtr at, std::size_t count) {
        std::vector<T> values(count);
        memory().read(at, {reinterpret_cast<std::uint8_t*>(values.data()), count * sizeof(T)});
        return values;
    }
    // Fixed-length elements given as equal-length texts laid end to end.
    FarPtr fixed_strings(const std::vector<std::string>& texts) {
        std::string all;
        for (const auto& t : texts) all += t;
        return data(all);
    }
    std::vector<std::string> read_fixed(FarPtr at, std::size_t count, std::size_t size) {
        std::vector<std::string> out;
        auto bytes = memory().span(at, static_cast<std::uint32_t>(count * size));
        for (std::size_t k = 0; k < count; ++k)
            out.emplace_back(reinterpret_cast<const char*>(bytes.data() + k * size), size);
        return out;
    }

    Record& rec() { return *record_; }
    void SetUp() override {
        LibraryTest::SetUp();
        record_ = record();
    }

private:
    std::optional<Record> record_;
};

TEST_F(ArraySort, IntegerKeysOfEveryWidth) {
    const std::vector<std::int16_t> i16{5, -3, 32767, -32768, 0, 7};
    FarPtr a = array_of(i16);
    ASSERT_EQ(sort(a, {.first = 0, .last = 5, .element_size = 2}), 0);
    EXPECT_EQ(read_array<std::int16_t>(a, 6), (std::vector<std::int16_t>{-32768, -3, 0, 5, 7, 32767}));

    const std::vector<std::int32_t> i32{100000, -1, 70000, -200000};
    a = array_of(i32);
    ASSERT_EQ(sort(a, {.first = 10, .last = 13, .element_size = 4, .order = 1}), 0);
    EXPECT_EQ(read_array<std::int32_t>(a, 4), (std::vector<std::int32_t>{100000, 70000, -1, -200000}));

    const std::vector<std::int64_t> currency{50000, -10000, 1LL << 40, 0};
    a = array_of(currency);
    ASSERT_EQ(sort(a, {.first = -2, .last = 1, .element_size = 8, .key_type = 3}), 0);
    EXPECT_EQ(read_array<std::int64_t>(a, 4), (std::vector<std::int64_t>{-10000, 0, 50000, 1LL << 40}));
}

TEST_F(ArraySort, FloatingKeysOrderBySignAndMagnitude) {
    FarPtr a = array_of(std::vector<float>{-1.5f, -2.0f, 0.5f});
    ASSERT_EQ(sort(a, {.last = 2, .element_size = 4, .key_type = 1}), 0);
    EXPECT_EQ(read_array<float>(a, 3), (std::vector<float>{-2.0f, -1.5f, 0.5f}));
    a = array_of(std::vector<float>{-1.5f, -2.0f, 0.5f});
    ASSERT_EQ(sort(a, {.last = 2, .element_size = 4, .key_type = 1, .order = 1}), 0);
    EXPECT_EQ(read_array<float>(a, 3), (std::vector<float>{0.5f, -1.5f, -2.0f}));

    // -0 sorts before +0; doubles with mixed signs.
    a = array_of(std::vector<double>{0.0, -0.0, 3.25, -1e300, -0.5, 1e-300});
    ASSERT_EQ(sort(a, {.last = 5, .element_size = 8, .key_type = 1}), 0);
    const auto d = read_array<double>(a, 6);
    EXPECT_EQ(d[0], -1e300);
    EXPECT_EQ(d[1], -0.5);
    EXPECT_TRUE(std::signbit(d[2]) && d[2] == 0.0);
    EXPECT_TRUE(!std::signbit(d[3]) && d[3] == 0.0);
    EXPECT_EQ(d[4], 1e-300);
    EXPECT_EQ(d[5], 3.25);
}

// A key inside a record: the whole record moves with its key.
TEST_F(ArraySort, NumericKeyInsideRecordsMovesWholeRecords) {
    // 6-byte records: a 2-byte tag, then a Long key at byte 3.
    struct [[gnu::packed]] Rec {
        char tag[2];
        std::int32_t key;
    };
    const std::vector<Rec> recs{{{'c', 'c'}, 30}, {{'a', 'a'}, -10}, {{'b', 'b'}, 20}};
    const FarPtr a = array_of(recs);
    ASSERT_EQ(sort(a, {.last = 2, .element_size = 6, .key_start = 3, .key_length = 4}), 0);
    EXPECT_EQ(read_fixed(a, 3, 6)[0].substr(0, 2), "aa");
    EXPECT_EQ(read_fixed(a, 3, 6)[1].substr(0, 2), "bb");
    EXPECT_EQ(read_fixed(a, 3, 6)[2].substr(0, 2), "cc");
}

TEST_F(ArraySort, KeyDescriptionsWithoutComparisonLeaveTheArrayUntouched) {
    const Sort cases[] = {
        {.last = 3, .element_size = 8, .key_type = 0, .key_length = 6},
        {.last = 3, .element_size = 8, .key_type = 0, .key_length = 3},
        {.last = 3, .element_size = 8, .key_type = 0, .key_length = 5},
        {.last = 3, .element_size = 8, .key_type = 0, .key_length = 7},
        {.last = 3, .element_size = 8, .key_type = 1, .key_length = 2},
        {.last = 3, .element_size = 8, .key_type = 1, .key_length = 6},
        {.last = 3, .element_size = 6, .key_type = 0},                      // default size 6
        {.last = 3, .element_size = 0, .key_type = 0},                      // nothing to compare
        {.last = 3, .element_size = 8, .key_start = 9, .key_type = 2},     // starts beyond the element
        {.last = 3, .element_size = 8, .key_start = 9, .key_type = 2, .key_length = 1},
        // keys that would run past the element
        {.last = 3, .element_size = 8, .key_start = 6, .key_type = 0, .key_length = 4},
        {.last = 3, .element_size = 8, .key_start = 2, .key_type = 0},     // default size 8 at byte 1
        {.last = 3, .element_size = 8, .key_start = 5, .key_type = 2, .key_length = 5},
        {.last = 3, .element_size = 8, .key_start = 6, .key_length = -1},  // String member past the end
        {.last = 3, .element_size = -1, .key_length = -2},                 // negative character count
    };
    const std::vector<std::string> texts{"dddddddd", "cccccccc", "bbbbbbbb", "aaaaaaaa"};
    for (const Sort& s : cases) {
        const FarPtr a = fixed_strings(texts);
        EXPECT_EQ(sort(a, s), -1) << s.key_type << "/" << s.key_length << "/" << s.key_start;
        EXPECT_EQ(read_fixed(a, 4, 8), texts);
    }
    EXPECT_EQ(lib().error_code(), 0);
}

TEST_F(ArraySort, RangeChecks) {
    const FarPtr a = array_of(std::vector<std::int16_t>{2, 1});
    // One element: done without taking memory (no block is free to take).
    machine().global_heap().set_budget(0);
    EXPECT_EQ(sort(a, {.first = 4, .last = 4, .element_size = 2}), 0);
    EXPECT_EQ(sort(a, {.first = 4, .last = 3, .element_size = 2}), -4);
    // A range running backwards over the whole 16-bit span is empty, not huge.
    EXPECT_EQ(sort(a, {.first = 30000, .last = -30000, .element_size = 2}), -4);
    EXPECT_EQ(sort(a, {.first = 0, .last = 1, .element_size = 2}), -2);
    EXPECT_EQ(read_array<std::int16_t>(a, 2), (std::vector<std::int16_t>{2, 1}));
    machine().global_heap().set_budget(mem::GlobalHeap::kDefaultBudget);
    EXPECT_EQ(sort(a, {.first = 0, .last = 1, .element_size = 2}), 0);
    EXPECT_EQ(read_array<std::int16_t>(a, 2), (std::vector<std::int16_t>{1, 2}));
}

// Every 16-bit index at once: 65,536 one-byte elements fill the segment.
TEST_F(ArraySort, WholeSixteenBitIndexRange) {
    const FarPtr block = host().alloc_huge(0x10000);
    auto bytes = memory().span(block, 0x10000);
    std::uint32_t x = 1;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    ASSERT_EQ(sort(block, {.first = -32768, .last = 32767, .element_size = 1, .key_type = 2}), 0);
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
}

TEST_F(ArraySort, RangeOutsideTheSegmentFaultsBeforeMoving) {
    const FarPtr block = host().alloc_huge(0x10000);
    const FarPtr near_end = block.with_offset(0xFFF8);
    memory().write_u32(near_end, 9);
    memory().write_u32(near_end.plus(4), 1);
    // Four Longs from 0xFFF8 would run past the 64 KB segment.
    EXPECT_EQ(sort(near_end, {.last = 3, .element_size = 4}), -1);
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(memory().read_u32(near_end), 9u);
    EXPECT_EQ(memory().read_u32(block), 0u);
    // Two fit exactly.
    EXPECT_EQ(sort(near_end, {.last = 1, .element_size = 4}), 0);
    EXPECT_EQ(memory().read_u32(near_end), 1u);
}

TEST_F(ArraySort, ByteStringKeys) {
    struct Case {
        Sort sort;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        // start 3, default length: bytes 3 to 8
        {{.last = 2, .element_size = 8, .key_start = 3, .key_type = 2},
         {"zzcccccc", "aabbbbbb", "yyaaaaaa"},
         {"yyaaaaaa", "aabbbbbb", "zzcccccc"}},
        // start 8: the last byte alone
        {{.last = 2, .element_size = 8, .key_start = 8, .key_type = 2},
         {"a......3", "b......1", "c......2"},
         {"b......1", "c......2", "a......3"}},
        // explicit length 2 from byte 1: the bytes after the key do not take part
        {{.last = 2, .element_size = 4, .key_start = 1, .key_type = 2, .key_length = 2},
         {"cb11", "ab99", "bb55"},
         {"ab99", "bb55", "cb11"}},
        // case rule set folds A-Z: 'apple' before 'Banana'; '_x' before 'ax'
        {{.last = 1, .element_size = 6, .key_type = 2, .case_rule = 1}, {"Banana", "apple "}, {"apple ", "Banana"}},
        {{.last = 1, .element_size = 2, .key_type = 2, .case_rule = 1}, {"ax", "_x"}, {"_x", "ax"}},
        // exact: 'Banana' before 'apple'; '_x' after 'Ax'
        {{.last = 1, .element_size = 6, .key_type = 2}, {"apple ", "Banana"}, {"Banana", "apple "}},
        {{.last = 1, .element_size = 2, .key_type = 2}, {"_x", "Ax"}, {"Ax", "_x"}},
        // descending, unsigned bytes
        {{.last = 2, .element_size = 1, .key_type = 2, .order = 1}, {"a", "\xe9", "Z"}, {"\xe9", "a", "Z"}},
    };
    for (const Case& c : cases) {
        const FarPtr a = fixed_strings(c.in);
        ASSERT_EQ(sort(a, c.sort), 0) << c.in[0];
        EXPECT_EQ(read_fixed(a, c.in.size(), static_cast<std::size_t>(c.sort.element_size)), c.out) << c.in[0];
    }
}

// The stack holds one entry per pending right part: n equal keys need n - 1.
TEST_F(ArraySort, EqualKeysAndTheStackSize) {
    const FarPtr a = array_of(std::vector<std::int32_t>(522, 4));
    EXPECT_EQ(sort(a, {.last = 520, .element_size = 4}), 0);
    EXPECT_EQ(rec().i32(0xba), 0x7777'0000) << "untouched on success";

    EXPECT_EQ(sort(a, {.last = 521, .element_size = 4}), -3);
    EXPECT_EQ(rec().u16(0xba), 1040);
    EXPECT_EQ(rec().u16(0xbc), 0);

    EXPECT_EQ(sort(a, {.last = 521, .element_size = 4, .stack_size = 1056}), 0);
    // Low four bits are dropped: 1071 counts as 1056.
    EXPECT_EQ(sort(a, {.last = 521, .element_size = 4, .stack_size = 1071}), 0);
    // A small explicit size is used as given.
    EXPECT_EQ(sort(a, {.last = 521, .element_size = 4, .stack_size = 32}), -3);
    EXPECT_EQ(rec().u16(0xba), 32);
}

TEST_F(ArraySort, StringArrays) {
    struct Case {
        Sort sort;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{.last = 3, .element_size = -1}, {"pear", "apple", "fig", "apples"}, {"apple", "apples", "fig", "pear"}},
        {{.last = 2, .element_size = -1, .order = 1}, {"b", "c", "a"}, {"c", "b", "a"}},
        // from the second character, two characters: 'xab' and 'yab' tie and stay
        {{.last = 1, .element_size = -1, .key_start = 2, .key_length = 2}, {"yab", "xab"}, {"yab", "xab"}},
        {{.last = 2, .element_size = -1, .key_start = 2}, {"zc", "ya", "xb"}, {"ya", "xb", "zc"}},
        {{.last = 1, .element_size = -1, .case_rule = 1}, {"Banana", "apple"}, {"apple", "Banana"}},
        {{.last = 1, .element_size = -1}, {"apple", "Banana"}, {"Banana", "apple"}},
    };
    for (const Case& c : cases) {
        const FarPtr a = host().new_string_array(c.in);
        ASSERT_EQ(sort(a, c.sort), 0) << c.in[0];
        EXPECT_EQ(host().string_array(a, c.in.size()), c.out) << c.in[0];
    }
}

TEST_F(ArraySort, StringArraysWithStringsTooShortForTheKey) {
    struct Case {
        Sort sort;
        std::vector<std::string> in;
    };
    const Case cases[] = {
        {{.last = 2, .element_size = -1}, {"b", "", "a"}},
        {{.last = 2, .element_size = -1, .key_start = 1}, {"b", "a", ""}},
        {{.last = 1, .element_size = -1, .key_start = 2, .key_length = 3}, {"xab", "yab"}},
        {{.last = 1, .element_size = -1, .key_start = 3}, {"abc", "ab"}},
    };
    for (const Case& c : cases) {
        const FarPtr a = host().new_string_array(c.in);
        EXPECT_EQ(sort(a, c.sort), -1) << c.in[0];
        // Whatever was exchanged, every text is still in the array.
        auto after = host().string_array(a, c.in.size());
        auto before = c.in;
        std::sort(after.begin(), after.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(after, before);
    }
}

TEST_F(ArraySort, StringMemberKeys) {
    // 6-byte records: a 2-byte tag and, at byte 3, a String member's handle.
    const std::vector<std::pair<std::string, std::string>> rows{{"c1", "pear"}, {"a1", "apple"}, {"b1", "fig"}};
    const FarPtr a = host().alloc_data(18);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const FarPtr r = a.plus(static_cast<std::uint16_t>(k * 6));
        memory().write(r, {reinterpret_cast<const std::uint8_t*>(rows[k].first.data()), 2});
        memory().write_u32(r.plus(2), str(rows[k].second).value);
    }
    ASSERT_EQ(sort(a, {.last = 2, .element_size = 6, .key_start = 3, .key_length = -1}), 0);
    const auto out = read_fixed(a, 3, 6);
    EXPECT_EQ(out[0].substr(0, 2), "a1");
    EXPECT_EQ(out[1].substr(0, 2), "b1");
    EXPECT_EQ(out[2].substr(0, 2), "c1");
    EXPECT_EQ(text(HostString{memory().read_u32(a.plus(2))}), "apple");

    // An empty member fails the sort.
    memory().write_u32(a.plus(2), str("").value);
    EXPECT_EQ(sort(a, {.last = 2, .element_size = 6, .key_start = 3, .key_length = -1}), -1);
}

TEST_F(ArraySort, LeavesTheErrorCodeAlone) {
    lib().set_error_code(77);
    const FarPtr a = array_of(std::vector<std::int16_t>{2, 1});
    EXPECT_EQ(sort(a, {.last = 1, .element_size = 2}), 0);
    EXPECT_EQ(sort(a, {.last = 1, .element_size = 2, .key_length = 3}), -1);
    EXPECT_EQ(lib().error_code(), 77);
}

}  // namespace
}  // namespace qz::testing
