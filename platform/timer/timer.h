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
    // CLI and STI around a reading whose parts must belong together (a
    // latched count and the tick count): no tick is delivered in between.
    // They nest; a timer without interrupts of its own ignores them.
    virtual void disable_interrupts() {}
    virtual void enable_interrupts() {}
};

// Interrupts off for the length of a scope.
class InterruptsOff {
public:
    explicit InterruptsOff(IntervalTimer& timer) : timer_(timer) { timer_.disable_interrupts(); }
    ~InterruptsOff() { timer_.enable_interrupts(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    IntervalTimer& timer_;
};

}  // namespace qz::timer
