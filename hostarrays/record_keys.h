// Keys at a fixed place inside fixed-size records, and the whole-record
// exchange: what the sorts and searches over the caller's arrays and over
// Torvel arrays compare and move. Header-only so that each sort inlines the
// comparison it chose once per call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "hostarrays/quicksort.h"
#include "platform/memory/address_space.h"
#include "qzutil/record_layouts.h"

namespace qz::sort {

// The key description the three sorts (and the searches beside them) read
// from the parameter record, in the same slots.
namespace key_slot {
inline constexpr std::uint16_t kCaseRule = layout::array_sort_parameters::case_rule.offset;
inline constexpr std::uint16_t kKeyStart = layout::array_sort_parameters::key_start.offset;
inline constexpr std::uint16_t kKeyType = layout::array_sort_parameters::key_type.offset;
inline constexpr std::uint16_t kOrder = layout::array_sort_parameters::order.offset;
inline constexpr std::uint16_t kKeyLength = layout::array_sort_parameters::key_length.offset;
}  // namespace key_slot

// Which value of the case rule slot folds letters: the caller's arrays fold
// on any value but 0, huge string and Torvel arrays on 0.
enum class FoldingCaseRule { zero, not_zero };

struct KeyDescription {
    std::size_t offset = 0;        // the key start counted from 0 (a start of 0 counts as 1)
    std::int16_t key_type = 0;     // the slot as it stands (huge string searches: the key column rule)
    std::uint16_t length = 0;      // the slot as it stands; 0 = the default
    bool fold_case = false;
    bool descending = false;
};

inline KeyDescription read_key_description(const mem::AddressSpace& memory, FarPtr params, FoldingCaseRule folding) {
    KeyDescription d;
    const std::uint16_t start = memory.read_u16(params.plus(key_slot::kKeyStart));
    d.offset = start == 0 ? 0 : start - 1u;
    d.key_type = memory.read_i16(params.plus(key_slot::kKeyType));
    d.length = memory.read_u16(params.plus(key_slot::kKeyLength));
    const bool rule_zero = memory.read_u16(params.plus(key_slot::kCaseRule)) == 0;
    d.fold_case = folding == FoldingCaseRule::zero ? rule_zero : !rule_zero;
    d.descending = memory.read_u16(params.plus(key_slot::kOrder)) != 0;
    return d;
}

// Key type codes of the key description slot.
inline constexpr std::int16_t kFloatingKeyType = 1;
inline constexpr std::int16_t kByteStringKeyType = 2;

enum class KeyKind { integer16, integer32, integer64, single, double_, byte_string };

// A validated key: `offset` and `length` lie inside the element.
struct RecordKey {
    KeyKind kind = KeyKind::integer16;
    std::size_t offset = 0;
    std::size_t length = 0;
    bool fold_case = false;  // A-Z compare as a-z (byte-string keys)
};

// Resolves a key description against the element size: key type code,
// explicit length (0 = default: the element size for numbers, the rest of
// the element for byte strings), start offset and case folding. Nothing
// when the kind has no comparison or the key would not lie inside the
// element (reading past it would read the caller's other memory).
inline std::optional<RecordKey> resolve_record_key(std::int16_t key_type, std::size_t length, std::size_t offset,
                                                   std::size_t element_size, bool fold_case) {
    RecordKey key;
    key.offset = offset;
    key.fold_case = fold_case;
    if (key_type == kByteStringKeyType) {
        if (offset >= element_size) return std::nullopt;
        key.kind = KeyKind::byte_string;
        key.length = length == 0 ? element_size - offset : length;
    } else {
        key.length = length == 0 ? element_size : length;
        if (key_type == kFloatingKeyType) {
            if (key.length == 4) key.kind = KeyKind::single;
            else if (key.length == 8) key.kind = KeyKind::double_;
            else return std::nullopt;
        } else {
            if (key.length == 2) key.kind = KeyKind::integer16;
            else if (key.length == 4) key.kind = KeyKind::integer32;
            else if (key.length == 8) key.kind = KeyKind::integer64;
            else return std::nullopt;
        }
    }
    if (key.length > element_size || offset > element_size - key.length) return std::nullopt;
    return key;
}

template <typename T>
inline T load_le(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));  // the host is little-endian, like the emulated machine
    return value;
}

// Comparisons of two keys given by the address of their first byte:
// operator() gives the order, after() only whether a sorts after b, which
// the sorts' inner loops test without a branch. Every comparison here is
// antisymmetric (a before b exactly when b after a).
template <typename Signed>
struct IntegerKeyCompare {
    Order operator()(const std::uint8_t* a, const std::uint8_t* b) const {
        return order_of(load_le<Signed>(a), load_le<Signed>(b));
    }
    bool after(const std::uint8_t* a, const std::uint8_t* b) const { return load_le<Signed>(a) > load_le<Signed>(b); }
};

// IEEE values ordered by sign and magnitude through their raw bits: as
// signed integers, reversed when both are negative (so -0 is before +0).
template <typename Signed>
struct FloatingKeyCompare {
    Order operator()(const std::uint8_t* a, const std::uint8_t* b) const {
        const Signed x = load_le<Signed>(a);
        const Signed y = load_le<Signed>(b);
        return (x < 0 && y < 0) ? order_of(y, x) : order_of(x, y);
    }
    bool after(const std::uint8_t* a, const std::uint8_t* b) const {
        const Signed x = load_le<Signed>(a);
        const Signed y = load_le<Signed>(b);
        const bool both_negative = (x & y) < 0;
        const bool less = x < y;
        const bool greater = y < x;
        return both_negative ? less : greater;
    }
};

