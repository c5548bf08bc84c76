// Channel 0 of the interval timer and the BIOS tick count, on a clock the
// test moves by whole input clocks.
#include <memory>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/timer/pc_timer.h"

namespace qz::timer {
namespace {

class PcTimerTest : public ::testing::Test {
protected:
    // Nanoseconds of `clocks` input clocks, rounded up so that the timer's
    // rounding down gives them back exactly.
    static std::uint64_t ns_of(std::uint64_t clocks) {
        return (clocks * 1'000'000'000 + kInputClockHz - 1) / kInputClockHz;
    }
    void run(std::uint64_t clocks) {
        clocks_ += clocks;
        *now_ = ns_of(clocks_);
    }
    void program(std::uint8_t control, std::uint16_t count) {
        timer_.out_port(kControlPort, control);
        timer_.out_port(kCounter0Port, static_cast<std::uint8_t>(count));
        timer_.out_port(kCounter0Port, static_cast<std::uint8_t>(count >> 8));
    }
    std::uint16_t latched_count() {
        timer_.out_port(kControlPort, 0x00);
        const std::uint8_t low = timer_.in_port(kCounter0Port);
        return static_cast<std::uint16_t>(low | timer_.in_port(kCounter0Port) << 8);
    }
    std::uint32_t bios_ticks() {
        timer_.refresh_bios_data_area();
        return machine_.memory().read_u32({machine_.dpmi().segment_to_descriptor(0x40), kBiosTickCount});
    }

    Machine machine_;
    std::shared_ptr<std::uint64_t> now_ = std::make_shared<std::uint64_t>(0);
    std::uint64_t clocks_ = 0;
    PcTimer timer_{machine_.memory(), machine_.dpmi(), [now = now_] { return *now; }};
};

TEST_F(PcTimerTest, StartsInTheSystemsSquareWaveModeAtTheUsualRate) {
    EXPECT_EQ(latched_count(), 0) << "65,536 reads as 0";
    run(1);
    EXPECT_EQ(latched_count(), 65534);
    run(32767);  // the second half period begins
    EXPECT_EQ(latched_count(), 0);
    run(1);
    EXPECT_EQ(latched_count(), 65534);
    EXPECT_EQ(bios_ticks(), 0u);
    run(32768);
    EXPECT_EQ(bios_ticks(), 1u) << "one interrupt per 65,536 clocks";
}

TEST_F(PcTimerTest, RateGeneratorCountsDownByOnePerClock) {
    run(1000);
    program(0x34, 0);
    EXPECT_EQ(latched_count(), 0);
    run(1);
    EXPECT_EQ(latched_count(), 65535);
    run(65534);
    EXPECT_EQ(latched_count(), 1);
    const std::uint32_t ticks = bios_ticks();
    run(1);
    EXPECT_EQ(latched_count(), 0) << "reloaded";
    EXPECT_EQ(bios_ticks(), ticks + 1);
}

TEST_F(PcTimerTest, ASmallDivisorGivesFasterTicks) {
    program(0x34, 1000);
    run(999);
    EXPECT_EQ(latched_count(), 1);
    run(1);
    EXPECT_EQ(latched_count(), 1000);
    run(10 * 1000);
    EXPECT_EQ(bios_ticks(), 11u);
}

TEST_F(PcTimerTest, ALatchHoldsTheCountUntilBothBytesAreRead) {
    program(0x34, 0);
    run(100);
    timer_.out_port(kControlPort, 0x00);
    run(5000);
    const std::uint8_t low = timer_.in_port(kCounter0Port);
    run(5000);
    const std::uint8_t high = timer_.in_port(kCounter0Port);
    EXPECT_EQ(low | high << 8, 65536 - 100);
    // Once read, the next reads are of the running count.
    const std::uint8_t live_low = timer_.in_port(kCounter0Port);
    const std::uint8_t live_high = timer_.in_port(kCounter0Port);
    EXPECT_EQ(live_low | live_high << 8, 65536 - 10100);
}

TEST_F(PcTimerTest, ASecondLatchBeforeTheFirstIsReadIsIgnored) {
    program(0x34, 0);
    run(10);
    timer_.out_port(kControlPort, 0x00);
    run(10);
    timer_.out_port(kControlPort, 0x00);
    EXPECT_EQ(latched_count(), 65536 - 10);  // latched_count latches again, still ignored
}

TEST_F(PcTimerTest, ReadBackLatchesTheCount) {
    program(0x34, 0);
    run(7);
    timer_.out_port(kControlPort, 0xD2);  // read-back: count (not status) of channel 0
    run(7);
    const std::uint8_t low = timer_.in_port(kCounter0Port);
    EXPECT_EQ(low | timer_.in_port(kCounter0Port) << 8, 65536 - 7);
}

TEST_F(PcTimerTest, SingleByteAccessModes) {
    program(0x34, 0);
    timer_.out_port(kControlPort, 0x14);  // low byte only, mode 2
    timer_.out_port(kCounter0Port, 200);
    run(50);
    EXPECT_EQ(timer_.in_port(kCounter0Port), 150);
    EXPECT_EQ(timer_.in_port(kCounter0Port), 150) << "no byte flip-flop";
    timer_.out_port(kControlPort, 0x24);  // high byte only, mode 2
    timer_.out_port(kCounter0Port, 0x02);  // count 0x200
    run(0x100);
    EXPECT_EQ(timer_.in_port(kCounter0Port), 0x01);
}

TEST_F(PcTimerTest, TheCounterStandsStillFromAControlWordUntilItsCount) {
    program(0x34, 0);
    run(100);
    timer_.out_port(kControlPort, 0x34);
    const std::uint32_t ticks = bios_ticks();
    run(70000);
    EXPECT_EQ(latched_count(), 65536 - 100);
    EXPECT_EQ(bios_ticks(), ticks) << "no interrupts while it stands";
    timer_.out_port(kCounter0Port, 0);
    run(10);
    EXPECT_EQ(latched_count(), 65536 - 100) << "half a count is not a count";
    timer_.out_port(kCounter0Port, 0);
    run(10);
    EXPECT_EQ(latched_count(), 65536 - 10);
}

TEST_F(PcTimerTest, ACountWrittenWhileRunningTakesEffectAtTheEndOfThePeriod) {
    program(0x34, 1000);
    run(300);
    timer_.out_port(kCounter0Port, 0x64);  // 100, low then high
    timer_.out_port(kCounter0Port, 0x00);
    run(100);
    EXPECT_EQ(latched_count(), 600) << "the old period goes on";
    run(600);
    EXPECT_EQ(latched_count(), 100) << "then the new one";
    run(250);
    EXPECT_EQ(latched_count(), 50);
    EXPECT_EQ(bios_ticks(), 3u);
}

TEST_F(PcTimerTest, NoTimeGoesByWhileInterruptsAreOff) {
    program(0x34, 0);
    run(65535);
    timer_.disable_interrupts();
    run(10);  // across a tick boundary
    const std::uint16_t count = latched_count();
    const std::uint32_t ticks = bios_ticks();
    timer_.enable_interrupts();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ticks, 0u) << "the count and the tick count belong together";
    EXPECT_EQ(bios_ticks(), 1u);
    EXPECT_EQ(latched_count(), 65536 - 9);
}

TEST_F(PcTimerTest, TheTickCountWrapsAtMidnight) {
    program(0x34, 1);  // a tick per clock, to reach a day quickly
    run(kTicksPerDay - 1);
    EXPECT_EQ(bios_ticks(), kTicksPerDay - 1);
    const std::uint16_t bios = machine_.dpmi().segment_to_descriptor(0x40);
    EXPECT_EQ(machine_.memory().read_u8({bios, kBiosMidnightFlag}), 0);
    run(3);
    EXPECT_EQ(bios_ticks(), 2u);
    EXPECT_EQ(machine_.memory().read_u8({bios, kBiosMidnightFlag}), 1);
}

TEST_F(PcTimerTest, OtherChannelsAreNotThere) {
    EXPECT_EQ(timer_.in_port(0x41), 0xFF);
    EXPECT_EQ(timer_.in_port(0x42), 0xFF);
    timer_.out_port(kControlPort, 0xB6);  // a control word for channel 2
    run(3);
    EXPECT_EQ(latched_count(), 65530) << "channel 0 keeps its square wave";
}

TEST(DefaultMachine, HasAnIntervalTimerOnTheHostClock) {
    Machine machine;
    IntervalTimer& timer = machine.timer();
    timer.out_port(kControlPort, 0x34);
    timer.out_port(kCounter0Port, 0);
    timer.out_port(kCounter0Port, 0);
    timer.refresh_bios_data_area();
    EXPECT_NE(machine.dpmi().segment_to_descriptor(0x40), 0);
}

}  // namespace
}  // namespace qz::timer
