// Every built export, called in sequences the fuzzer chooses, with good and
// hostile arguments: each input runs on a fresh machine whose only drive is
// a private temporary directory. A call that does not return, a sanitizer
// report, a leaked String or a block left after exit is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "frame/library.h"
#include "host/reference_host.h"
#include "host/reference_program.h"
#include "platform/dos/drive_map.h"
#include "platform/machine.h"
#include "tests/support/random_calls.h"

namespace {

const std::string& drive_root() {
    static const std::string root = [] {
        std::string pattern = "/tmp/qz-fuzz-exports-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    qz::MachineConfig config;
    qz::dos::DriveMap drives;
    drives.map(2, qz::dos::DriveConfig{drive_root(), "", false, {}});
    drives.select_drive(2);
    config.dos.drives = drives;
    config.dos.start_in_host_cwd = false;
    config.memory_budget = 16u << 20;

    qz::Machine machine(config);
    qz::host::ReferenceHost host(machine.memory());
    qz::host::install_reference_program(machine);
    qz::Library lib(machine, host);
    {
        qz::testing::RandomCalls calls(lib, host, [&] { return input.ConsumeIntegral<std::uint32_t>(); });
        const std::size_t strings = host.live_strings();
        for (int n = 0; n < 64 && input.remaining_bytes() > 0; ++n) calls.call_one();
        if (host.live_strings() != strings) std::abort();
    }
    lib.exit();
    if (lib.blocks_in_use() != 0) std::abort();
    return 0;
}
