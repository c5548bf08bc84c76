// The reference host's string services, which every String result pays
// for, beside making and dropping a std::string of the same text.
#include <benchmark/benchmark.h>

#include <string>

#include "host/reference_host.h"
#include "platform/memory/address_space.h"

namespace {

const std::string kLine(78, 'x');

void BM_HostStringMakeRelease(benchmark::State& state) {
    qz::mem::AddressSpace memory;
    qz::host::ReferenceHost host(memory);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kLine.data());
    for (auto _ : state) {
        const qz::HostString s = host.make_string({bytes, kLine.size()});
        benchmark::DoNotOptimize(s);
        host.release(s);
    }
}
BENCHMARK(BM_HostStringMakeRelease);

void BM_HostStringMakeRelease__StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string s(kLine.data(), kLine.size());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_HostStringMakeRelease__StdString);

void BM_HostStringDeref(benchmark::State& state) {
    qz::mem::AddressSpace memory;
    qz::host::ReferenceHost host(memory);
    const qz::HostString s = host.new_string(kLine);
    for (auto _ : state) benchmark::DoNotOptimize(host.deref(s));
}
BENCHMARK(BM_HostStringDeref);

}  // namespace
