// Searching and sorting ranges of huge string arrays.
#include <algorithm>
#include <random>

#include "tests/hugestr/huge_fixture.h"

namespace qz::testing {
namespace {

struct Rule {
    std::int16_t start = 0;
    std::int16_t end = 32767;
    std::uint16_t column = 0;
    std::uint16_t length = 0;
    std::uint16_t case_rule = 0;  // 0 folds
    std::uint16_t order = 0;
    std::uint16_t key_column = 0;
    std::uint16_t stack_size = 0;
    std::uint16_t array = 0;
};

class Search : public HugeStringTest {
public:
    void set(const Rule& r) {
        rec().set16(0xaa, r.array).set16(0x90, r.start).set16(0x54, r.end).set16(0x92, r.column).set16(0xb0, r.length);
        rec().set16(0x24, r.case_rule).set16(0x96, r.order).set16(0x94, r.key_column).set32(0xba, r.stack_size);
    }
    std::int16_t search(const std::string& key, const Rule& r = {}) {
        set(r);
        return QZHUGESTRINGSEARCH(lib(), str(key), rec().address());
    }
    std::int16_t bin_search(const std::string& key, const Rule& r = {}) {
        set(r);
        return QZHUGESTRINGBINSEARCH(lib(), str(key), rec().address());
    }
    std::int16_t bin_insert(const std::string& text, const Rule& r = {}) {
        set(r);
        return QZHUGESTRINGBININSERT(lib(), str(text), rec().address());
    }
    std::int16_t bin_delete(const std::string& key, const Rule& r = {}) {
        set(r);
        return QZHUGESTRINGBINDELETE(lib(), str(key), rec().address());
    }
    std::int16_t sort(const Rule& r = {}) {
        set(r);
        const std::int16_t result = QZHUGESTRINGSORT(lib(), rec().address());
        EXPECT_EQ(lib().blocks_in_use(), entry(0).dimensioned() ? 2u : 0u) << "the sort stack is given back";
        return result;
    }
    void make(const std::vector<std::string>& texts, std::uint32_t area = 100000) {
        ASSERT_EQ(dim(0, static_cast<std::uint16_t>(texts.size()), area), 0);
        fill(0, texts);
    }
};

TEST_F(Search, SortCompareRule) {
    struct Case {
        Rule rule;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{}, {"Banana", "apple", "cherry"}, {"apple", "Banana", "cherry"}},
        {{.case_rule = 1}, {"apple", "Banana", "cherry"}, {"Banana", "apple", "cherry"}},
        {{.order = 1}, {"b", "c", "a"}, {"c", "b", "a"}},
        {{.case_rule = 1, .order = 5}, {"a", "B", "b"}, {"b", "a", "B"}},
        // empty elements come first, a two-character text compares as empty from column 3
        {{}, {"b", "", "a", ""}, {"", "", "a", "b"}},
        {{.column = 3}, {"xxc", "yya", "zzb", "qq"}, {"qq", "yya", "zzb", "xxc"}},
        // only the first two characters count: the tie keeps its order here
        {{.length = 2}, {"abz", "aaa", "abc"}, {"aaa", "abz", "abc"}},
        {{.length = 3}, {"abc", "ab"}, {"ab", "abc"}},
        // a part of range: elements outside stay
        {{.start = 1, .end = 2}, {"z", "y", "x", "a"}, {"z", "x", "y", "a"}},
        {{.start = -5, .end = 100}, {"c", "b", "a"}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        make(c.in);
        ASSERT_EQ(sort(c.rule), 0) << c.in[0];
        EXPECT_EQ(all(0), c.out) << c.in[0];
        expect_invariants(0);
    }
}

TEST_F(Search, CompareRuleThroughSearches) {
    struct Case {
        Rule rule;
        std::vector<std::string> elements;
        std::string key;
        std::int16_t found;
    };
    const Case cases[] = {
        {{}, {"x", "abc", "y"}, "ABC", 1},
        {{.case_rule = 1}, {"x", "abc", "y"}, "ABC", -1},
        {{}, {"x", "ABC", "y"}, "abc", 1},
        {{.column = 3}, {"q", "yyabc", "xxabc"}, "abc", 1},          // key from its first character
        {{.column = 3, .key_column = 1}, {"q", "yyabc"}, "zzabc", 1},  // key from column 3 too
        {{.column = 3, .key_column = 1}, {"q", "yyabc"}, "abc", -1},
        {{.length = 3}, {"q", "abcxyz"}, "abcdef", 1},
        {{.length = 3}, {"q", "ab"}, "abc", -1},
        {{.start = 2}, {"k", "x", "k", "k"}, "k", 2},
        {{.end = 1}, {"a", "b", "k"}, "k", -1},
    };
    for (const Case& c : cases) {
        make(c.elements);
        EXPECT_EQ(search(c.key, c.rule), c.found) << c.key;
        EXPECT_EQ(code(), c.found < 0 ? -12 : 0);
    }
}

TEST_F(Search, LongTextsCompareByTheirCharacters) {
    const std::string long_a(40000, 'a');
    std::string long_b = long_a;
    long_b.back() = 'b';
    make({long_b, long_a, "a"}, 200000);
    ASSERT_EQ(sort(), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"a", long_a, long_b}));
    EXPECT_EQ(search(long_b), 2);
    EXPECT_EQ(search(long_a.substr(0, 39999) + "c"), -1);
}

