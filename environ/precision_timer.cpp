// The precision timer: stamps of 65,536 input clocks per BIOS tick, read
// from channel 0 of the interval timer and the BIOS tick count. One stamp
// for all callers; neither export touches the library error code.
#include "frame/export_impl.h"
#include "platform/timer/timer.h"
#include "platform/memory/address_space.h"

namespace qz::impl {

namespace {

constexpr std::uint16_t kCounter0 = 0x40;
constexpr std::uint16_t kControl = 0x43;
constexpr std::uint8_t kLatchCounter0 = 0x06;
constexpr std::uint8_t kRateGenerator = 0x34;  // channel 0, low then high byte, mode 2, binary
constexpr std::uint8_t kSquareWave = 0x36;     // the same in mode 3, as the system runs it
constexpr std::uint16_t kBiosTickCount = 0x6C;

struct TimerState : FamilyState {
    std::uint32_t stamp = 0;
};

// Divisor 65,536: the usual tick rate.
void program_counter0(timer::IntervalTimer& timer, std::uint8_t control) {
    timer.out_port(kControl, control);
    timer.out_port(kCounter0, 0);
    timer.out_port(kCounter0, 0);
}

// The tick count's low word; where the BIOS data area cannot be reached
// (no DPMI), 0: the stamps then count within one tick, modulo 65,536.
std::uint16_t bios_ticks(Library& lib, timer::IntervalTimer& timer) {
    const std::optional<std::uint16_t> selector = lib.bios_data_selector();
    if (!selector) return 0;
    timer.refresh_bios_data_area();
    return lib.memory().read_u16({*selector, kBiosTickCount});
}

std::uint32_t read_stamp(Library& lib) {
    timer::IntervalTimer& timer = lib.timer();
    timer::InterruptsOff interrupts_off(timer);
    timer.out_port(kControl, kLatchCounter0);
    const std::uint8_t low = timer.in_port(kCounter0);
    const std::uint8_t high = timer.in_port(kCounter0);
    const auto count = static_cast<std::uint16_t>(low | high << 8);
    const std::uint32_t ticks = bios_ticks(lib, timer);
    return ticks << 16 | static_cast<std::uint16_t>(0x10000u - count);
}

}  // namespace

std::int32_t QZPRECISIONTIMERSTART(Library& lib) {
    program_counter0(lib.timer(), kRateGenerator);
    const std::uint32_t stamp = read_stamp(lib);
    lib.state<TimerState>().stamp = stamp;
    return static_cast<std::int32_t>(stamp);
}

std::int32_t QZPRECISIONTIMEREND(Library& lib) {
    const std::uint32_t stamp = read_stamp(lib);
    program_counter0(lib.timer(), kSquareWave);
    return static_cast<std::int32_t>(stamp - lib.state<TimerState>().stamp);
}

}  // namespace qz::impl
