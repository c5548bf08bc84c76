// Comb sort: an in-place sort that needs no memory at all, for when a
// quicksort cannot have (or outgrows) its stack. Callables as for
// qz::sort::quicksort: compare(a, b) -> Order, exchange(a, b), positions
// relative to the start of the range. A comparison that answers `failed`
// counts as "not after", so it never exchanges.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace qz::sort
