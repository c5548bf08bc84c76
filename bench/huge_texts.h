// The texts of the huge string array pairs and the array's folding order,
// for the peers: shared by the benchmarks of the C++ API and of the shared
// library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/pairs.h"

namespace qz::bench {

inline constexpr std::uint16_t kHugeTexts = 13100;  // a whole array
inline constexpr std::uint32_t kHugeAreaSize = kHugeTexts * 44;

// Random texts of 5 to 40 letters of either case.
inline std::vector<std::string> random_texts() {
    std::mt19937 rng(42);
    std::vector<std::string> texts(kHugeTexts);
    for (std::string& t : texts) {
        const std::size_t length = 5 + rng() % 36;
        for (std::size_t k = 0; k < length; ++k) {
            const unsigned letter = rng() % 52;
            t += static_cast<char>(letter < 26 ? 'a' + letter : 'A' + letter - 26);
        }
    }
    return texts;
}

// The array's folding rule, for the peer: the first operand's lower-case
// letter is tried as upper case, then matched against a lower-case second.
inline bool folded_before(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        auto x = static_cast<unsigned char>(a[k]);
        const auto y = static_cast<unsigned char>(b[k]);
        if (x == y) continue;
        if (x >= 'a' && x <= 'z') {
            x = static_cast<unsigned char>(x - 0x20);
            if (x == y) continue;
        }
        if (y >= 'a' && y <= 'z') x |= 0x20;
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// A lambda, so that std::sort inlines it.
inline constexpr auto folded_less = [](const std::string& a, const std::string& b) { return folded_before(a, b); };

// Whether `sorted` holds the texts in the peer's order (texts equal under
// the rule may stand either way round).
inline bool in_peer_order(const std::vector<std::string>& sorted, std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end(), folded_less);
    if (sorted.size() != texts.size()) return false;
    for (std::size_t e = 0; e < texts.size(); ++e)
        if (folded_before(sorted[e], texts[e]) || folded_before(texts[e], sorted[e])) return false;
    return true;
}

// The peer of the sorts: std::sort of std::string by the same rule, each
// round on the texts in that round's order.
inline void std_sort_rounds(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    std::vector<std::string> work;
    time_rounds(
        state, [&](std::size_t round) { shuffle_for_round(texts, work, round); },
        [&](std::size_t) { std::sort(work.begin(), work.end(), folded_less); });
    set_aim(state, 1.4);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kHugeTexts));
}

}  // namespace qz::bench
