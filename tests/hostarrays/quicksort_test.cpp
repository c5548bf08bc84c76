// The shared quicksort engine on plain host vectors: ordering, the exact
// stack use that callers rely on, and early stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "hostarrays/quicksort.h"

namespace qz::sort {
namespace {

struct Counts {
    std::size_t compares = 0;
    std::size_t exchanges = 0;
    bool self_exchange = false;
};

template <QuicksortIndex Index>
QuicksortOutcome sort_values(std::vector<int>& values, std::size_t capacity, Counts* counts = nullptr) {
    std::vector<std::uint8_t> storage(quicksort_stack_bytes<Index>(capacity));
    Counts local;
    Counts& c = counts ? *counts : local;
    return quicksort<Index>(
        values.size(), storage, capacity,
        [&](std::size_t a, std::size_t b) {
            ++c.compares;
            return values[a] < values[b] ? Order::before : values[a] > values[b] ? Order::after : Order::equal;
        },
        [&](std::size_t a, std::size_t b) {
            ++c.exchanges;
            if (a == b) c.self_exchange = true;
            std::swap(values[a], values[b]);
        });
}

TEST(Quicksort, SortsRandomInputOfManySizesAtBothWidths) {
    std::mt19937 rng(7);
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 100u, 1000u, 20000u}) {
        for (int spread : {2, 50, 1 << 30}) {
            if (n > 1000 && spread < 1000) continue;  // many equal keys take quadratic time
            std::vector<int> values(n);
            for (int& v : values) v = static_cast<int>(rng() % static_cast<unsigned>(spread));
            std::vector<int> expected = values;
            std::sort(expected.begin(), expected.end());
            std::vector<int> wide = values;
            Counts counts;
            // Room for a worst case of this size: only the ordering is checked here.
            ASSERT_EQ(sort_values<std::uint16_t>(values, n + 1, &counts), QuicksortOutcome::sorted) << n;
            EXPECT_EQ(values, expected) << n << " spread " << spread;
            EXPECT_FALSE(counts.self_exchange);
            ASSERT_EQ(sort_values<std::uint32_t>(wide, n + 1), QuicksortOutcome::sorted);
            EXPECT_EQ(wide, expected);
        }
    }
}

// n equal keys push one entry per partition: n - 1 entries in all, the
// whole range's entry included.
TEST(Quicksort, EqualKeysNeedOneEntryPerElementButOne) {
    struct Case {
        std::size_t count;
        std::size_t capacity;
        QuicksortOutcome outcome;
    };
    const Case cases[] = {
        {521, 520, QuicksortOutcome::sorted},     {522, 520, QuicksortOutcome::stack_full},
        {522, 528, QuicksortOutcome::sorted},     {3, 2, QuicksortOutcome::sorted},
        {3, 1, QuicksortOutcome::stack_full},     {2, 1, QuicksortOutcome::sorted},
        {100, 99, QuicksortOutcome::sorted},      {100, 98, QuicksortOutcome::stack_full},
    };
    for (const Case& c : cases) {
        std::vector<int> values(c.count, 5);
        EXPECT_EQ(sort_values<std::uint16_t>(values, c.capacity), c.outcome) << c.count << "/" << c.capacity;
        std::vector<int> wide(c.count, 5);
        EXPECT_EQ(sort_values<std::uint32_t>(wide, c.capacity), c.outcome) << c.count << "/" << c.capacity;
    }
}

// The left part goes first, so sorted and reversed input keep the stack shallow.
TEST(Quicksort, OrderedInputNeedsFewEntries) {
    std::vector<int> ascending(30000);
    for (std::size_t k = 0; k < ascending.size(); ++k) ascending[k] = static_cast<int>(k);
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(sort_values<std::uint16_t>(ascending, 20), QuicksortOutcome::sorted);
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
    EXPECT_EQ(sort_values<std::uint16_t>(descending, 20), QuicksortOutcome::sorted);
    EXPECT_TRUE(std::is_sorted(descending.begin(), descending.end()));
}

TEST(Quicksort, TwoElementsTakeOneComparison) {
    struct Case {
        std::vector<int> values;
        std::size_t exchanges;
    };
    const Case cases[] = {{{2, 1}, 1}, {{1, 2}, 0}, {{1, 1}, 0}};
    for (const Case& c : cases) {
        std::vector<int> values = c.values;
        Counts counts;
        ASSERT_EQ(sort_values<std::uint16_t>(values, 8, &counts), QuicksortOutcome::sorted);
        EXPECT_EQ(counts.compares, 1u);
        EXPECT_EQ(counts.exchanges, c.exchanges);
        EXPECT_LE(values[0], values[1]);
    }
}

TEST(Quicksort, OneOrNoElementsTouchNothing) {
    for (std::size_t n : {0u, 1u}) {
        std::vector<int> values(n, 3);
        Counts counts;
        EXPECT_EQ(sort_values<std::uint16_t>(values, 0, &counts), QuicksortOutcome::sorted);
        EXPECT_EQ(counts.compares + counts.exchanges, 0u);
    }
}

