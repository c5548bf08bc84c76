#include "strings/text_search.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz::text {
namespace {

constexpr std::array<std::uint8_t, 256> make_fold_table() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = fold_byte(static_cast<std::uint8_t>(b));
    return t;
}
constexpr std::array<std::uint8_t, 256> kFold = make_fold_table();

bool equal_folded(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (kFold[a[i]] != kFold[b[i]]) return false;
    return true;
}

bool is_lower_letter(std::uint8_t b) { return static_cast<unsigned>(b - 'a') < 26u; }

// Folded forward search. Candidates are filtered on the first and the last
// byte of the needle at once, sixteen positions a step, so that only
// positions where both ends match are compared in full. A folded letter is
// matched as (byte | 0x20) == letter, which accepts exactly its two cases.
std::optional<std::size_t> find_forward_folded(Bytes text, Bytes needle, std::size_t from) {
    const std::size_t m = needle.size();
    const std::size_t last_candidate = text.size() - m;
    const std::uint8_t* t = text.data();
    const std::uint8_t first = kFold[needle[0]];
    const std::uint8_t last = kFold[needle[m - 1]];
    const std::uint8_t first_or = is_lower_letter(first) ? 0x20 : 0;
    const std::uint8_t last_or = is_lower_letter(last) ? 0x20 : 0;
    // Bytes between the two ends still to compare.
    const std::size_t inner = m > 2 ? m - 2 : 0;
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
    const __m128i want_last = _mm_set1_epi8(static_cast<char>(last));
    const __m128i or_first = _mm_set1_epi8(static_cast<char>(first_or));
    const __m128i or_last = _mm_set1_epi8(static_cast<char>(last_or));
    // Sixteen candidates p .. p + 15, all at or before the last candidate.
    while (p <= last_candidate && last_candidate - p >= 15) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p)), or_first);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p + m - 1)), or_last);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, want_first), _mm_cmpeq_epi8(b, want_last))));
        while (mask != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(mask));
            if (equal_folded(t + q + 1, needle.data() + 1, inner)) return q;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p <= last_candidate; ++p) {
        if (static_cast<std::uint8_t>(t[p] | first_or) == first &&
            static_cast<std::uint8_t>(t[p + m - 1] | last_or) == last &&
            equal_folded(t + p + 1, needle.data() + 1, inner))
            return p;
    }
    return std::nullopt;
}

}  // namespace

bool equal_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, CaseRule rule) {
    if (rule == CaseRule::exact) return n == 0 || std::memcmp(a, b, n) == 0;
    return equal_folded(a, b, n);
}

std::optional<std::size_t> find_forward(Bytes text, Bytes needle, std::size_t from, CaseRule rule) {
    const std::size_t n = text.size();
    const std::size_t m = needle.size();
    if (m == 0 || from >= n || n - from < m) return std::nullopt;
    if (rule == CaseRule::folded) return find_forward_folded(text, needle, from);
    const void* hit = ::memmem(text.data() + from, n - from, needle.data(), m);
    if (hit == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - text.data());
}

std::optional<std::size_t> find_backward(Bytes text, Bytes needle, std::size_t limit, CaseRule rule) {
    const std::size_t m = needle.size();
    if (limit > text.size()) limit = text.size();
    if (m == 0 || limit < m) return std::nullopt;
    // Walk the candidate ends from right to left: the last byte first, then
    // the bytes before it.
    const std::uint8_t* t = text.data();
    const std::uint8_t last = rule == CaseRule::folded ? kFold[needle[m - 1]] : needle[m - 1];
    for (std::size_t p = limit - m + 1; p-- > 0;) {
        const std::uint8_t end = rule == CaseRule::folded ? kFold[t[p + m - 1]] : t[p + m - 1];
        if (end == last && equal_bytes(t + p, needle.data(), m - 1, rule)) return p;
    }
    return std::nullopt;
}

std::optional<SetHit> find_first_of(Bytes text, Bytes set, std::size_t from) {
    if (set.empty() || from >= text.size()) return std::nullopt;
    // Index + 1 of each byte's first occurrence in the set; 0 = not in it.
    std::array<std::size_t, 256> index_of{};
    for (std::size_t i = set.size(); i-- > 0;) index_of[set[i]] = i + 1;
    for (std::size_t p = from; p < text.size(); ++p)
        if (const std::size_t i = index_of[text[p]]; i != 0) return SetHit{p, i - 1};
    return std::nullopt;
}

}  // namespace qz::text
