// What the trace costs when it is off: QZECODE, the cheapest export, through
// its public entry (which asks whether the machine has a trace) beside the
// same body behind the same memory-fault boundary with no trace code.
#include <benchmark/benchmark.h>

#include "frame/export_impl.h"
#include "host/reference_host.h"
#include "platform/machine.h"
#include "platform/memory/address_space.h"
#include "qzutil/exports.h"

namespace {

struct Instance {
    qz::Machine machine;
    qz::host::ReferenceHost host{machine.memory()};
    qz::Library lib{machine, host};
};

// The export's entry as it was before the trace: the fault boundary alone,
// kept out of line as the public entry is.
[[gnu::noinline]] std::int16_t qzecode_without_trace(qz::Library& lib) {
    try {
        return qz::impl::QZECODE(lib);
    } catch (const qz::mem::MemoryFault& fault) {
        lib.host().memory_fault("QZECODE", fault);
        return 0;
    }
}

void BM_QzecodeTraceOff(benchmark::State& state) {
    Instance i;
    i.lib.set_error_code(0x0105);
    for (auto _ : state) benchmark::DoNotOptimize(qz::QZECODE(i.lib));
    if (qz::QZECODE(i.lib) != 0x0105) state.SkipWithError("wrong result");
}
BENCHMARK(BM_QzecodeTraceOff);

void BM_QzecodeNoTraceCode(benchmark::State& state) {
    Instance i;
    i.lib.set_error_code(0x0105);
    for (auto _ : state) benchmark::DoNotOptimize(qzecode_without_trace(i.lib));
    if (qzecode_without_trace(i.lib) != 0x0105) state.SkipWithError("wrong result");
}
BENCHMARK(BM_QzecodeNoTraceCode);

}  // namespace