inline std::uint8_t fold_upper(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 0x20) : c;
}

// Eight key bytes as one number that orders like the bytes (the first byte
// most significant), with A-Z read as a-z when folding: each byte of the
// word is tested for 0x41-0x5A at once, carries never crossing bytes.
inline std::uint64_t fold_upper_word(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t low7 = w & (0x7F * kOnes);
    const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;  // high bit: low7 >= 'A'
    const std::uint64_t above_z = low7 + (0x7F - 'Z') * kOnes;     // high bit: low7 > 'Z'
    const std::uint64_t upper = ~w & (at_least_a ^ above_z) & (0x80 * kOnes);
    return w | (upper >> 2);
}

template <bool Fold>
inline std::uint64_t ordered_word(const std::uint8_t* at) {
    const std::uint64_t w = load_le<std::uint64_t>(at);
    return __builtin_bswap64(Fold ? fold_upper_word(w) : w);
}

// Unsigned bytes, first difference decides; with folding A-Z read as a-z
// on both sides. Eight bytes a step, then the rest one by one.
template <bool Fold>
inline Order compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    std::size_t k = 0;
    for (; k + 8 <= length; k += 8) {
        const std::uint64_t x = ordered_word<Fold>(a + k);
        const std::uint64_t y = ordered_word<Fold>(b + k);
        if (x != y) return x < y ? Order::before : Order::after;
    }
    for (; k < length; ++k) {
        const std::uint8_t x = Fold ? fold_upper(a[k]) : a[k];
        const std::uint8_t y = Fold ? fold_upper(b[k]) : b[k];
        if (x != y) return x < y ? Order::before : Order::after;
    }
    return Order::equal;
}

inline Order compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, bool fold_case) {
    return fold_case ? compare_bytes<true>(a, b, length) : compare_bytes<false>(a, b, length);
}

template <bool Fold>
struct ByteStringKeyCompare {
    std::size_t length;
    Order operator()(const std::uint8_t* a, const std::uint8_t* b) const { return compare_bytes<Fold>(a, b, length); }
    bool after(const std::uint8_t* a, const std::uint8_t* b) const { return (*this)(a, b) == Order::after; }
};

// A byte-string key of exactly eight bytes: one number each.
template <bool Fold>
struct Bytes8KeyCompare {
    Order operator()(const std::uint8_t* a, const std::uint8_t* b) const {
        return order_of(ordered_word<Fold>(a), ordered_word<Fold>(b));
    }
    bool after(const std::uint8_t* a, const std::uint8_t* b) const { return ordered_word<Fold>(a) > ordered_word<Fold>(b); }
};

// Calls f with the comparison of two key addresses that the key selects.
template <typename F>
decltype(auto) with_key_compare(const RecordKey& key, F&& f) {
    switch (key.kind) {
        case KeyKind::integer16: return f(IntegerKeyCompare<std::int16_t>{});
        case KeyKind::integer32: return f(IntegerKeyCompare<std::int32_t>{});
        case KeyKind::integer64: return f(IntegerKeyCompare<std::int64_t>{});
        case KeyKind::single: return f(FloatingKeyCompare<std::int32_t>{});
        case KeyKind::double_: return f(FloatingKeyCompare<std::int64_t>{});
        case KeyKind::byte_string: break;
    }
    if (key.length == 8) return key.fold_case ? f(Bytes8KeyCompare<true>{}) : f(Bytes8KeyCompare<false>{});
    return key.fold_case ? f(ByteStringKeyCompare<true>{key.length}) : f(ByteStringKeyCompare<false>{key.length});
}

// Records laid end to end in one host span; positions count from `base`.
struct RecordRange {
    std::uint8_t* base;
    std::size_t element_size;
    std::uint8_t* at(std::size_t position) const { return base + position * element_size; }
};

// The positional comparison the quicksort calls: the key at `offset` of
// records a and b, reversed for descending order.
template <typename KeyCompare, bool Descending>
struct RecordCompare {
    RecordRange records;
    std::size_t offset;
    KeyCompare key;
    Order operator()(std::size_t a, std::size_t b) const {
        const Order order = key(records.at(a) + offset, records.at(b) + offset);
        return Descending ? reversed(order) : order;
    }
};

// Exchange of two whole records, byte by byte; common sizes get a fixed-size
// swap the compiler turns into plain moves.
template <std::size_t Size>
struct FixedRecordExchange {
    std::uint8_t* base;
    void operator()(std::size_t a, std::size_t b) const {
        std::uint8_t tmp[Size];
        std::uint8_t* pa = base + a * Size;
        std::uint8_t* pb = base + b * Size;
        std::memcpy(tmp, pa, Size);
        std::memcpy(pa, pb, Size);
        std::memcpy(pb, tmp, Size);
    }
};

struct RecordExchange {
    RecordRange records;
    void operator()(std::size_t a, std::size_t b) const {
        std::swap_ranges(records.at(a), records.at(a) + records.element_size, records.at(b));
    }
};

// Calls f with the exchange for records of this size.
template <typename F>
decltype(auto) with_record_exchange(RecordRange records, F&& f) {
    switch (records.element_size) {
        case 2: return f(FixedRecordExchange<2>{records.base});
        case 4: return f(FixedRecordExchange<4>{records.base});
        case 8: return f(FixedRecordExchange<8>{records.base});
        case 16: return f(FixedRecordExchange<16>{records.base});
        default: return f(RecordExchange{records});
    }
}

}  // namespace qz::sort
