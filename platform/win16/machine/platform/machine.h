// The machine of the Wine module: the real 16-bit Windows that loaded it.
// The cross build puts this folder before the tree on the include path, so
// that the frame's "platform/machine.h" is this one there; it offers what
// the emulated Machine offers the library (platform/machine.h), over the
// caller's real selectors, 16-bit global memory and the DOS Wine gives the
// program. A service the module does not have yet fails loudly.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/commdlg/commdlg.h"
#include "platform/dos/dos.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/lzexpand/lzexpand.h"
#include "platform/memory/address_space.h"
#include "platform/memory/dpmi.h"
#include "platform/memory/global_heap.h"
#include "platform/timer/timer.h"
#include "platform/trace.h"
#include "platform/user/user.h"
#include "platform/win16/win16_segments.h"

namespace qz {

struct MachineConfig {
    std::uint32_t memory_budget = mem::GlobalHeap::kDefaultBudget;
    trace::TraceConfig trace;
    // The common dialogs, and any box they open, are cancelled as soon as
    // they wait for the person (QZUTIL_DIALOGS=scripted: the scripted person
    // with no answers).
    bool scripted_person = false;
};

class Machine {
public:
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    trace::Tracer* tracer() { return tracer_.get(); }
    mem::AddressSpace& memory() { return space_; }
    mem::GlobalHeap& global_heap() { return heap_; }
    mem::Dpmi& dpmi() { return dpmi_; }
    kernel::Kernel& kernel() { return kernel_; }
    dos::Dos& dos() { return *dos_; }

    user::User& user() { return require(user_, "window manager"); }
    gdi::Gdi& gdi() { return require(gdi_, "graphics"); }
    timer::IntervalTimer& timer() { return require(timer_, "interval timer"); }
    lzexpand::LzExpand& lzexpand() { return require(lzexpand_, "LZ expansion library"); }
    commdlg::CommonDialogs& commdlg() { return require(commdlg_, "common dialog library"); }
    bool has_user() const { return user_ != nullptr; }
    bool has_lzexpand() const { return lzexpand_ != nullptr; }
    bool has_commdlg() const { return commdlg_ != nullptr; }

    // Set when a call asked for a service the module does not have; taken
    // (and cleared) by the host's failure report.
    bool take_missing_service() { return std::exchange(missing_service_, false); }

private:
    template <class S>
    S& require(const std::unique_ptr<S>& service, const char* what) {
        if (!service) {
            missing_service_ = true;
            throw std::logic_error(std::string("the ") + what + " is not built in the Wine module yet");
        }
        return *service;
    }

    std::unique_ptr<trace::Tracer> tracer_;
    win16::Win16Segments segments_;
    mem::AddressSpace space_;
    mem::GlobalHeap heap_;
    mem::Dpmi dpmi_;
    kernel::Kernel kernel_;
    std::unique_ptr<kernel::ForeignModules> modules_;
    std::unique_ptr<kernel::ForeignProfiles> profiles_;
    std::unique_ptr<dos::Dos> dos_;
    std::unique_ptr<user::User> user_;
    std::unique_ptr<gdi::Gdi> gdi_;
    std::unique_ptr<timer::IntervalTimer> timer_;
    std::unique_ptr<lzexpand::LzExpand> lzexpand_;
    std::unique_ptr<commdlg::CommonDialogs> commdlg_;
    bool missing_service_ = false;
};

}  // namespace qz
