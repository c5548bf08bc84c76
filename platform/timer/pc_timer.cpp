#include "platform/timer/pc_timer.h"

#include <chrono>

namespace qz::timer {

std::uint64_t PcTimer::native_clock_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

PcTimer::PcTimer(mem::AddressSpace& space, mem::Dpmi& dpmi, Clock clock)
    : space_(space), dpmi_(dpmi), clock_(std::move(clock)), start_ns_(clock_()) {}

std::uint64_t PcTimer::now() {
    if (interrupts_off_ > 0) return frozen_at_;
    const std::uint64_t ns = clock_() - start_ns_;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
    return ns / kNsPerSecond * kInputClockHz + ns % kNsPerSecond * kInputClockHz / kNsPerSecond;
}

void PcTimer::disable_interrupts() {
    if (interrupts_off_ == 0) frozen_at_ = now();
    ++interrupts_off_;
}

void PcTimer::enable_interrupts() {
    if (interrupts_off_ > 0) --interrupts_off_;
}

// A count written while the counter ran becomes N at the end of the
// period in which it was written.
void PcTimer::advance(std::uint64_t clocks) {
    if (!running_ || !next_reload_ || clocks < switch_at_) return;
    ticks_at_load_ += (switch_at_ - loaded_at_) / period();
    loaded_at_ = switch_at_;
    reload_ = *next_reload_;
    next_reload_.reset();
}

std::uint16_t PcTimer::count_at(std::uint64_t clocks) const {
    if (!running_) return held_count_;
    const std::uint32_t n = period();
    const auto elapsed = static_cast<std::uint32_t>((clocks - loaded_at_) % n);
    if (mode_ == 3) {
        // Two half periods, each counting down by two from N.
        const std::uint32_t first_half = (n + 1) / 2;
        const std::uint32_t in_half = elapsed < first_half ? elapsed : elapsed - first_half;
        return static_cast<std::uint16_t>(n - 2 * in_half);
    }
    return static_cast<std::uint16_t>(n - elapsed);
}

std::uint64_t PcTimer::ticks_at(std::uint64_t clocks) const {
    if (!running_) return ticks_at_load_;
    return ticks_at_load_ + (clocks - loaded_at_) / period();
}

std::uint64_t PcTimer::ticks() {
    const std::uint64_t clocks = now();
    advance(clocks);
    return ticks_at(clocks);
}

void PcTimer::out_port(std::uint16_t port, std::uint8_t value) {
    if (port == kControlPort) control(value);
    else if (port == kCounter0Port) write_count(value);
}

std::uint8_t PcTimer::in_port(std::uint16_t port) {
    if (port == kCounter0Port) return read_count();
    return 0xFF;
}

void PcTimer::control(std::uint8_t word) {
    const unsigned channel = word >> 6;
    if (channel == 3) {
        // Read-back: bit 5 clear asks for the count, bit 1 selects channel 0.
        if ((word & 0x20) == 0 && (word & 0x02) != 0) latch();
        return;
    }
    if (channel != 0) return;
    const auto access = static_cast<Access>((word >> 4) & 3);
    if (access == kLatch) {
        latch();
        return;
    }
    const std::uint64_t clocks = now();
    advance(clocks);
    // The counter stops where it is until its new count is written.
    ticks_at_load_ = ticks_at(clocks);
    held_count_ = count_at(clocks);
    running_ = false;
    next_reload_.reset();
    access_ = access;
    std::uint8_t mode = (word >> 1) & 7;
    if (mode >= 6) mode = static_cast<std::uint8_t>(mode - 4);  // 6 and 7 are 2 and 3
    mode_ = mode;
    low_written_.reset();
    latched_.reset();
    read_high_next_ = false;
}

void PcTimer::latch() {
    if (latched_) return;  // a latch holds until it has been read
    const std::uint64_t clocks = now();
    advance(clocks);
    latched_ = count_at(clocks);
}

void PcTimer::write_count(std::uint8_t value) {
    switch (access_) {
    case kLowByte:
        load(value);
        break;
    case kHighByte:
        load(static_cast<std::uint16_t>(value << 8));
        break;
    default:
        if (!low_written_) {
            low_written_ = value;
            return;
        }
        load(static_cast<std::uint16_t>(*low_written_ | value << 8));
        low_written_.reset();
        break;
    }
}

void PcTimer::load(std::uint16_t count) {
    const std::uint64_t clocks = now();
    advance(clocks);
    if (running_) {
        next_reload_ = count;
        switch_at_ = loaded_at_ + ((clocks - loaded_at_) / period() + 1) * period();
        return;
    }
    reload_ = count;
    loaded_at_ = clocks;
    running_ = true;
}

std::uint8_t PcTimer::read_count() {
    std::uint16_t count = 0;
    if (latched_) {
        count = *latched_;
    } else {
        const std::uint64_t clocks = now();
        advance(clocks);
        count = count_at(clocks);
    }
    std::uint8_t byte = 0;
    bool done = true;
    switch (access_) {
    case kLowByte:
        byte = static_cast<std::uint8_t>(count);
        break;
    case kHighByte:
        byte = static_cast<std::uint8_t>(count >> 8);
        break;
    default:
        byte = static_cast<std::uint8_t>(read_high_next_ ? count >> 8 : count);
        done = read_high_next_;
        read_high_next_ = !read_high_next_;
        break;
    }
    if (done) latched_.reset();
    return byte;
}

void PcTimer::refresh_bios_data_area() {
    const std::uint16_t selector = dpmi_.segment_to_descriptor(mem::kBiosDataSegment);
    if (selector == 0) return;
    const std::uint64_t total = ticks();
    const std::uint64_t days = total / kTicksPerDay;
    space_.write_u32({selector, kBiosTickCount}, static_cast<std::uint32_t>(total % kTicksPerDay));
    if (days > days_reported_) {
        space_.write_u8({selector, kBiosMidnightFlag}, 1);  // left for its reader to clear
        days_reported_ = days;
    }
}

}  // namespace qz::timer
