// The library's one iterative quicksort, shared by every sort that orders a
// range of elements in place: huge string arrays and the caller's arrays
// with 16-bit stack entries, Torvel arrays with 32-bit ones.
//
// The algorithm is fixed because callers can predict its stack use: the
// middle element is the pivot, the left part is always sorted first, and the
// stack holds one entry (one past the end of a segment) per pending right
// part, the whole range counting as the first entry. So n equal keys need
// n - 1 entries, and the capacity check fails exactly where callers expect.
//
// Comparison and exchange are callables fixed per call (template
// parameters), so the loop inlines them; positions passed to them are
// relative to the start of the range (0 .. count - 1).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qz::sort {

// Element a compared with element b, already in the requested order
// (descending callers reverse before/after themselves). `failed` means the
// pair cannot be compared and stops the sort.
enum class Order : std::int8_t { before = -1, equal = 0, after = 1, failed = 2 };

template <typename T>
constexpr Order order_of(T a, T b) {
    return a < b ? Order::before : (b < a ? Order::after : Order::equal);
}

// Descending order: before and after change places; equal and failed stay.
constexpr Order reversed(Order order) {
    switch (order) {
        case Order::before: return Order::after;
        case Order::after: return Order::before;
        default: return order;
    }
}

enum class QuicksortOutcome {
    sorted,
    stack_full,      // a push would exceed the capacity; range partly reordered
    compare_failed,  // a comparison answered `failed`; range partly reordered
};

// Width of a stack entry: 16 bits for 16-bit element numbers, 32 for Torvel.
template <typename Index>
concept QuicksortIndex = std::same_as<Index, std::uint16_t> || std::same_as<Index, std::uint32_t>;

// Bytes of stack storage `capacity` entries of Index occupy.
template <QuicksortIndex Index>
constexpr std::size_t quicksort_stack_bytes(std::size_t capacity) {
    return capacity * sizeof(Index);
}

namespace detail {

// The segment stack in caller-supplied bytes (a global memory block), with
// entries stored little-endian at the chosen width. The bottom entry, the
// end of the whole range, is kept aside: it can be one more than a 16-bit
// entry holds when the range spans every 16-bit index.
template <QuicksortIndex Index>
class SegmentStack {
public:
    SegmentStack(std::span<std::uint8_t> storage, std::size_t capacity, std::size_t range_end)
        : storage_(storage), capacity_(capacity), range_end_(range_end) {}

    bool push(std::size_t position) {
        if (depth_ >= capacity_) return false;
        const auto entry = static_cast<Index>(position);
        std::memcpy(storage_.data() + depth_ * sizeof(Index), &entry, sizeof(Index));
        ++depth_;
        return true;
    }
    std::size_t top() const {
        if (depth_ == 1) return range_end_;
        Index entry;
        std::memcpy(&entry, storage_.data() + (depth_ - 1) * sizeof(Index), sizeof(Index));
        return entry;
    }
    void pop() { --depth_; }
    bool empty() const { return depth_ == 0; }

private:
    std::span<std::uint8_t> storage_;
    std::size_t capacity_;
    std::size_t range_end_;
    std::size_t depth_ = 0;
};

}  // namespace detail

// Sorts positions [0, count) in place.
//   compare(a, b) -> Order    exchange(a, b) -> void
//   storage: room for `capacity` entries of Index; a shorter span caps the
//   capacity at what it holds.
// count must not exceed the largest Index + 1.
template <QuicksortIndex Index, typename Compare, typename Exchange>
QuicksortOutcome quicksort(std::size_t count, std::span<std::uint8_t> storage, std::size_t capacity,
                           Compare&& compare, Exchange&& exchange) {
    if (count < 2) return QuicksortOutcome::sorted;
    if (storage.size() / sizeof(Index) < capacity) capacity = storage.size() / sizeof(Index);
    detail::SegmentStack<Index> stack(storage, capacity, count);
    if (!stack.push(count)) return QuicksortOutcome::stack_full;

    std::size_t lo = 0;
    std::size_t hi = count;
    for (;;) {
        const std::size_t n = hi - lo;
        if (n >= 3) {
            // The pivot stays at p during the scan: it compares equal to itself,
            // so neither scan stops on it.
            const std::size_t p = (lo + hi - 1) / 2;
            std::size_t i = lo - 1;  // unsigned wrap; the first step brings it to lo
            std::size_t j = hi;
            for (;;) {
                if (++i == j) break;
                Order order;
                while ((order = compare(i, p)) != Order::after) {
                    if (order == Order::failed) return QuicksortOutcome::compare_failed;
                    if (++i == j) goto scanned;
                }
                if (--j == i) break;
                while ((order = compare(j, p)) != Order::before) {
                    if (order == Order::failed) return QuicksortOutcome::compare_failed;
                    if (--j == i) goto scanned;
                }
                exchange(i, j);
            }
        scanned:
            // i == j: the first position of the right part. Put the pivot
            // just before it (or leave it where it is).
            const std::size_t meet = i;
            if (p < meet) i = meet - 1;
            if (p != meet && p != i) exchange(p, i);
            if (!stack.push(i)) return QuicksortOutcome::stack_full;
            hi = i;
            continue;
        }
        if (n == 2) {
            const Order order = compare(lo, lo + 1);
            if (order == Order::failed) return QuicksortOutcome::compare_failed;
            if (order == Order::after) exchange(lo, lo + 1);
        }
        lo = stack.top() + 1;
        stack.pop();
        if (stack.empty()) return QuicksortOutcome::sorted;
        hi = stack.top();
    }
}

}  // namespace qz::sort
