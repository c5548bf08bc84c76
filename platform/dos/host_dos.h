// The DOS layer over the host's file system.
#pragma once

#include <memory>

#include "platform/dos/dos.h"

namespace qz::mem {
class AddressSpace;
}
namespace qz::kernel {
class Kernel;
}

namespace qz::dos {

struct DosConfig {
    Version version{6, 22};
    std::uint8_t sharing_answer = 0xFF;  // multiplex 1000h
    std::uint16_t dpmi_answer = 0;       // multiplex 1686h
};

// The DOS layer reads the critical-error mode from the kernel and writes
// find records at the disk transfer address in the address space.
std::unique_ptr<Dos> make_host_dos(mem::AddressSpace& space, kernel::Kernel& kernel,
                                   const DosConfig& config);

}  // namespace qz::dos
