// Comb sort: an in-place sort that needs no memory at all, for when a
// quicksort cannot have (or outgrows) its stack. Callables as for
// qz::sort::quicksort: compare(a, b) -> Order, exchange(a, b), positions
// relative to the start of the range. A comparison that answers `failed`
// counts as "not after", so it never exchanges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hostarrays/quicksort.h"

namespace qz::sort {

// The gap shrinks by 16/21 each pass (never to 0), and 9 and 10 become 11:
// those gaps leave patterns the later passes are slow to undo.
constexpr std::size_t next_comb_gap(std::size_t gap) {
    std::size_t next = static_cast<std::size_t>(static_cast<std::uint64_t>(gap) * 16 / 21);
    if (next == 0) next = 1;
    if (next == 9 || next == 10) next = 11;
    return next;
}

// Sorts positions [0, count): passes of shrinking gaps down to 2, then the
// finish at gap 1. The comb sort's own finish, passes of gap 1 until one
// exchanges nothing, leaves the stable sort of the order it starts from
// (each pass exchanges only neighbours strictly out of order); an insertion
// sort leaves that same permutation, as every key comparison is a
// consistent order, but moves a record left behind in one go instead of one
// place per pass (such a pass count once reached a thousand).
template <typename Compare, typename Exchange>
void comb_sort(std::size_t count, Compare&& compare, Exchange&& exchange) {
    if (count < 2) return;
    for (std::size_t gap = next_comb_gap(count); gap > 1; gap = next_comb_gap(gap)) {
        for (std::size_t i = 0; i + gap < count; ++i)
            if (compare(i, i + gap) == Order::after) exchange(i, i + gap);
    }
    for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && compare(j - 1, j) == Order::after; --j) exchange(j - 1, j);
}

// Records of Size bytes laid end to end from `base`, sorted by the same
// passes, comparisons and exchanges as comb_sort and the same finish (so the
// order left is the same), with after(a, b) telling whether record a sorts
// after record b.
// While the gap is wide the exchanges are as likely as not, so a pass
// rewrites both records of every pair with a mask instead of branching.
template <std::size_t Size>
struct RecordWords {
    static_assert(Size % 8 == 0 || Size <= 8);
    using Word = std::conditional_t<Size == 2, std::uint16_t,
                                    std::conditional_t<Size == 4, std::uint32_t, std::uint64_t>>;
    static constexpr std::size_t kWords = Size < 8 ? 1 : Size / 8;
};

template <std::size_t Size>
inline void exchange_if(std::uint8_t* a, std::uint8_t* b, bool exchange) {
    using Word = typename RecordWords<Size>::Word;
    const Word mask = static_cast<Word>(-static_cast<Word>(exchange));
    for (std::size_t k = 0; k < RecordWords<Size>::kWords; ++k) {
        Word x, y;
        std::memcpy(&x, a + k * sizeof(Word), sizeof(Word));
        std::memcpy(&y, b + k * sizeof(Word), sizeof(Word));
        const Word differ = static_cast<Word>((x ^ y) & mask);
        x = static_cast<Word>(x ^ differ);
        y = static_cast<Word>(y ^ differ);
        std::memcpy(a + k * sizeof(Word), &x, sizeof(Word));
        std::memcpy(b + k * sizeof(Word), &y, sizeof(Word));
    }
}

// The finish: each record that sorts before its left neighbour is held,
// the records after it moved up one place each, and it is put down in the
// gap, after the last record it does not sort before.
template <std::size_t Size, typename After>
void insertion_sort_records(std::uint8_t* base, std::size_t count, const After& after) {
    std::uint8_t* const end = base + count * Size;
    for (std::uint8_t* at = base + Size; at < end; at += Size) {
        if (!after(at - Size, at)) continue;
        // (At least eight bytes: a key is never longer, and the compiler
        // sees every key kind with every size, even those never resolved.)
        std::uint8_t held[Size < 8 ? 8 : Size];
        std::memcpy(held, at, Size);
        std::uint8_t* hole = at;
        do {
            std::memcpy(hole, hole - Size, Size);
            hole -= Size;
        } while (hole > base && after(hole - Size, held));
        std::memcpy(hole, held, Size);
    }
}

template <std::size_t Size, typename After>
void comb_sort_records(std::uint8_t* base, std::size_t count, const After after) {
    if (count < 2) return;
    for (std::size_t gap = next_comb_gap(count); gap > 1; gap = next_comb_gap(gap)) {
        std::uint8_t* const stop = base + (count - gap) * Size;
        const std::size_t stride = gap * Size;
        for (std::uint8_t* a = base; a < stop; a += Size) exchange_if<Size>(a, a + stride, after(a, a + stride));
    }
    insertion_sort_records<Size>(base, count, after);
}

}  // namespace qz::sort