// The fold rule changes only the first operand: '`' and 'a' each sort
// before the other when they come first. The sorted insert shows it: both
// go in front of the other.
TEST_F(Search, FoldRuleIsAsymmetric) {
    make({"a", "z", "", ""});
    EXPECT_EQ(bin_insert("`", {.end = 1}), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"`", "a", "z", ""}));
    make({"`", "z", "", ""});
    EXPECT_EQ(bin_insert("a", {.end = 1}), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"a", "`", "z", ""}));
    // With the exact rule bytes decide: '`' (0x60) before 'a'.
    make({"`", "z", "", ""});
    EXPECT_EQ(bin_insert("a", {.end = 1, .case_rule = 1}), 1);
    expect_invariants(0);
}

TEST_F(Search, BinarySearch) {
    make({"a", "b", "b", "b", "c"});
    EXPECT_EQ(bin_search("b"), 2);
    EXPECT_EQ(bin_search("a"), 0);
    EXPECT_EQ(bin_search("c"), 4);
    EXPECT_EQ(bin_search("B"), 2) << "the fold rule applies";
    for (const char* missing : {"0", "bb", "d"}) {
        EXPECT_EQ(bin_search(missing), -1) << missing;
        EXPECT_EQ(code(), -12);
    }
    make({"e", "d", "c", "b", "a"});
    EXPECT_EQ(bin_search("b", {.order = 1}), 3);
    EXPECT_EQ(bin_search("b"), -1) << "an ascending search of a descending range stops at once";
}

// The probes are start, then end, then midpoints: among equal elements the
// first one this sequence meets is the answer.
TEST_F(Search, BinarySearchProbeOrder) {
    struct Case {
        std::vector<std::string> elements;
        Rule rule;
        std::int16_t found;
    };
    const Case cases[] = {
        {{"a", "b", "b"}, {}, 2},                      // end before any midpoint
        {{"b", "b", "c"}, {}, 0},                      // start first
        {{"a", "b", "b", "b", "b", "b", "c"}, {}, 3},  // first midpoint
        {{"a", "a", "b", "b", "c", "c", "c", "c"}, {}, 3},
        {{"b", "a", "b", "b", "c"}, {.start = 1, .end = 4}, 2},  // bisection of the range only
        {{"a", "a", "a", "b", "c"}, {.end = 3}, 3},
        // a key before element start, or after element end, ends the search
        // there, even with an equal element inside the range
        {{"c", "b", "d"}, {}, -1},
        {{"a", "b", "a"}, {}, -1},
    };
    for (const Case& c : cases) {
        make(c.elements);
        EXPECT_EQ(bin_search("b", c.rule), c.found) << ::testing::PrintToString(c.elements);
        EXPECT_EQ(bin_delete("b", c.rule), c.found);
        if (c.found < 0) {
            EXPECT_EQ(code(), -12);
            EXPECT_EQ(all(0), c.elements) << "a failed delete changes nothing";
        }
        expect_invariants(0);
    }
}

