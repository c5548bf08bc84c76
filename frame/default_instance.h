// The process-wide library instance: one machine, one reference host and
// one library, made on first use and kept until the process ends. The tool
// and the C ABI use it; tests make instances of their own.
#pragma once

#include "frame/library.h"
#include "host/reference_host.h"

namespace qz {

struct DefaultInstance {
    Machine machine;
    host::ReferenceHost host{machine.memory()};
    Library library{machine, host};
};

DefaultInstance& default_instance();

}  // namespace qz
