// Channel 0 of the 8253/8254 programmable interval timer and the BIOS tick
// count it drives, run from a monotonic clock (the host's, by default).
//
// - Port 43h takes control words for channel 0: the counter latch command
//   (access bits 00), or access mode (low byte, high byte, low then high)
//   with the counting mode. Modes 2 (rate generator: the count falls by one
//   per input clock from N to 1) and 3 (square wave: it falls by two, twice
//   per period) are those the system and the library use; the other modes
//   count as mode 2 does, and the BCD bit is not honoured (counts are
//   binary). Read-back commands latch the count when they ask for it.
// - Port 40h reads the latched count (then the live one) and takes the
//   initial count N (0 means 65,536). After a control word the counter
//   stands still, holding its count, until the whole count is written; a
//   count written while it runs takes effect at the end of the current
//   period, as on the chip.
// - Every period of N input clocks ends with the timer interrupt, which
//   adds one to the BIOS tick count; refresh_bios_data_area() writes it to
//   0040:006Ch (32 bits, counted from 0 when the timer starts, back to 0
//   after 1,573,040 ticks, one day, setting the midnight flag at 0040:0070h).
// - While interrupts are off, time stands still for the timer: a section
//   run with interrupts off takes no emulated time, so a latched count and
//   the tick count read in it always belong together.
// - Ports 41h and 42h (channels 1 and 2) read FFh; writes to them and
//   control words for those channels are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/memory/address_space.h"
#include "platform/memory/dpmi.h"
#include "platform/timer/timer.h"

namespace qz::timer {

inline constexpr std::uint16_t kCounter0Port = 0x40;
inline constexpr std::uint16_t kControlPort = 0x43;
inline constexpr std::uint16_t kBiosTickCount = 0x6C;   // offset in the BIOS data area
inline constexpr std::uint16_t kBiosMidnightFlag = 0x70;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

class PcTimer final : public IntervalTimer {
public:
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<std::uint64_t()>;
    static std::uint64_t native_clock_ns();

    PcTimer(mem::AddressSpace& space, mem::Dpmi& dpmi, Clock clock = &PcTimer::native_clock_ns);

    void out_port(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t in_port(std::uint16_t port) override;
    void refresh_bios_data_area() override;
    void disable_interrupts() override;
    void enable_interrupts() override;

    // Timer interrupts since the timer started (the BIOS count before its
    // daily wrap).
    std::uint64_t ticks();

private:
    enum Access : std::uint8_t { kLatch = 0, kLowByte = 1, kHighByte = 2, kLowThenHigh = 3 };

    std::uint64_t now();  // input clocks since the start
    void advance(std::uint64_t clocks);
    std::uint32_t period() const { return reload_ == 0 ? 0x10000u : reload_; }
    std::uint16_t count_at(std::uint64_t clocks) const;
    std::uint64_t ticks_at(std::uint64_t clocks) const;
    void control(std::uint8_t word);
    void latch();
    void write_count(std::uint8_t value);
    void load(std::uint16_t count);
    std::uint8_t read_count();

    mem::AddressSpace& space_;
    mem::Dpmi& dpmi_;
    Clock clock_;
    std::uint64_t start_ns_;
    unsigned interrupts_off_ = 0;
    std::uint64_t frozen_at_ = 0;     // clocks, while interrupts are off

    std::uint8_t mode_ = 3;
    Access access_ = kLowThenHigh;
    std::uint16_t reload_ = 0;        // N, 0 meaning 65,536
    bool running_ = true;             // false from a control word until the count is written
    std::uint16_t held_count_ = 0;    // the count while standing still
    std::uint64_t loaded_at_ = 0;     // clocks when the current period series began
    std::uint64_t ticks_at_load_ = 0;
    std::optional<std::uint16_t> next_reload_;  // written while running
    std::uint64_t switch_at_ = 0;               // clocks when it takes effect
    std::optional<std::uint8_t> low_written_;   // first byte of a low-then-high count
    std::optional<std::uint16_t> latched_;
    bool read_high_next_ = false;
    std::uint64_t days_reported_ = 0;
};

}  // namespace qz::timer
