// What a traced call costs: QZECODE with the relay channel on (a call line
// and a return line), its lines appended to a trace file as the user's
// QZUTIL_TRACE and QZUTIL_TRACE_FILE ask, beside the same lines dropped by
// the sink (the cost of making them alone).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "frame/trace_setting.h"
#include "platform/machine_config.h"
#include "qzutil/exports.h"
#include "tests/support/fixture.h"

namespace {

std::size_t lines_in(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

void BM_TracedCallToFile(benchmark::State& state) {
    qz::testing::TempDir dir;
    const std::filesystem::path file = dir / "trace.txt";
    ::setenv("QZUTIL_TRACE", "relay", 1);
    ::setenv("QZUTIL_TRACE_FILE", file.c_str(), 1);
    qz::MachineConfig config;
    config.trace = qz::frame::trace_config_from_environment();
    ::unsetenv("QZUTIL_TRACE");
    ::unsetenv("QZUTIL_TRACE_FILE");
    {
        qz::testing::Environment env(config);
        config = {};  // the environment's trace alone holds the file now
        for (auto _ : state) benchmark::DoNotOptimize(qz::QZECODE(env.lib));
    }
    // Every call's two lines are in the file once the machine is gone.
    if (lines_in(file) < 2 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("trace lines lost");
}
BENCHMARK(BM_TracedCallToFile);

void BM_TracedCallLinesDropped(benchmark::State& state) {
    qz::MachineConfig config;
    config.trace = qz::frame::parse_trace_setting("relay");
    std::size_t lines = 0;
    config.trace.sink = [&lines](std::string_view line) {
        benchmark::DoNotOptimize(line.data());
        ++lines;
    };
    qz::testing::Environment env(config);
    lines = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qz::QZECODE(env.lib));
    if (lines != 2 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("wrong line count");
}
BENCHMARK(BM_TracedCallLinesDropped);

}  // namespace
