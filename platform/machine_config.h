// The configuration a machine (platform/machine.h) is made from.
#pragma once

#include <cstdint>

#include "platform/commdlg/dialog_config.h"
#include "platform/dos/posix_dos.h"
#include "platform/memory/global_handle.h"
#include "platform/trace_config.h"

namespace qz {

struct MachineConfig {
    std::uint32_t memory_budget = mem::kDefaultHeapBudget;
    dos::DosConfig dos;
    commdlg::DialogConfig dialogs;  // who answers the common dialogs
    // The trace's channels and where its lines go; all off by default.
    trace::TraceConfig trace;
};

}  // namespace qz
