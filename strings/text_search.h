// Byte-string searching shared by the string exports and by any family that
// compares texts under the library's case rule: only the letters A-Z fold
// to a-z, every other byte (accented letters, punctuation) compares exactly.
// Positions are 0-based here; the exports turn them into 1-based results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qz::text {

using Bytes = std::span<const std::uint8_t>;

enum class CaseRule : std::uint8_t { exact, folded };

// A-Z to a-z; every other byte unchanged.
constexpr std::uint8_t fold_byte(std::uint8_t b) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(b - 'A') < 26u ? b | 0x20 : b);
}

// a-z to A-Z; every other byte unchanged.
constexpr std::uint8_t upper_byte(std::uint8_t b) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(b - 'a') < 26u ? b & ~0x20 : b);
}

// Whether a and b hold the same bytes under the rule (equal lengths assumed).
bool equal_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, CaseRule rule);

// First position p >= from where needle matches text[p, p + needle.size()).
// An empty needle is never found.
std::optional<std::size_t> find_forward(Bytes text, Bytes needle, std::size_t from, CaseRule rule);

// Last position p with needle wholly inside text[0, limit): the match that
// ends last. An empty needle is never found.
std::optional<std::size_t> find_backward(Bytes text, Bytes needle, std::size_t limit, CaseRule rule);

// First position p >= from holding a byte of `set` (exact comparison).
// Gives the position in text and the index in set of that byte's first
// occurrence there.
struct SetHit {
    std::size_t text_position;
    std::size_t set_index;
};
std::optional<SetHit> find_first_of(Bytes text, Bytes set, std::size_t from);

}  // namespace qz::text
