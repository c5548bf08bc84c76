// The one table from native errno values to DOS error numbers.
#pragma once

#include <cstdint>

namespace qz::dos {

// What the failing host call was doing: an I/O error is a read fault while
// reading and a write fault while writing.
enum class NativeOperation { kOther, kRead, kWrite };

std::uint8_t dos_error_from_errno(int native_errno, NativeOperation operation = NativeOperation::kOther);

// Device errors DOS reports through its critical-error handler (19 to 31).
constexpr bool is_critical_error(std::uint8_t error) { return error >= 19 && error <= 31; }

}  // namespace qz::dos
