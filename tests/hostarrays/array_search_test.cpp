// QZARRAYSEARCHVB, QZSEARCHSORTEDARRAYVB and QZSEARCHUNSORTEDARRAYVB over
// arrays laid out in the caller's memory.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

class SearchTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        record_ = record();
    }
    Record& rec() { return *record_; }
    std::int16_t ecode() { return lib().error_code(); }

    template <typename T>
    FarPtr array_of(const std::vector<T>& values) {
        const FarPtr at = host().alloc_data(static_cast<std::uint16_t>(values.size() * sizeof(T)));
        memory().write(at, {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)});
        return at;
    }

    std::optional<Record> record_;
};

// --- QZARRAYSEARCHVB ---

struct ValueSearch {
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::uint16_t element_size = 0;
    std::uint16_t key_start = 0;
    std::uint16_t compare_length = 0;
    std::int16_t case_rule = 0;
};

class ArraySearch : public SearchTest {
protected:
    std::int16_t search(FarPtr value, FarPtr first_element, const ValueSearch& s) {
        rec().set16(0x90, s.first).set16(0x54, s.last).set16(0x94, s.element_size).set16(0x92, s.key_start);
        rec().set16(0xb0, s.compare_length).set16(0x24, s.case_rule);
        const auto before = rec().bytes();
        lib().set_error_code(77);
        const std::int16_t result = QZARRAYSEARCHVB(lib(), value, first_element, rec().address());
        EXPECT_EQ(rec().bytes(), before) << "the record is only read";
        EXPECT_EQ(ecode(), result == -1 ? -1 : 0) << "cleared, -1 when nothing is found";
        return result;
    }
};

TEST_F(ArraySearch, IntegerArrayGivesTheFirstOccurrence) {
    const FarPtr a = array_of<std::int16_t>({4, 9, -3, 9, 9});
    const FarPtr nine = array_of<std::int16_t>({9});
    EXPECT_EQ(search(nine, a, {.first = 0, .last = 4, .element_size = 2}), 1);
    // Indices are the caller's: the element passed is index `first`.
    EXPECT_EQ(search(nine, a, {.first = 10, .last = 14, .element_size = 2}), 11);
    EXPECT_EQ(search(array_of<std::int16_t>({-3}), a, {.first = -1, .last = 3, .element_size = 2}), 1);
    EXPECT_EQ(search(array_of<std::int16_t>({5}), a, {.first = 0, .last = 4, .element_size = 2}), -1);
    // The range ends at `last`.
    EXPECT_EQ(search(array_of<std::int16_t>({-3}), a, {.first = 0, .last = 1, .element_size = 2}), -1);
}

TEST_F(ArraySearch, RangeRunningBackwardsFindsNothing) {
    const FarPtr a = array_of<std::int16_t>({9, 9});
    EXPECT_EQ(search(array_of<std::int16_t>({9}), a, {.first = 1, .last = 0, .element_size = 2}), -1);
    // A backwards range over the whole 16-bit span is empty, not huge.
    EXPECT_EQ(search(array_of<std::int16_t>({9}), a, {.first = 32767, .last = -32768, .element_size = 2}), -1);
}

TEST_F(ArraySearch, RangeCrossingZeroExaminesEveryIndex) {
    const FarPtr a = array_of<std::int32_t>({1, 2, 3, 4});
    EXPECT_EQ(search(array_of<std::int32_t>({4}), a, {.first = -2, .last = 1, .element_size = 4}), 1);
    EXPECT_EQ(search(array_of<std::int32_t>({3}), a, {.first = -2, .last = 1, .element_size = 4}), 0);
}

TEST_F(ArraySearch, CaseRuleAndTheWholeElementFastScan) {
    const FarPtr bytes = data("xYz");
    struct Case {
        const char* value;
        std::uint16_t element_size;
        std::uint16_t key_start;
        std::int16_t case_rule;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"y", 1, 0, 1, -1},  // single bytes from the start compare exactly, whatever the rule
        {"Y", 1, 0, 1, 1},
        {"y", 1, 1, 1, 1},   // with a start position the rule applies
        {"y", 1, 1, 0, -1},
        {"xy", 2, 0, 1, -1},  // words from the start too
        {"XYZ", 3, 1, 1, 0},
        {"XYZ", 3, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " size " + std::to_string(c.element_size));
        const std::int16_t last = static_cast<std::int16_t>(3 / c.element_size - 1);
        EXPECT_EQ(search(data(c.value), bytes,
                         {.first = 0, .last = last, .element_size = c.element_size, .key_start = c.key_start,
                          .case_rule = c.case_rule}),
                  c.expected);
    }
}

TEST_F(ArraySearch, RecordsCompareTheirWindowWithTheValuesSameWindow) {
    // 10-byte records; start position 3, length 4: bytes 3 to 6 of each.
    const FarPtr records = data("aaXKEYbbbb" "ccKEYXdddd" "zzKEYXqqqq");
    const FarPtr value = data("--KEYX----");
    EXPECT_EQ(search(value, records, {.first = 0, .last = 2, .element_size = 10, .key_start = 3, .compare_length = 4}),
              1);
    // Compare length 0 runs to the end of the element: no record matches all.
    EXPECT_EQ(search(value, records, {.first = 0, .last = 2, .element_size = 10, .key_start = 3}), -1);
    // A compare length past the element stops at its end.
    EXPECT_EQ(search(data("--KEYXqqqq"), records,
                     {.first = 0, .last = 2, .element_size = 10, .key_start = 3, .compare_length = 500}),
              2);
}

