// Number-to-bytes conversions and back, decimal text to Long, and the
// segmented address parts of strings and variables in the emulated memory.
#include <algorithm>
#include <array>
#include <cstring>

#include "frame/export_impl.h"
#include "strings/numeric.h"
#include "platform/memory/address_space.h"

namespace qz::text {

DecimalValue read_decimal_long(std::span<const std::uint8_t> text) {
    constexpr std::uint64_t kMaxPositive = 2147483647u;
    constexpr std::uint64_t kMaxNegative = 2147483648u;
    std::uint64_t magnitude = 0;
    bool digit_seen = false;
    bool sign_seen = false;
    bool negative = false;
    for (const std::uint8_t b : text) {
        if (b >= '0' && b <= '9') {
            // Held past the largest magnitude only as "too large".
            magnitude = std::min<std::uint64_t>(magnitude * 10 + (b - '0'), kMaxNegative + 1);
            digit_seen = true;
        } else if (b == ',') {
            continue;
        } else if (digit_seen || b > '9') {
            break;
        } else if (b == ' ') {
            continue;
        } else if ((b == '+' || b == '-') && !sign_seen) {
            sign_seen = true;
            negative = b == '-';
        } else {
            break;
        }
    }
    if (magnitude > (negative ? kMaxNegative : kMaxPositive)) return {0, true};
    const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
    return {static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude), false};
}

}  // namespace qz::text

namespace qz::impl {
namespace {

// Little-endian bytes of a value, as the result string.
template <class T>
HostString bytes_result(Library& lib, T value) {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    std::copy(bytes.begin(), bytes.end(), lib.scratch().begin());
    return lib.scratch_result(bytes.size());
}

// The first four bytes at a ByVal String's address, little-endian. They
// are read whatever the text's length, as binary images hold NUL bytes, but
// never past the end of the caller's segment: bytes beyond it read as 0.
std::uint32_t leading_bytes(Library& lib, FarPtr at) {
    if (at.is_null()) return 0;
    const std::uint32_t segment = lib.memory().segment_size(at.selector());
    const std::uint32_t available = segment > at.offset() ? segment - at.offset() : 0;
    // A first byte out of reach is a bad address: let the checked access fault.
    const auto bytes = lib.memory().span(at, std::clamp<std::uint32_t>(available, 1, 4));
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

HostString MKI(Library& lib, std::int16_t value) { return bytes_result(lib, static_cast<std::uint16_t>(value)); }

HostString MKL(Library& lib, std::int32_t value) { return bytes_result(lib, static_cast<std::uint32_t>(value)); }

HostString MKS(Library& lib, FarPtr value) {
    // The Single's bytes as stored, NaN patterns included.
    return bytes_result(lib, lib.memory().read_u32(value));
}

std::int16_t CVI(Library& lib, FarPtr text) { return static_cast<std::int16_t>(leading_bytes(lib, text)); }

std::int32_t CVL(Library& lib, FarPtr text) { return static_cast<std::int32_t>(leading_bytes(lib, text)); }

ResultArea CVS(Library& lib, FarPtr text, ResultArea area) {
    const std::uint32_t bits = leading_bytes(lib, text);
    lib.memory().write_u32(FarPtr(lib.host().data_segment(), area.offset), bits);
    return area;
}

namespace {

// The one body of SADD, SSEG, VARPTR and VARSEG: bit 1 chooses the string's
// text (set) or the argument's own address, bit 0 the segment (set) or the
// offset.
enum AddressPart : unsigned { kOffset = 0, kSegment = 1, kStringText = 2 };

std::int16_t address_part(Library& lib, std::uint32_t argument, unsigned part) {
    FarPtr address = FarPtr::from_raw(argument);
    if (part & kStringText) {
        address = lib.host().deref(HostString{argument}).address;
        // The shared empty string has no text: offset 0 in the caller's
        // default data segment.
        if (address.is_null()) address = FarPtr(lib.host().data_segment(), 0);
    }
    const std::uint16_t value = (part & kSegment) ? address.selector() : address.offset();
    return static_cast<std::int16_t>(value);
}

}  // namespace

std::int16_t SADD(Library& lib, HostString text) { return address_part(lib, text.value, kStringText | kOffset); }

std::int16_t SSEG(Library& lib, HostString text) { return address_part(lib, text.value, kStringText | kSegment); }

std::int16_t VARPTR(Library& lib, FarPtr variable) { return address_part(lib, variable.raw(), kOffset); }

std::int16_t VARSEG(Library& lib, FarPtr variable) { return address_part(lib, variable.raw(), kSegment); }

std::int32_t QZVALLONG(Library& lib, HostString text) {
    const text::DecimalValue v = text::read_decimal_long(lib.text_of(text));
    if (v.overflow) lib.set_error_code(-1);
    return v.value;
}

std::int32_t QZCVUI(Library& lib, FarPtr value) { return lib.memory().read_u16(value); }

std::int16_t QZPARTLONGLOW(Library&, std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t QZSELECTORBUMP(Library& lib, std::int16_t selector) {
    const auto next = static_cast<std::uint16_t>(static_cast<std::uint16_t>(selector) + kHugeSelectorStep);
    return lib.memory().is_valid_selector(next) ? static_cast<std::int16_t>(next) : -1;
}

}  // namespace qz::impl
