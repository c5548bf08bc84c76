// The process-wide library instance: one machine, one reference host and
// one library, made on first use and kept until the process ends. The tool
// and the C ABI use it; tests make instances of their own.
#pragma once

#include "frame/library.h"
#include "frame/trace_setting.h"
#include "host/reference_host.h"
#include "host/reference_program.h"

namespace qz {

// The machine takes its DOS settings (drives, version, sharing and DPMI
// answers), who answers its dialogs and its trace (QZUTIL_TRACE,
// QZUTIL_TRACE_FILE) from the environment, as a user's command line would
// set them.
struct DefaultInstance {
    Machine machine{MachineConfig{mem::GlobalHeap::kDefaultBudget, dos::dos_config_from_environment(),
                                  commdlg::dialog_config_from_environment(),
                                  frame::trace_config_from_environment()}};
    host::ReferenceHost host{machine.memory()};
    host::ReferenceProgram program{host::install_reference_program(machine)};
    Library library{machine, host};
};

DefaultInstance& default_instance();

}  // namespace qz