TEST_F(ArraySearch, StartAtOrPastTheElementEndMatchesNothing) {
    const FarPtr records = data("abcdabcd");
    EXPECT_EQ(search(data("abcd"), records, {.first = 0, .last = 1, .element_size = 4, .key_start = 4}), 0);
    EXPECT_EQ(search(data("abcd"), records, {.first = 0, .last = 1, .element_size = 4, .key_start = 5}), -1);
    EXPECT_EQ(search(data("abcd"), records, {.first = 0, .last = 1, .element_size = 0}), -1);
}

TEST_F(ArraySearch, RangePastTheSegmentFaultsWithoutWrapping) {
    const FarPtr block = host().alloc_huge(0x10000);
    const FarPtr near_end = block.with_offset(0xFFFC);
    memory().write_u16(near_end, 7);
    memory().write_u16(block, 7);  // where a wrapped offset would land
    lib().set_error_code(5);
    EXPECT_EQ(QZARRAYSEARCHVB(lib(), data("\x07"), near_end,
                              rec().set16(0x90, 0).set16(0x54, 3).set16(0x94, 2).address()),
              -1);
    EXPECT_EQ(host().faults().size(), 1u);
}

// --- the String searches ---

struct TextSearch {
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::uint16_t key_start = 0;
    std::int16_t case_rule = 0;  // 0 folds
    std::int16_t prefix = 0;
};

class StringSearch : public SearchTest {
protected:
    enum class Kind { sorted, unsorted };
    std::int16_t search(Kind kind, FarPtr first_element, std::string_view text, const TextSearch& s) {
        rec().set16(0x90, s.first).set16(0x92, s.last).set16(0x94, s.key_start).set16(0x24, s.case_rule);
        rec().set16(0x96, s.prefix);
        lib().set_error_code(77);
        const HostString t = str(text);
        return kind == Kind::sorted ? QZSEARCHSORTEDARRAYVB(lib(), first_element, t, rec().address())
                                    : QZSEARCHUNSORTEDARRAYVB(lib(), first_element, t, rec().address());
    }
};

TEST_F(StringSearch, FewerThanTwoElementsAreRefusedEvenWhenOneMatches) {
    const FarPtr a = host().new_string_array({"abc", "abd"});
    for (auto kind : {Kind::sorted, Kind::unsorted}) {
        EXPECT_EQ(search(kind, a, "abc", {.first = 0, .last = 0}), -1);
        EXPECT_EQ(ecode(), -3);
        EXPECT_EQ(search(kind, a, "abc", {.first = 1, .last = 0}), -1);
        EXPECT_EQ(ecode(), -3);
        EXPECT_EQ(search(kind, a, "", {.first = 0, .last = 1}), -1);
        EXPECT_EQ(ecode(), -1) << "empty text";
        EXPECT_EQ(search(kind, a, "abd", {.first = 0, .last = 1}), 1);
        EXPECT_EQ(ecode(), 0);
    }
}

TEST_F(StringSearch, FoldingTextOverTheScratchBufferIsRefused) {
    const FarPtr a = host().new_string_array({"a", "b"});
    const std::string long_text(8193, 'b');
    for (auto kind : {Kind::sorted, Kind::unsorted}) {
        EXPECT_EQ(search(kind, a, long_text, {.first = 0, .last = 1}), -1);
        EXPECT_EQ(ecode(), -4);
        // Exact comparison needs no copy: simply not found.
        EXPECT_EQ(search(kind, a, long_text, {.first = 0, .last = 1, .case_rule = 1}), -1);
        EXPECT_EQ(ecode(), -1);
        EXPECT_EQ(search(kind, a, std::string(8192, 'B'), {.first = 0, .last = 1}), -1);
        EXPECT_EQ(ecode(), -1);
    }
}

TEST_F(StringSearch, SortedFindsEveryElementAndNothingElse) {
    const std::vector<std::string> texts{"apple", "banana", "cherry", "date", "elder", "fig", "grape"};
    const FarPtr a = host().new_string_array(texts);
    for (std::size_t n = 2; n <= texts.size(); ++n) {
        const auto last = static_cast<std::int16_t>(n - 1);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(search(Kind::sorted, a, texts[k], {.first = 0, .last = last}), static_cast<std::int16_t>(k))
                << texts[k] << " in " << n;
            EXPECT_EQ(ecode(), 0);
        }
        for (const char* absent : {"aardvark", "apples", "b", "cherryx", "zebra", "dat"}) {
            EXPECT_EQ(search(Kind::sorted, a, absent, {.first = 0, .last = last}), -1) << absent << " in " << n;
            EXPECT_EQ(ecode(), -1);
        }
    }
}