TEST_F(Search, SortedInsertAndDelete) {
    make({"a", "b", "c", "", ""});
    EXPECT_EQ(bin_insert("b", {.end = 4}), 2);
    EXPECT_EQ(rec().i16(0x90), 0) << "slot 0x90 keeps its value";
    EXPECT_EQ(all(0), (std::vector<std::string>{"a", "b", "b", "c", ""}));
    expect_invariants(0);
    // Past the last element of the array: the insert's -8.
    EXPECT_EQ(bin_insert("z", {.end = 4}), -1);
    EXPECT_EQ(code(), -8);
    EXPECT_EQ(all(0), (std::vector<std::string>{"a", "b", "b", "c", ""}));
    // Within a shorter range the top element of the array is pushed out.
    EXPECT_EQ(bin_insert("bb", {.end = 3}), 3);
    EXPECT_EQ(all(0), (std::vector<std::string>{"a", "b", "b", "bb", "c"}));
    expect_invariants(0);

    EXPECT_EQ(bin_delete("bb"), 3);
    EXPECT_EQ(all(0), (std::vector<std::string>{"a", "b", "b", "c", ""}));
    EXPECT_EQ(bin_delete("q"), -1);
    EXPECT_EQ(code(), -12);
    expect_invariants(0);
}

TEST_F(Search, SetUpFailures) {
    make({"a", "b", "c"});
    struct Case {
        Rule rule;
        std::string key;
        std::int16_t search_code;
        std::int16_t sort_result;
        std::int16_t sort_code;
    };
    const Case cases[] = {
        {{.array = 20}, "a", -21, -1, -1},
        {{.array = 65535}, "a", -21, -1, -1},
        {{.start = 1, .end = 1}, "a", -24, 0, 0},
        {{.start = 2, .end = 1}, "a", -24, -1, -4},
        {{.start = 3}, "a", -24, -1, -4},   // start past the last element
        {{}, "", -11, 0, 0},                // empty key; the sort has no key
        {{.array = 7}, "a", -24, -1, -4},   // not dimensioned: count 0
    };
    for (const Case& c : cases) {
        for (auto call : {&Search::search, &Search::bin_search, &Search::bin_insert, &Search::bin_delete}) {
            EXPECT_EQ((this->*call)(c.key, c.rule), -1);
            EXPECT_EQ(code(), c.search_code) << c.rule.array << " " << c.key;
        }
        set(c.rule);
        EXPECT_EQ(QZHUGESTRINGSORT(lib(), rec().address()), c.sort_result);
        EXPECT_EQ(code(), c.sort_code);
        EXPECT_EQ(all(0), (std::vector<std::string>{"a", "b", "c"}));
    }
}

TEST_F(Search, SortStack) {
    make(std::vector<std::string>(522, "same"), 10000);
    EXPECT_EQ(sort({.end = 520}), 0);
    EXPECT_EQ(sort(), -1);
    EXPECT_EQ(code(), -3);
    EXPECT_EQ(rec().u16(0xba), 1040);
    EXPECT_EQ(rec().u16(0xbc), 0);
    expect_invariants(0);  // partly reordered, every text still attached
    EXPECT_EQ(sort({.stack_size = 1056}), 0);
    expect_invariants(0);
    // No memory for the stack.
    for (int k = 0; k < 48; ++k) lib().alloc_block(1);
    EXPECT_EQ(QZHUGESTRINGSORT(lib(), rec().address()), -1);
    EXPECT_EQ(code(), -2);
}

TEST_F(Search, SortedElementsKeepTheirTexts) {
    std::mt19937 rng(11);
    std::vector<std::string> texts(600);
    for (auto& t : texts) {
        const std::size_t n = rng() % 12;
        for (std::size_t k = 0; k < n; ++k) t += static_cast<char>('A' + rng() % 58);
    }
    make(texts, 20000);
    ASSERT_EQ(store(0, 5, ""), 0);
    ASSERT_EQ(store(0, 9, "late"), 0);  // holes and out-of-order chunks
    texts[5] = "";
    texts[9] = "late";
    ASSERT_EQ(sort({.case_rule = 1}), 0);
    expect_invariants(0);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(all(0), texts);
    // The owners stay right through a later delete, insert and compaction.
    ASSERT_EQ(remove(0, 0), 0);
    ASSERT_EQ(insert(0, 3, "mid"), 0);
    ASSERT_EQ(info(0), 0);
    expect_invariants(0);
}

}  // namespace
}  // namespace qz::testing
