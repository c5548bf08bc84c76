#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>

#include "tests/torvel/torvel_fixture.h"
#include "hostarrays/record_keys.h"
#include "torvel/comb_sort.h"

namespace qz::testing {
namespace {

template <typename T>
std::string bytes_of(T v, std::size_t size) {
    std::string b(size, '\0');
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

class TorvelSort : public TorvelTest {
protected:
    std::int16_t array_of(const std::vector<std::string>& records) {
        const auto size = static_cast<std::uint16_t>(records.front().size());
        const std::int16_t h = dim(size, static_cast<std::uint32_t>(records.size()));
        for (std::size_t k = 0; k < records.size(); ++k) store(h, static_cast<std::uint32_t>(k), records[k]);
        return h;
    }
    std::vector<std::string> records_of(std::int16_t h, std::uint32_t count, std::uint16_t size) {
        std::vector<std::string> out;
        for (std::uint32_t k = 0; k < count; ++k) out.push_back(fetch(h, k, size));
        return out;
    }
    std::int16_t sort() { return QZTORVELARRAYSORT(lib(), params().address()); }
    std::int32_t search(std::string_view key_record) {
        return QZTORVELARRAYSEARCH(lib(), data(key_record), params().address());
    }
    // Takes every free slot of the global block table, so a sort gets no stack.
    void exhaust_block_table() {
        while (lib().alloc_block(1)) {
        }
    }
};

struct KeyCase {
    const char* name;
    std::vector<std::string> records;
    std::int16_t type;
    std::uint16_t start;
    std::uint16_t length;
    std::int16_t case_rule;
    std::int16_t order;
    std::vector<int> sorted;  // original positions, in sorted order
};

class TorvelKeys : public TorvelSort, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TorvelKeys, SortsByTheKey) {
    const KeyCase c = GetParam();
    QZECODESET(lib(), 55);
    const std::int16_t h = array_of(c.records);
    window(h, 0, -1);
    key(c.type, c.start, c.length, c.case_rule, c.order);
    ASSERT_EQ(sort(), 0);
    const auto size = static_cast<std::uint16_t>(c.records.front().size());
    std::vector<std::string> expected;
    for (const int k : c.sorted) expected.push_back(c.records[static_cast<std::size_t>(k)]);
    EXPECT_EQ(records_of(h, static_cast<std::uint32_t>(c.records.size()), size), expected);
    EXPECT_EQ(lib().error_code(), 55);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TorvelKeys,
    ::testing::Values(
        KeyCase{"Integer16", {bytes_of<std::int16_t>(5, 4), bytes_of<std::int16_t>(-3, 4), bytes_of<std::int16_t>(7, 4)},
                0, 1, 2, 0, 0, {1, 0, 2}},
        KeyCase{"Integer16Descending",
                {bytes_of<std::int16_t>(5, 4), bytes_of<std::int16_t>(-3, 4), bytes_of<std::int16_t>(7, 4)},
                0, 1, 2, 0, 1, {2, 0, 1}},
        KeyCase{"Integer32Default", {bytes_of(100000, 4), bytes_of(-100000, 4), bytes_of(0, 4)}, 3, 0, 0, 0, 0,
                {1, 2, 0}},
        KeyCase{"Integer64",
                {bytes_of<std::int64_t>(1LL << 40, 8), bytes_of<std::int64_t>(-1, 8), bytes_of<std::int64_t>(1LL << 33, 8)},
                0, 1, 8, 0, 0, {1, 2, 0}},
        KeyCase{"Single", {bytes_of(-1.5f, 4), bytes_of(-2.0f, 4), bytes_of(0.5f, 4)}, 1, 1, 0, 0, 0, {1, 0, 2}},
        KeyCase{"SingleSignedZeros", {bytes_of(0.0f, 4), bytes_of(-0.0f, 4), bytes_of(-1.0f, 4)}, 1, 1, 4, 0, 0,
                {2, 1, 0}},
        KeyCase{"DoubleDescending", {bytes_of(3.25, 8), bytes_of(-7.5, 8), bytes_of(-0.125, 8)}, 1, 1, 0, 0, 1,
                {0, 2, 1}},
        KeyCase{"TextFolded", {"Cherry", "banana", "APPLE!"}, 2, 1, 5, 0, 0, {2, 1, 0}},
        KeyCase{"TextExact", {"Cherry", "banana", "APPLE!"}, 2, 1, 5, 1, 0, {2, 0, 1}},
        KeyCase{"TextFromStartToEnd", {"1:banana", "2:apple.", "3:cherry"}, 2, 3, 0, 1, 0, {1, 0, 2}},
        KeyCase{"KeyInsideLongerRecord", {std::string("xx\x03\0yy", 6), std::string("xx\x01\0yy", 6), std::string("xx\x02\0yy", 6)}, 0, 3, 2, 0, 0, {1, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::int16_t type;
    std::uint16_t start;
    std::uint16_t length;
};

class TorvelRefusedKeys : public TorvelSort, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TorvelRefusedKeys, NothingIsSortedOrSearched) {
    const RefusedCase c = GetParam();
    const std::vector<std::string> records{"hgfedcba", "87654321", "HGFEDCBA"};
    const std::int16_t h = array_of(records);
    window(h, 0, 2);
    key(c.type, c.start, c.length);
    EXPECT_EQ(sort(), -1);
    EXPECT_EQ(search("87654321"), -1);
    EXPECT_EQ(records_of(h, 3, 8), records);
}

INSTANTIATE_TEST_SUITE_P(Keys, TorvelRefusedKeys,
                         ::testing::Values(RefusedCase{"Integer6", 0, 1, 6}, RefusedCase{"Integer3", 0, 1, 3},
                                           RefusedCase{"Integer5", 7, 1, 5}, RefusedCase{"Integer7", 0, 1, 7},
                                           RefusedCase{"Integer16Bytes", 0, 1, 16}, RefusedCase{"Floating2", 1, 1, 2},
                                           RefusedCase{"TextStartPastRecord", 2, 9, 0},
                                           RefusedCase{"TextExplicitStartPastRecord", 2, 9, 1},
                                           RefusedCase{"TextRunsOutOfRecord", 2, 5, 6},
                                           RefusedCase{"LongRunsOutOfRecord", 0, 7, 4},
                                           RefusedCase{"DoubleRunsOutOfRecord", 1, 2, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TorvelSort, SetUpOrderOfFailures) {
    const std::int16_t h = array_of({"aaaaaaaa", "bbbbbbbb", "cccccccc"});
    key(0, 1, 6);
    window(h, 2, 1);
    EXPECT_EQ(sort(), -1) << "the key kind is judged before the window";
    window(0x01FE, 2, 1);
    EXPECT_EQ(sort(), -1);
    // A text key starting past the record fails only where a comparison
    // would be made: after the window, and never for a single element.
    key(2, 9, 1);
    window(h, 2, 1);
    EXPECT_EQ(sort(), -4);
    EXPECT_EQ(search("aaaaaaaa"), -4);
    window(h, 1, 1);
    EXPECT_EQ(sort(), 0);
    EXPECT_EQ(search("bbbbbbbb"), -2);
    // A key that starts inside the record but runs out of it is refused with
    // the kinds that have no comparison: before the window is looked at.
    for (const auto& [type, start, length] : {std::tuple{0, 7, 4}, std::tuple{1, 2, 8}, std::tuple{2, 5, 6}}) {
        SCOPED_TRACE(start);
        key(static_cast<std::int16_t>(type), static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(length));
        window(h, 2, 1);
        EXPECT_EQ(sort(), -1);
        EXPECT_EQ(search("aaaaaaaa"), -1);
        window(h, 1, 1);
        EXPECT_EQ(sort(), -1);
        EXPECT_EQ(search("bbbbbbbb"), -1);
    }
}

// Each pass shrinks the gap to 16/21 of the last; 9 and 10 become 11 and
// the gap never drops to 0.
TEST(TorvelCombSort, GapSequence) {
    std::vector<std::size_t> gaps;
    for (std::size_t gap = 100; gap != 1;) gaps.push_back(gap = sort::next_comb_gap(gap));
    EXPECT_EQ(gaps, (std::vector<std::size_t>{76, 57, 43, 32, 24, 18, 13, 11, 8, 6, 4, 3, 2, 1}));
    EXPECT_EQ(sort::next_comb_gap(14), 11u);
    EXPECT_EQ(sort::next_comb_gap(12), 11u);
    EXPECT_EQ(sort::next_comb_gap(1), 1u);
    EXPECT_EQ(sort::next_comb_gap(1000000), 761904u);
}

// The comb sort as it first was, the reference for its permutation: passes
// of gap 1 until one exchanges nothing.
template <typename Compare, typename Exchange>
void reference_comb_sort(std::size_t count, Compare&& compare, Exchange&& exchange) {
    if (count < 2) return;
    std::size_t gap = count;
    for (;;) {
        gap = sort::next_comb_gap(gap);
        bool exchanged = false;
        for (std::size_t i = 0; i + gap < count; ++i) {
            if (compare(i, i + gap) == sort::Order::after) {
                exchange(i, i + gap);
                exchanged = true;
            }
        }
        if (gap == 1 && !exchanged) return;
    }
}

// Records of `size` bytes: a one-byte key of `distinct` values (so many
// records share a key) and the record's first position in the rest.
std::vector<std::uint8_t> tagged_records(std::size_t size, std::size_t count, unsigned distinct, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(size * count);
    for (std::size_t k = 0; k < count; ++k) {
        std::uint8_t* record = bytes.data() + k * size;
        record[0] = static_cast<std::uint8_t>(rng() % distinct);
        for (std::size_t b = 1; b < size; ++b) record[b] = static_cast<std::uint8_t>(k >> (8 * ((b - 1) % 4)));
    }
    return bytes;
}

// The finish at gap 1 leaves the very permutation the passes of gap 1 left,
// for every record size the comb sort moves as words and for the one that
// goes through positions, ascending and descending, on many equal keys.
TEST(TorvelCombSort, SamePermutationAsThePassesOfGapOne) {
    struct Case {
        std::size_t size, count;
        unsigned distinct;
    };
    const Case cases[] = {{2, 256, 3}, {4, 5000, 2},  {8, 20000, 5},   {8, 3000, 1}, {16, 10000, 4},
                          {24, 4000, 16}, {32, 3000, 7}, {6, 5000, 3}, {8, 1000, 256}, {16, 2, 2}};
    for (const Case& c : cases) {
        for (const bool descending : {false, true}) {
            for (std::uint32_t seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(::testing::Message() << c.size << " x " << c.count << ", " << c.distinct << " keys"
                                                  << (descending ? ", descending" : "") << ", seed " << seed);
                const auto input = tagged_records(c.size, c.count, c.distinct, seed);
                auto expected = input;
                const sort::RecordRange expected_range{expected.data(), c.size};
                const auto compare = [&](const sort::RecordRange& r) {
                    return [&, r](std::size_t a, std::size_t b) {
                        const sort::Order order = sort::order_of(*r.at(a), *r.at(b));
                        return descending ? sort::reversed(order) : order;
                    };
                };
                reference_comb_sort(c.count, compare(expected_range), sort::RecordExchange{expected_range});

                auto by_positions = input;
                const sort::RecordRange positions_range{by_positions.data(), c.size};
                sort::comb_sort(c.count, compare(positions_range), sort::RecordExchange{positions_range});
                EXPECT_EQ(by_positions, expected) << "comb_sort";

                auto as_words = input;
                const auto after = [descending](const std::uint8_t* a, const std::uint8_t* b) {
                    return descending ? *a < *b : *a > *b;
                };
                const auto words = [&](auto size) {
                    sort::comb_sort_records<decltype(size)::value>(as_words.data(), c.count, after);
                };
                switch (c.size) {
                    case 2: words(std::integral_constant<std::size_t, 2>{}); break;
                    case 4: words(std::integral_constant<std::size_t, 4>{}); break;
                    case 8: words(std::integral_constant<std::size_t, 8>{}); break;
                    case 16: words(std::integral_constant<std::size_t, 16>{}); break;
                    case 24: words(std::integral_constant<std::size_t, 24>{}); break;
                    case 32: words(std::integral_constant<std::size_t, 32>{}); break;
                    default: continue;
                }
                EXPECT_EQ(as_words, expected) << "comb_sort_records";
            }
        }
    }
}

// Shuffled keys with a payload, so that sorting is checked to be a
// permutation of the window.
std::vector<std::pair<std::int16_t, std::uint32_t>> keyed(std::uint32_t count, int distinct, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<std::int16_t, std::uint32_t>> v;
    for (std::uint32_t k = 0; k < count; ++k)
        v.emplace_back(static_cast<std::int16_t>(static_cast<int>(rng() % static_cast<unsigned>(distinct)) - distinct / 2),
                       k);
    return v;
}

class TorvelBulk : public TorvelSort {
protected:
    // Records of `size` bytes: a 16-bit key at byte 0, a 32-bit payload at 2.
    std::int16_t bulk(std::uint16_t size, const std::vector<std::pair<std::int16_t, std::uint32_t>>& v) {
        const std::int16_t h = dim(size, static_cast<std::uint32_t>(v.size()));
        std::string rec(size, '\0');
        for (std::size_t k = 0; k < v.size(); ++k) {
            std::memcpy(rec.data(), &v[k].first, 2);
            std::memcpy(rec.data() + 2, &v[k].second, 4);
            store(h, static_cast<std::uint32_t>(k), rec);
        }
        return h;
    }
    std::vector<std::pair<std::int16_t, std::uint32_t>> read(std::int16_t h, std::uint32_t count, std::uint16_t size) {
        std::vector<std::pair<std::int16_t, std::uint32_t>> v;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::string rec = fetch(h, k, size);
            std::pair<std::int16_t, std::uint32_t> e;
            std::memcpy(&e.first, rec.data(), 2);
            std::memcpy(&e.second, rec.data() + 2, 4);
            v.push_back(e);
        }
        return v;
    }
    // The window [first, last] holds the same records, in key order; the
    // rest is as it was.
    void expect_sorted_window(const std::vector<std::pair<std::int16_t, std::uint32_t>>& before,
                              const std::vector<std::pair<std::int16_t, std::uint32_t>>& after, std::size_t first,
                              std::size_t last, bool descending = false) {
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t k = 0; k < before.size(); ++k)
            if (k < first || k > last) {
                ASSERT_EQ(after[k], before[k]) << "outside the window at " << k;
            }
        auto by_key = [&](const auto& a, const auto& b) { return descending ? b.first < a.first : a.first < b.first; };
        EXPECT_TRUE(std::is_sorted(after.begin() + static_cast<std::ptrdiff_t>(first),
                                   after.begin() + static_cast<std::ptrdiff_t>(last) + 1, by_key));
        auto in = std::vector(before.begin() + static_cast<std::ptrdiff_t>(first),
                              before.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        auto out = std::vector(after.begin() + static_cast<std::ptrdiff_t>(first),
                               after.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        std::sort(in.begin(), in.end());
        std::sort(out.begin(), out.end());
        EXPECT_EQ(in, out);
    }
};

// 600 equal keys outgrow the 520-entry stack; so do 1,500 equal keys among
// 2,000. The comb sort finishes from where the quicksort stopped.
TEST_F(TorvelBulk, EqualKeysOverflowTheStackAndStillSort) {
    for (const auto& [count, distinct] : {std::pair<std::uint32_t, int>{600, 1}, {2000, 4}}) {
        SCOPED_TRACE(count);
        auto v = keyed(count, 1, 7);
        if (distinct > 1) {
            std::mt19937 rng(3);
            for (std::size_t k = 0; k < count / 4; ++k) v[rng() % count].first = static_cast<std::int16_t>(rng() % 1000);
        }
        const std::size_t blocks = lib().blocks_in_use();
        const std::int16_t h = bulk(6, v);
        window(h, 0, count - 1);
        key(0, 1, 2);
        ASSERT_EQ(sort(), 0);
        expect_sorted_window(v, read(h, count, 6), 0, count - 1);
        EXPECT_EQ(lib().blocks_in_use(), blocks + 1) << "the stack block is given back";
        QZTORVELARRAYRELEASE(lib(), h);
    }
}

TEST_F(TorvelBulk, CombSortWithoutStackTouchesOnlyTheWindow) {
    const auto v = keyed(1000, 50000, 11);
    const std::int16_t h = bulk(6, v);
    exhaust_block_table();
    window(h, 100, 899);
    key(0, 1, 2, 1, 1);
    ASSERT_EQ(sort(), 0);
    expect_sorted_window(v, read(h, 1000, 6), 100, 899, true);
}

// Sizes over 65,536 are partitioned in full; 6-byte records leave gaps at
// every segment end.
TEST_F(TorvelBulk, WindowOf65538Elements) {
    for (const std::uint16_t size : {std::uint16_t{8}, std::uint16_t{6}}) {
        SCOPED_TRACE(size);
        const auto v = keyed(65540, 60000, size);
        const std::int16_t h = bulk(size, v);
        window(h, 1, 65538);
        key(0, 1, 2);
        ASSERT_EQ(sort(), 0);
        expect_sorted_window(v, read(h, 65540, size), 1, 65538);
        QZTORVELARRAYRELEASE(lib(), h);
    }
}

TEST_F(TorvelBulk, SearchFindsTheFirstEqualElement) {
    QZECODESET(lib(), 9);
    auto v = keyed(70000, 1, 1);  // all keys 0
    v[66000].first = v[69000].first = 1234;
    const std::int16_t h = bulk(6, v);  // 10,922 per segment: 66,000 lies in the seventh
    key(0, 1, 2, 0, 1);                 // the order slot is ignored
    const std::string wanted = bytes_of<std::int16_t>(1234, 6);
    window(h, 0, -1);
    EXPECT_EQ(search(wanted), 66000);
    window(h, 66001, -1);
    EXPECT_EQ(search(wanted), 69000);
    window(h, 0, 65999);
    EXPECT_EQ(search(wanted), -2);
    window(h, 66000, 66000);
    EXPECT_EQ(search(wanted), -2) << "a single element is never compared";
    window(h, 66000, 65999);
    EXPECT_EQ(search(wanted), -4);
    window(0x0AF5, 0, -1);
    EXPECT_EQ(search(wanted), -1);
    EXPECT_EQ(lib().error_code(), 9);
}

TEST_F(TorvelSort, SearchUnderTheCaseRule) {
    const std::int16_t h = array_of({"Banana", "apple.", "APPLE."});
    window(h, 0, 2);
    key(2, 1, 5, 0);
    EXPECT_EQ(search("APPLE?"), 1) << "folded: 'apple' equals 'APPLE'";
    key(2, 1, 5, 1);
    EXPECT_EQ(search("APPLE?"), 2);
    key(2, 2, 0, 1);
    EXPECT_EQ(search("?anana"), 0) << "default length: to the end of the record";
}

TEST_F(TorvelSort, SearchFloatingKeysByBitPattern) {
    const std::int16_t h = array_of({bytes_of(1.0, 8), bytes_of(-0.0, 8), bytes_of(0.0, 8)});
    window(h, 0, 2);
    key(1, 1, 8);
    EXPECT_EQ(search(bytes_of(0.0, 8)), 2);
    EXPECT_EQ(search(bytes_of(-0.0, 8)), 1);
}

// The scale Torvel arrays exist for: a million 16-byte records by a Long key.
TEST_F(TorvelSort, MillionRecordsByLongKey) {
    constexpr std::uint32_t kCount = 1'000'000;
    const std::int16_t h = dim(16, kCount);
    ASSERT_GT(h, 0);
    ASSERT_EQ(QZTORVELARRAYINFO(lib(), h, params().address()), 0);
    // 16-byte records fill their segments exactly: record k is at k * 16,
    // so the whole array is filled in one write.
    const auto block = memory().huge_span({params().u16(0x86), 0}, kCount * 16);
    std::mt19937 rng(5);
    for (std::uint32_t k = 0; k < kCount; ++k) {
        const auto v = static_cast<std::int32_t>(rng());
        std::memcpy(block.data() + k * 16 + 4, &v, 4);
        std::memcpy(block.data() + k * 16 + 8, &k, 4);
    }
    // The last record, stored through the export, holds the smallest Long.
    std::string smallest(16, '\0');
    const std::int32_t min_key = INT32_MIN;
    const std::uint32_t last_payload = kCount - 1;
    std::memcpy(smallest.data() + 4, &min_key, 4);
    std::memcpy(smallest.data() + 8, &last_payload, 4);
    ASSERT_EQ(store(h, kCount - 1, smallest), 0);

    window(h, 0, -1);
    key(0, 5, 4);
    ASSERT_EQ(sort(), 0);
    EXPECT_EQ(fetch(h, 0, 16), smallest);
    std::int32_t previous = INT32_MIN;
    std::uint64_t payloads = 0;
    for (std::uint32_t k = 0; k < kCount; ++k) {
        std::int32_t key_value;
        std::uint32_t payload;
        std::memcpy(&key_value, block.data() + k * 16 + 4, 4);
        std::memcpy(&payload, block.data() + k * 16 + 8, 4);
        ASSERT_LE(previous, key_value) << k;
        previous = key_value;
        payloads += payload;
    }
    EXPECT_EQ(payloads, std::uint64_t{kCount} * (kCount - 1) / 2);
}

// The sort step by step on absolute element numbers, as a model: the
// quicksort with a stack of C entries (a quarter of the window, at least
// 520), and the comb sort over the window when the stack overflows or
// cannot be had. Equal keys carry their original positions, so the model
// and the export must leave the very same permutation.
using KeyTag = std::pair<std::int16_t, std::uint32_t>;

void model_comb(std::vector<KeyTag>& v, std::size_t first, std::size_t last, bool descending) {
    std::size_t gap = last - first + 1;
    for (;;) {
        gap = gap * 16 / 21;
        if (gap == 0) gap = 1;
        if (gap == 9 || gap == 10) gap = 11;
        bool exchanged = false;
        for (std::size_t i = first; i + gap <= last; ++i)
            if (descending ? v[i].first < v[i + gap].first : v[i].first > v[i + gap].first) {
                std::swap(v[i], v[i + gap]);
                exchanged = true;
            }
        if (gap == 1 && !exchanged) return;
    }
}

void model_torvel_sort(std::vector<KeyTag>& v, std::size_t first, std::size_t last, bool has_stack,
                       bool descending) {
    std::size_t d = last - first;
    if (d < 65536) d = std::max<std::size_t>(d, 2080);
    const std::size_t capacity = d / 4;
    if (!has_stack || capacity >= 65536) return model_comb(v, first, last, descending);
    const auto after = [&](long a, long b) { return descending ? v[a].first < v[b].first : v[a].first > v[b].first; };
    const auto before = [&](long a, long b) { return descending ? v[a].first > v[b].first : v[a].first < v[b].first; };
    std::vector<long> stack{static_cast<long>(last) + 1};
    long lo = static_cast<long>(first);
    long hi = static_cast<long>(last) + 1;
    for (;;) {
        const long n = hi - lo;
        if (n >= 3) {
            const long p = (lo - 1 + hi) / 2;
            long i = lo - 1;
            long j = hi;
            for (;;) {
                if (++i == j) break;
                bool met = false;
                while (!after(i, p))
                    if (++i == j) { met = true; break; }
                if (met) break;
                if (--j == i) break;
                while (!before(j, p))
                    if (--j == i) { met = true; break; }
                if (met) break;
                std::swap(v[i], v[j]);
            }
            const long m = i;
            if (p < m) i = m - 1;
            if (p != m) std::swap(v[p], v[i]);
            stack.push_back(i);
            if (stack.size() > capacity) return model_comb(v, first, last, descending);
            hi = i;
            continue;
        }
        if (n == 2 && after(lo, lo + 1)) std::swap(v[lo], v[lo + 1]);
        lo = stack.back() + 1;
        stack.pop_back();
        if (stack.empty()) return;
        hi = stack.back();
    }
}

TEST_F(TorvelBulk, LeavesTheSamePermutationAsTheAlgorithm) {
    struct Case {
        std::uint16_t size;
        std::uint32_t count, first, last;
        int distinct;
        bool has_stack;
        bool descending = false;
    };
    const Case cases[] = {
        {8, 600, 0, 599, 1, true},      // 599 entries outgrow C = 520
        {8, 522, 0, 521, 1, true},      // 521 entries: one too many
        {6, 521, 0, 520, 1, true},      // 520 entries: the quicksort finishes
        {6, 5000, 37, 4036, 3, true},   // C = 999, three keys overflow it
        {8, 3000, 100, 2899, 40, true}, // enough distinct keys: no overflow
        {8, 3000, 0, 2999, 40, true, true},    // descending, by the quicksort
        // Without a stack block (the table stays full from here on): the comb sort alone.
        {8, 800, 5, 790, 7, false},
        {16, 2000, 3, 1990, 30, false}, // records moved as two words each
        {16, 2000, 0, 1999, 30, false, true},  // descending
        {6, 900, 0, 899, 25, false},    // a size moved byte by byte
        // Many equal keys, the comb sort alone: its finish at gap 1.
        {8, 20000, 0, 19999, 2, false},
        {8, 6000, 10, 5989, 5, false, true},
        {16, 8000, 0, 7999, 3, false},
        {6, 4000, 0, 3999, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " [" << c.first << ", " << c.last << "] " << c.distinct);
        const auto v = keyed(c.count, c.distinct, c.count + c.first);
        auto expected = v;
        model_torvel_sort(expected, c.first, c.last, c.has_stack, c.descending);
        const std::int16_t h = bulk(c.size, v);
        if (!c.has_stack) exhaust_block_table();
        window(h, c.first, c.last);
        key(0, 1, 2, 1, c.descending ? 1 : 0);
        ASSERT_EQ(sort(), 0);
        EXPECT_EQ(read(h, c.count, c.size), expected);
        QZTORVELARRAYRELEASE(lib(), h);
    }
}

}  // namespace
}  // namespace qz::testing
