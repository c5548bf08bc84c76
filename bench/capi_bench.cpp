// What the C interface adds to a call: QZECODE, the cheapest export,
// through the C function (process lock, instance, per-thread status) beside
// the C++ call of the same export on the same process-wide instance.
#include <benchmark/benchmark.h>

#include "frame/default_instance.h"
#include "qzutil/exports.h"
#include "qzutil/qzutil.h"

namespace {

// The process-wide instance, configured from nothing in the environment.
qz::Library& started_instance() {
    static qz::Library& lib = [&]() -> qz::Library& {
        qzutil_config_reset(0);
        qzutil_start();
        return qz::default_instance().library;
    }();
    return lib;
}

void BM_CApiCall(benchmark::State& state) {
    started_instance();
    QZECODESET(0x0105);
    for (auto _ : state) benchmark::DoNotOptimize(QZECODE());
    if (QZECODE() != 0x0105 || qzutil_last_error() != QZUTIL_OK) state.SkipWithError("wrong result");
}
BENCHMARK(BM_CApiCall);

void BM_CApiCall__CppCall(benchmark::State& state) {
    qz::Library& lib = started_instance();
    qz::QZECODESET(lib, 0x0105);
    for (auto _ : state) benchmark::DoNotOptimize(qz::QZECODE(lib));
    if (qz::QZECODE(lib) != 0x0105) state.SkipWithError("wrong result");
}
BENCHMARK(BM_CApiCall__CppCall);

}  // namespace
