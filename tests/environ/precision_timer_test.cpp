// The precision timer over the machine's interval timer: exact intervals
// on a timer driven by a clock the test moves, and one real short sleep on
// the machine's own timer with a generous tolerance.
#include <chrono>
#include <memory>
#include <thread>

#include "platform/machine_config.h"
#include "platform/timer/pc_timer.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;

class PrecisionTimerTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        install_timer(machine());
    }
    void install_timer(Machine& m) {
        auto timer = std::make_unique<timer::PcTimer>(m.memory(), m.dpmi(), [this] { return *now_ns_; });
        timer_ = timer.get();
        m.install(std::unique_ptr<timer::IntervalTimer>(std::move(timer)));
    }
    void wait(std::uint64_t ns) { *now_ns_ += ns; }

    std::shared_ptr<std::uint64_t> now_ns_ = std::make_shared<std::uint64_t>(5 * kSecond);
    timer::PcTimer* timer_ = nullptr;
};

struct IntervalCase {
    std::uint64_t ns;
    std::int32_t units;
};

class IntervalTest : public PrecisionTimerTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalTest, UnitsElapsedAreInputClocksModulo2To32) {
    wait(3 * kSecond + 12345);  // start anywhere within a tick
    qz::QZPRECISIONTIMERSTART(lib());
    wait(GetParam().ns);
    EXPECT_EQ(qz::QZPRECISIONTIMEREND(lib()), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntervalTest,
    ::testing::Values(IntervalCase{0, 0}, IntervalCase{1000, 1},  // 1 microsecond: 1.19 clocks
                      IntervalCase{kSecond, 1193182},
                      IntervalCase{kSecond / 10, 119318},
                      // Just under 30 minutes still fit; 30 come back negative.
                      IntervalCase{1799 * kSecond, 2146534418},
                      IntervalCase{1800 * kSecond, static_cast<std::int32_t>(1800ull * 1193182 - (1ull << 32))},
                      // Past about an hour the count wraps.
                      IntervalCase{3600 * kSecond, static_cast<std::int32_t>(3600ull * 1193182 - (1ull << 32))}));

TEST_F(PrecisionTimerTest, StartReturnsTheStampOfTicksAndClocks) {
    wait(kSecond);  // 18 ticks and 13,534 clocks since the timer started
    const std::int32_t stamp = qz::QZPRECISIONTIMERSTART(lib());
    // Reprogramming begins a new tick period: the clock part starts at 0.
    EXPECT_EQ(stamp, 18 << 16);
    wait(kSecond);
    EXPECT_EQ(qz::QZPRECISIONTIMEREND(lib()), 1193182);
}

TEST_F(PrecisionTimerTest, EndWithoutStartMeasuresFromStampZero) {
    wait(kSecond / 2);  // 596,591 clocks: 9 ticks and 6,767 clocks
    // Without a start the timer still runs in the system's square-wave
    // mode, whose count falls by two per clock.
    EXPECT_EQ(qz::QZPRECISIONTIMEREND(lib()), 9 * 65536 + 2 * 6767);
}

TEST_F(PrecisionTimerTest, EachStartReplacesTheStampForEveryCaller) {
    qz::QZPRECISIONTIMERSTART(lib());
    wait(kSecond);
    qz::QZPRECISIONTIMERSTART(lib());
    wait(kSecond / 10);
    EXPECT_EQ(qz::QZPRECISIONTIMEREND(lib()), 119318);
}

TEST_F(PrecisionTimerTest, EndPutsChannel0BackInSquareWaveMode) {
    qz::QZPRECISIONTIMERSTART(lib());
    wait(kSecond);
    qz::QZPRECISIONTIMEREND(lib());
    wait(1000);
    // Mode 3 counts down by two: two readings one clock apart differ by 2.
    auto read = [&] {
        timer_->out_port(0x43, 0x00);
        const std::uint8_t low = timer_->in_port(0x40);
        return static_cast<std::uint16_t>(low | timer_->in_port(0x40) << 8);
    };
    const std::uint16_t first = read();
    wait(1000);  // 1.19 clocks: one clock
    EXPECT_EQ(first - read(), 2);
    EXPECT_EQ(first % 2, 0);
}

TEST_F(PrecisionTimerTest, TimerExportsLeaveTheErrorCodeAlone) {
    lib().set_error_code(-4);
    qz::QZPRECISIONTIMERSTART(lib());
    qz::QZPRECISIONTIMEREND(lib());
    EXPECT_EQ(lib().error_code(), -4);
}

// Without DPMI the BIOS tick count cannot be read: the stamps then hold the
// clock count within one tick only.
TEST_F(PrecisionTimerTest, WithoutTheBiosDataAreaOnlyTheCountWithinATickIsMeasured) {
    MachineConfig config;
    config.dos.dpmi_answer = 0x1686;
    Environment env(config);
    install_timer(env.machine);
    ASSERT_FALSE(env.lib.bios_data_selector());
    qz::QZPRECISIONTIMERSTART(env.lib);
    wait(kSecond);
    EXPECT_EQ(qz::QZPRECISIONTIMEREND(env.lib), 1193182 % 65536);
}

// The machine's own timer runs from the host's monotonic clock.
TEST(PrecisionTimerOnTheHostClock, ASleepOf200MillisecondsMeasuresAbout238636Units) {
    Environment env;
    qz::QZPRECISIONTIMERSTART(env.lib);
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::int32_t units = qz::QZPRECISIONTIMEREND(env.lib);
    const double slept = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GE(units, 200 * 1193);  // never less than the sleep
    EXPECT_LE(units, static_cast<std::int32_t>((slept + 0.5) * 1193182)) << "slept " << slept << " s";
}

TEST(PrecisionTimerOnTheHostClock, BackToBackCallsGiveASmallPositiveNumber) {
    Environment env;
    qz::QZPRECISIONTIMERSTART(env.lib);
    const std::int32_t units = qz::QZPRECISIONTIMEREND(env.lib);
    EXPECT_GE(units, 0);
    EXPECT_LT(units, 1193182) << "well under a second";
}

}  // namespace
}  // namespace qz::testing