// A range spanning every 16-bit position: the whole range's end (65,536)
// does not fit an entry, yet the sort finishes.
TEST(Quicksort, FullSixteenBitRange) {
    std::vector<int> values(65536);
    std::mt19937 rng(3);
    for (int& v : values) v = static_cast<int>(rng());
    EXPECT_EQ(sort_values<std::uint16_t>(values, 520), QuicksortOutcome::sorted);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// The algorithm step by step, on absolute indices and a plain stack, as a
// model: the engine must leave the same permutation (equal keys carry tags)
// and stop with a full stack at the same point.
struct Tagged {
    int key;
    int tag;
    bool operator==(const Tagged&) const = default;
};

QuicksortOutcome model_sort(std::vector<Tagged>& v, std::size_t capacity) {
    const auto cmp = [&](long a, long b) {
        return v[a].key < v[b].key ? Order::before : v[a].key > v[b].key ? Order::after : Order::equal;
    };
    const auto swap = [&](long a, long b) { std::swap(v[a], v[b]); };
    std::vector<long> stack;
    long lo = 0;
    long hi = static_cast<long>(v.size());
    stack.push_back(hi);
    for (;;) {
        const long n = hi - lo;
        if (n >= 3) {
            const long p = (lo - 1 + hi) / 2;
            long i = lo - 1;
            long j = hi;
            for (;;) {
                if (++i == j) break;
                bool met = false;
                while (cmp(i, p) != Order::after)
                    if (++i == j) { met = true; break; }
                if (met) break;
                if (--j == i) break;
                while (cmp(j, p) != Order::before)
                    if (--j == i) { met = true; break; }
                if (met) break;
                swap(i, j);
            }
            const long m = i;
            if (p < m) i = m - 1;
            if (p != m) swap(p, i);
            if (stack.size() + 1 > capacity) return QuicksortOutcome::stack_full;
            stack.push_back(i);
            hi = i;
            continue;
        }
        if (n == 2 && cmp(lo, lo + 1) == Order::after) swap(lo, lo + 1);
        lo = stack.back() + 1;
        stack.pop_back();
        if (stack.empty()) return QuicksortOutcome::sorted;
        hi = stack.back();
    }
}

TEST(Quicksort, FollowsTheAlgorithmStepByStep) {
    std::mt19937 rng(23);
    int outcomes[2] = {0, 0};
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 2 + rng() % 200;
        const unsigned spread = round % 3 == 0 ? 3 : round % 3 == 1 ? 20 : 100000;
        const std::size_t capacity = 1 + rng() % 12;
        std::vector<Tagged> values(n);
        for (std::size_t k = 0; k < n; ++k) values[k] = {static_cast<int>(rng() % spread), static_cast<int>(k)};
        std::vector<Tagged> expected = values;
        const QuicksortOutcome expected_outcome = model_sort(expected, capacity);
        std::vector<std::uint8_t> storage(quicksort_stack_bytes<std::uint16_t>(capacity));
        const QuicksortOutcome outcome = quicksort<std::uint16_t>(
            n, storage, capacity,
            [&](std::size_t a, std::size_t b) { return order_of(values[a].key, values[b].key); },
            [&](std::size_t a, std::size_t b) { std::swap(values[a], values[b]); });
        ASSERT_EQ(outcome, expected_outcome) << "round " << round;
        ASSERT_EQ(values, expected) << "round " << round;
        ++outcomes[outcome == QuicksortOutcome::sorted ? 0 : 1];
    }
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0) << "some rounds stop with a full stack";
}

TEST(Quicksort, FailedComparisonStopsAtOnce) {
    std::vector<int> values{5, 4, 3, 2, 1, -1, 0};
    std::vector<std::uint8_t> storage(16);
    std::size_t compares_after_failure = 0;
    bool failed = false;
    const auto outcome = quicksort<std::uint16_t>(
        values.size(), storage, 8,
        [&](std::size_t a, std::size_t b) {
            if (failed) ++compares_after_failure;
            if (values[a] < 0 || values[b] < 0) {
                failed = true;
                return Order::failed;
            }
            return values[a] < values[b] ? Order::before : values[a] > values[b] ? Order::after : Order::equal;
        },
        [&](std::size_t a, std::size_t b) { std::swap(values[a], values[b]); });
    EXPECT_EQ(outcome, QuicksortOutcome::compare_failed);
    EXPECT_EQ(compares_after_failure, 0u);
}

// The stack lives in the bytes given (a global memory block): entries are
// little-endian at the chosen width, and a short span caps the capacity.
TEST(Quicksort, StackEntriesLiveInTheGivenBytes) {
    std::vector<std::uint8_t> storage(quicksort_stack_bytes<std::uint32_t>(8), 0xAA);
    // Equal keys: partitions of 6, 5, 4, 3 push positions 5, 4, 3, 2 above the
    // whole range's entry.
    std::vector<int> again(6, 1);
    quicksort<std::uint32_t>(
        again.size(), storage, 8, [](std::size_t, std::size_t) { return Order::equal; },
        [&](std::size_t a, std::size_t b) { std::swap(again[a], again[b]); });
    const std::uint8_t entry1[] = {5, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(entry1), std::end(entry1), storage.begin() + 4));
    const std::uint8_t entry4[] = {2, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(entry4), std::end(entry4), storage.begin() + 16));

    std::vector<int> many(10, 1);
    std::vector<std::uint8_t> short_storage(quicksort_stack_bytes<std::uint16_t>(4));
    EXPECT_EQ(quicksort<std::uint16_t>(
                  many.size(), short_storage, 100, [](std::size_t, std::size_t) { return Order::equal; },
                  [](std::size_t, std::size_t) {}),
              QuicksortOutcome::stack_full);
}

}  // namespace
}  // namespace qz::sort