TEST_F(StringSearch, SortedCaseRule) {
    const FarPtr a = host().new_string_array({"apple", "banana", "cherry"});
    EXPECT_EQ(search(Kind::sorted, a, "BANANA", {.first = 0, .last = 2, .case_rule = 0}), 1);
    EXPECT_EQ(search(Kind::sorted, a, "BANANA", {.first = 0, .last = 2, .case_rule = 1}), -1);
    EXPECT_EQ(ecode(), -1);
    // Folding is on the element side too: upper-case elements sort as lower.
    const FarPtr upper = host().new_string_array({"APPLE", "Banana", "cherry"});
    EXPECT_EQ(search(Kind::sorted, upper, "apple", {.first = 0, .last = 2}), 0);
    EXPECT_EQ(search(Kind::sorted, upper, "banana", {.first = 0, .last = 2}), 1);
}

TEST_F(StringSearch, SortedKeyStartAndShortElements) {
    // Keys from the third character; an element too short to have one is
    // smaller than any text.
    const FarPtr a = host().new_string_array({"x", "zzamber", "aabrass", "yycopper"});
    EXPECT_EQ(search(Kind::sorted, a, "brass", {.first = 0, .last = 3, .key_start = 3}), 2);
    EXPECT_EQ(search(Kind::sorted, a, "copper", {.first = 0, .last = 3, .key_start = 3}), 3);
    EXPECT_EQ(search(Kind::sorted, a, "amber", {.first = 0, .last = 3, .key_start = 3}), 1);
}

TEST_F(StringSearch, SortedNegativeRangeProbesOnlyInside) {
    // Elements -10 .. -2 of an array whose index 0 lies 10 elements on; the
    // handles just outside the range are not handles at all, so a probe
    // there would fault.
    std::vector<std::string> texts;
    for (char c = 'a'; c <= 'i'; ++c) texts.emplace_back(1, c);
    const FarPtr inside = host().new_string_array(texts);
    const FarPtr block = host().alloc_data(static_cast<std::uint16_t>(4 * (texts.size() + 2)));
    memory().write_u32(block, 0xDEADBEEF);
    for (std::size_t k = 0; k < texts.size(); ++k)
        memory().write_u32(block.plus(static_cast<std::uint16_t>(4 * (k + 1))),
                           memory().read_u32(inside.plus(static_cast<std::uint16_t>(4 * k))));
    memory().write_u32(block.plus(static_cast<std::uint16_t>(4 * (texts.size() + 1))), 0xDEADBEEF);
    const FarPtr first = block.plus(4);
    for (std::size_t k = 0; k < texts.size(); ++k)
        EXPECT_EQ(search(Kind::sorted, first, texts[k], {.first = -10, .last = -2}), static_cast<std::int16_t>(k) - 10);
    for (const char* absent : {"0", "bb", "z"}) EXPECT_EQ(search(Kind::sorted, first, absent, {.first = -10, .last = -2}), -1);
    EXPECT_TRUE(host().faults().empty());
}

TEST_F(StringSearch, UnsortedWholeKeyOrPrefix) {
    const FarPtr a = host().new_string_array({"ab", "xxabcdef", "abc", "Abcdef"});
    struct Case {
        const char* text;
        std::uint16_t key_start;
        std::int16_t case_rule;
        std::int16_t prefix;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"abc", 0, 0, 0, 2},
        {"abc", 0, 0, 1, 2},  // "ab" is shorter than the text, "abc" comes before "Abcdef"
        {"abcd", 0, 0, 1, 3},  // folded prefix of "Abcdef"
        {"abcd", 0, 1, 1, -1},
        {"abcd", 0, 0, 0, -1},
        {"abc", 3, 0, 1, 1},   // from the third character: "abcdef" of "xxabcdef"
        {"abc", 3, 0, 0, -1},
        {"", 3, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(search(Kind::unsorted, a, c.text,
                         {.first = 0, .last = 3, .key_start = c.key_start, .case_rule = c.case_rule, .prefix = c.prefix}),
                  c.expected);
        EXPECT_EQ(ecode(), c.expected == -1 ? -1 : 0);
    }
}

TEST_F(StringSearch, UnsortedSkipsElementsShorterThanTheStart) {
    const FarPtr a = host().new_string_array({"", "q", "zq"});
    EXPECT_EQ(search(Kind::unsorted, a, "q", {.first = 0, .last = 2, .key_start = 2}), 2);
    EXPECT_TRUE(host().faults().empty());
}

TEST_F(StringSearch, UnsortedReachesElementsBeyondTheFirstSegment) {
    std::vector<std::string> texts(20000, "filler");
    texts[19990] = "needle";
    const FarPtr a = host().new_string_array(texts, /*huge=*/true);
    EXPECT_EQ(search(Kind::unsorted, a, "needle", {.first = 0, .last = 19999}), 19990);
    EXPECT_EQ(search(Kind::unsorted, a, "NEEDLE", {.first = 0, .last = 19999}), 19990);
    EXPECT_TRUE(host().faults().empty());
}

}  // namespace
}  // namespace qz::testing
