// The character devices DOS finds under their names in every directory:
// NUL is the host's null device, CON the host's standard input or output;
// AUX, PRN, COM1-4, LPT1-3 and CLOCK$ exist but fail every transfer (this
// machine has no serial port or printer).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/open_files.h"

namespace qz::dos {

enum class Device { kNone, kNull, kConsole, kUnavailable };

// The device a name stands for (any extension), kNone for a file name.
Device device_named(std::string_view name);

// An open of a device with a DOS access code; null with errno set when the
// host refuses it.
OpenFilePtr open_device(Device device, std::uint8_t access);

}  // namespace qz::dos
