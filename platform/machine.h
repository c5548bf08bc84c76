// The emulated machine a library instance runs on: address space, global
// memory, DPMI, kernel and DOS. One per program under test; the tool and the
// default library instance use one too.
#pragma once

#include <memory>

#include "platform/dos/host_dos.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"
#include "platform/memory/dpmi.h"
#include "platform/memory/global_heap.h"

namespace qz {

struct MachineConfig {
    std::uint32_t memory_budget = mem::GlobalHeap::kDefaultBudget;
    dos::DosConfig dos;
};

class Machine {
public:
    explicit Machine(const MachineConfig& config = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    mem::AddressSpace& memory() { return space_; }
    mem::GlobalHeap& global_heap() { return heap_; }
    mem::Dpmi& dpmi() { return dpmi_; }
    kernel::Kernel& kernel() { return kernel_; }
    dos::Dos& dos() { return *dos_; }

private:
    mem::AddressSpace space_;
    mem::GlobalHeap heap_;
    mem::Dpmi dpmi_;
    kernel::Kernel kernel_;
    std::unique_ptr<dos::Dos> dos_;
};

}  // namespace qz
