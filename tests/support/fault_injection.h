// Failures on demand for the failure-path sweeps: the DOS layer that makes
// its Nth service call fail, and a heap monitor that refuses the Nth global
// allocation. Both count every call they see, so a run without a failure
// tells how many there are to fail in turn.
#pragma once

#include <cstdint>

#include "platform/dos/fault_injecting_dos.h"
#include "platform/memory/global_heap.h"

namespace qz::testing {

// The machine's fault-injecting DOS layer (platform/dos/fault_injecting_dos.h).
using FaultInjectingDos = dos::FaultInjectingDos;

class FailingAllocations final : public mem::HeapMonitor {
public:
    // Refuses allocation number `n` (from 1); 0: none. Persistent: every
    // allocation from the Nth on is refused.
    void fail_alloc(std::uint64_t n, bool persistent = false) {
        fail_at_ = n;
        persistent_ = persistent;
    }
    std::uint64_t allocations() const { return count_; }
    bool failed() const { return failed_; }

    bool allow_alloc(std::uint32_t) override {
        ++count_;
        if (fail_at_ == 0 || count_ < fail_at_ || (count_ > fail_at_ && !persistent_)) return true;
        failed_ = true;
        return false;
    }

private:
    std::uint64_t fail_at_ = 0;
    bool persistent_ = false;
    std::uint64_t count_ = 0;
    bool failed_ = false;
};

}  // namespace qz::testing
