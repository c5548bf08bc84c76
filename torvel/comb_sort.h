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

// Sorts positions [0, count); ends after a pass with gap 1 that exchanged
// nothing.
template <typename Compare, typename Exchange>
void comb_sort(std::size_t count, Compare&& compare, Exchange&& exchange) {
    if (count < 2) return;
    std::size_t gap = count;
    for (;;) {
        gap = next_comb_gap(gap);
        bool exchanged = false;
        for (std::size_t i = 0; i + gap < count; ++i) {
            if (compare(i, i + gap) == Order::after) {
                exchange(i, i + gap);
                exchanged = true;
            }
        }
        if (gap == 1 && !exchanged) return;
    }
}

// Records of Size bytes laid end to end from `base`, sorted by the same
// passes, comparisons and exchanges as comb_sort (so the order left is the
// same), with after(a, b) telling whether record a sorts after record b.
// While the gap is wide the exchanges are as likely as not, so a pass
// rewrites both records of every pair with a mask instead of branching;
// narrow gaps come once the window is nearly sorted, where the branch is
// predicted and most pairs are left alone.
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

template <std::size_t Size>
inline void exchange_records(std::uint8_t* a, std::uint8_t* b) {
    std::uint8_t tmp[Size];
    std::memcpy(tmp, a, Size);
    std::memcpy(a, b, Size);
    std::memcpy(b, tmp, Size);
}

// Below this gap a pass branches on each comparison.
inline constexpr std::size_t kMaskedExchangeGap = 2;

template <std::size_t Size, typename After>
void comb_sort_records(std::uint8_t* base, std::size_t count, const After after) {
    if (count < 2) return;
    std::size_t gap = count;
    for (;;) {
        gap = next_comb_gap(gap);
        std::uint8_t* a = base;
        std::uint8_t* const stop = base + (count - gap) * Size;
        const std::size_t stride = gap * Size;
        bool exchanged = false;
        if (gap >= kMaskedExchangeGap) {
            for (; a < stop; a += Size) {
                const bool exchange = after(a, a + stride);
                exchange_if<Size>(a, a + stride, exchange);
                exchanged |= exchange;
            }
        } else {
            for (; a < stop; a += Size) {
                if (after(a, a + stride)) {
                    exchange_records<Size>(a, a + stride);
                    exchanged = true;
                }
            }
        }
        if (gap == 1 && !exchanged) return;
    }
}

}  // namespace qz::sort
