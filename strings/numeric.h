// Decimal text to a 32-bit value under the library's reading rules, for
// any family that reads numbers typed by a user.
#pragma once

#include <cstdint>
#include <span>

namespace qz::text {

struct DecimalValue {
    std::int32_t value = 0;   // 0 on overflow
    bool overflow = false;
};

// Reads digits with commas skipped anywhere, blanks and one sign allowed
// before the first digit; the first other byte ends the number.
DecimalValue read_decimal_long(std::span<const std::uint8_t> text);

}  // namespace qz::text
