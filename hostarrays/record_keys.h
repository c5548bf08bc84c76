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

namespace qz::sort {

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

// Comparisons of two keys given by the address of their first byte.
template <typename Signed>
struct IntegerKeyCompare {
    Order operator()(const std::uint8_t* a, const std::uint8_t* b) const {
        return order_of(load_le<Signed>(a), load_le<Signed>(b));
    }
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
};

inline std::uint8_t fold_upper(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 0x20) : c;
}

// Unsigned bytes, first difference decides; with folding A-Z read as a-z
// on both sides.
inline Order compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, bool fold_case) {
    if (!fold_case) {
        const int r = std::memcmp(a, b, length);
        return r < 0 ? Order::before : (r > 0 ? Order::after : Order::equal);
    }
    for (std::size_t k = 0; k < length; ++k) {
        const std::uint8_t x = fold_upper(a[k]);
        const std::uint8_t y = fold_upper(b[k]);
        if (x != y) return x < y ? Order::before : Order::after;
    }
    return Order::equal;
}

struct ByteStringKeyCompare {
    std::size_t length;
    bool fold_case;
    Order operator()(const std::uint8_t* a, const std::uint8_t* b) const {
        return compare_bytes(a, b, length, fold_case);
    }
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
    return f(ByteStringKeyCompare{key.length, key.fold_case});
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
