// The key comparisons that read several bytes at once agree with the byte
// by byte rule: unsigned bytes, the first difference deciding, A-Z read as
// a-z when folding.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "hostarrays/record_keys.h"

namespace qz::sort {
namespace {

Order byte_by_byte(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, bool fold) {
    for (std::size_t k = 0; k < length; ++k) {
        const std::uint8_t x = fold ? fold_upper(a[k]) : a[k];
        const std::uint8_t y = fold ? fold_upper(b[k]) : b[k];
        if (x != y) return x < y ? Order::before : Order::after;
    }
    return Order::equal;
}

TEST(RecordKeys, WordFoldChangesExactlyTheCapitals) {
    for (int c = 0; c < 256; ++c) {
        for (int place = 0; place < 8; ++place) {
            const std::uint64_t word = 0x4040404040404040u ^ (std::uint64_t{0x40} << (8 * place)) ^
                                       (static_cast<std::uint64_t>(c) << (8 * place));
            const std::uint64_t folded = fold_upper_word(word);
            for (int k = 0; k < 8; ++k) {
                const auto byte = static_cast<std::uint8_t>(word >> (8 * k));
                ASSERT_EQ(static_cast<std::uint8_t>(folded >> (8 * k)), fold_upper(byte)) << c << " at " << k;
            }
        }
    }
}

template <bool Fold>
void check_eight_byte_keys() {
    // Every pair of byte values, differing in each place of otherwise equal keys.
    for (int place = 0; place < 8; ++place) {
        for (int x = 0; x < 256; ++x) {
            for (int y = 0; y < 256; ++y) {
                std::array<std::uint8_t, 8> a{'k', 'e', 'y', '[', 'Z', 'a', '~', 0x90};
                std::array<std::uint8_t, 8> b = a;
                a[static_cast<std::size_t>(place)] = static_cast<std::uint8_t>(x);
                b[static_cast<std::size_t>(place)] = static_cast<std::uint8_t>(y);
                const Order expected = byte_by_byte(a.data(), b.data(), 8, Fold);
                ASSERT_EQ(Bytes8KeyCompare<Fold>{}(a.data(), b.data()), expected) << x << " " << y << " at " << place;
                ASSERT_EQ(Bytes8KeyCompare<Fold>{}.after(a.data(), b.data()), expected == Order::after);
            }
        }
    }
}

TEST(RecordKeys, EightByteKeysCompareAsTheirBytes) {
    check_eight_byte_keys<false>();
    check_eight_byte_keys<true>();
}

TEST(RecordKeys, KeysOfAnyLengthCompareAsTheirBytes) {
    std::mt19937 rng(7);
    // Few distinct bytes (letters of both cases, a neighbour of each end of
    // A-Z, bytes above 0x7F) so that long common prefixes are frequent.
    const std::uint8_t alphabet[] = {'A', 'a', 'Z', 'z', '@', '[', '`', '{', 0xC1, 0xE1};
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = 1 + rng() % 21;
        std::vector<std::uint8_t> a(length), b(length);
        for (std::size_t k = 0; k < length; ++k) a[k] = b[k] = alphabet[rng() % std::size(alphabet)];
        for (int changes = static_cast<int>(rng() % 3); changes > 0; --changes)
            b[rng() % length] = alphabet[rng() % std::size(alphabet)];
        for (const bool fold : {false, true}) {
            ASSERT_EQ(compare_bytes(a.data(), b.data(), length, fold), byte_by_byte(a.data(), b.data(), length, fold));
            const RecordKey key{KeyKind::byte_string, 0, length, fold};
            with_key_compare(key, [&](auto compare) {
                ASSERT_EQ(compare(a.data(), b.data()), byte_by_byte(a.data(), b.data(), length, fold));
                ASSERT_EQ(compare.after(a.data(), b.data()), byte_by_byte(a.data(), b.data(), length, fold) == Order::after);
            });
        }
    }
}

}  // namespace
}  // namespace qz::sort
