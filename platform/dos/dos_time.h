// DOS packed dates and times from and to host times, in local time.
#pragma once

#include <ctime>

#include "platform/dos/dos.h"

namespace qz::dos {

// The packed date and time of a host time. Times before 1980-01-01 read as
// 1980-01-01 00:00:00 and times after 2107 as 2107-12-31 23:59:58, the ends
// of what the packed form holds; seconds are rounded down to even.
FileTime pack_time(std::time_t when);

// The host time of a packed date and time. Out-of-range fields (month 13,
// hour 25) are carried over as the C library's calendar arithmetic carries
// them.
std::time_t unpack_time(FileTime when);

}  // namespace qz::dos
