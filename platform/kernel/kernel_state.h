// The kernel's tables, for the kernel's own source files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/module.h"
#include "platform/kernel/procedure.h"

namespace qz::kernel {

struct Kernel::ProcedureEntry {
    Instance instance;
    std::string name;  // upper case
    Procedure procedure;
};

struct Kernel::State {
    // The changes held back (HeldProfileChanges), with the DOS path of
    // their file; none while nothing holds them.
    std::optional<std::vector<HeldChange>> held_changes;
    std::map<Instance, Module> modules;
    // Found resources: handle -> (instance, key).
    std::map<ResourceHandle, std::pair<Instance, std::pair<ResourceId, ResourceId>>> found;
    std::map<Instance, LibraryUse> library_uses;
    std::vector<Instance> system_libraries;
    std::vector<ProcedureEntry> procedures;  // offset - 1 in the code selector
};

}  // namespace qz::kernel
