// PC timing hardware: channel 0 of the programmable interval timer (ports
// 40h and 43h) and the BIOS tick count it drives (0040:006Ch), both running
// from the host's monotonic clock at 1,193,182 Hz.
#pragma once

#include <cstdint>

namespace qz::timer {

inline constexpr std::uint32_t kInputClockHz = 1193182;

class IntervalTimer {
public:
    virtual ~IntervalTimer() = default;
    virtual void out_port(std::uint16_t port, std::uint8_t value) = 0;  // 40h, 43h
    virtual std::uint8_t in_port(std::uint16_t port) = 0;               // 40h
    // The BIOS tick count as the timer interrupt keeps it; the library
    // reads it at 0040:006Ch, which this refreshes first.
    virtual void refresh_bios_data_area() = 0;
};

}  // namespace qz::timer
