// Every built export, called in sequences the fuzzer chooses: each input
// runs on a fresh machine whose drives C: (writable) and D: (read-only) are
// scratch folders laid out afresh with the same files. Most inputs make
// well-formed calls (tests/support/call_sequences.h): handles, records and
// arrays that earlier calls gave or laid out, paths of the drives' files,
// boundary numbers. One input in eight makes the hostile calls of
// tests/support/random_calls.h instead, and one in eight runs with every
// trace channel on (its lines dropped). A call that does not return, a
// sanitizer report, a leaked String, a block left after exit, a block
// table over its 50 slots or a change on the read-only drive is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "frame/library.h"
#include "host/reference_host.h"
#include "host/reference_program.h"
#include "platform/machine.h"
#include "platform/machine_config.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/support/call_sequences.h"
#include "tests/support/random_calls.h"

namespace {

// What the person at the common dialogs answers, in turn.
constexpr const char* kAnswers =
    "ok; ok printer=\"PostScript Printer\" copies=3 from=2 to=9 landscape; ok file=C:\\README.TXT filter=2 readonly;"
    "ok color=&HFF00FF; ok face=\"Courier New\" points=14 bold italic underline strikeout; cancel; help ok;"
    "ok file=D:\\NEW.TXT; ok printer=\"HP LaserJet III\" portrait; ok points=0; ok file=C:\\SUB\\..\\X.TXT; cancel";

const qz::testing::ScratchDrives& drives() {
    static const qz::testing::ScratchDrives d{qz::fuzz::Scratch::get().folder("c"), qz::fuzz::Scratch::get().folder("d")};
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool hostile = size > 0 && (data[0] & 7) == 7;
    const bool traced = size > 0 && (data[0] & 7) == 6;
    FuzzedDataProvider input(data, size);
    drives().reset();
    qz::MachineConfig config;
    config.dos.drives = drives().drive_map();
    config.dos.start_in_host_cwd = false;
    config.memory_budget = 16u << 20;
    for (int round = 0; round < 3; ++round) config.dialogs.answers += std::string(kAnswers) + ";";
    if (traced) {
        config.trace.relay = config.trace.dos = config.trace.global = config.trace.kernel = config.trace.dialogs = true;
        config.trace.sink = [](std::string_view) {};
    }

    qz::Machine machine(config);
    qz::host::ReferenceHost host(machine.memory());
    const qz::host::ReferenceProgram program = qz::host::install_reference_program(machine);
    qz::Library lib(machine, host);
    const std::size_t strings = host.live_strings();
    auto next = [&] { return input.ConsumeIntegral<std::uint32_t>(); };
    // Up to 64 calls, while the input lasts and the drives hold less than
    // 256 MB (copies of large files add up; each file stays under 64 MB).
    auto more = [&](int n) {
        if (lib.blocks_in_use() > qz::Library::kBlockSlots) std::abort();
        return n < 64 && input.remaining_bytes() > 0 && (n % 4 != 0 || drives().bytes_held() < (256u << 20));
    };
    if (hostile) {
        qz::testing::RandomCalls calls(lib, host, next);
        const std::size_t with_pool = host.live_strings();
        for (int n = 0; more(n); ++n) calls.call_one();
        if (host.live_strings() != with_pool) std::abort();
    } else {
        // A choice among n takes only the bytes n needs.
        qz::testing::CallSequences calls(lib, host, program, [&](std::uint32_t n) {
            return n == 0 ? input.ConsumeIntegral<std::uint32_t>() : input.ConsumeIntegralInRange<std::uint32_t>(0, n - 1);
        });
        for (int n = 0; more(n); ++n) calls.call_one();
    }
    if (host.live_strings() != strings) std::abort();
    lib.exit();
    if (lib.blocks_in_use() != 0) std::abort();
    if (!drives().read_only_drive_unchanged()) std::abort();
    return 0;
}
