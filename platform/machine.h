// The emulated machine a library instance runs on: address space, global
// memory, DPMI, kernel and DOS. One per program under test; the tool and the
// default library instance use one too.
#pragma once

#include <memory>

#include "platform/memory/address_space.h"

// The services: a user of one includes its header (platform/kernel/kernel.h,
// platform/dos/dos.h, ...); a machine's configuration is in
// platform/machine_config.h.
namespace qz::mem {
class Dpmi;
class GlobalHeap;
class HeapMonitor;
}  // namespace qz::mem
namespace qz::dos {
class Dos;
struct WindowsPlaces;
}  // namespace qz::dos
namespace qz::kernel {
class Kernel;
}
namespace qz::user {
class User;
}
namespace qz::gdi {
class Gdi;
}
namespace qz::timer {
class IntervalTimer;
}
namespace qz::lzexpand {
class LzExpand;
}
namespace qz::commdlg {
class CommonDialogs;
}
namespace qz::trace {
class Tracer;
}

namespace qz {

struct MachineConfig;

class Machine {
public:
    // The built-in configuration: no drive mapped, no trace, the scripted
    // dialogs.
    Machine();
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The trace, when the configuration turned a channel on; null otherwise.
    trace::Tracer* tracer() { return tracer_.get(); }

    mem::AddressSpace& memory() { return space_; }
    mem::GlobalHeap& global_heap() { return *heap_; }
    mem::Dpmi& dpmi() { return *dpmi_; }
    kernel::Kernel& kernel() { return *kernel_; }
    dos::Dos& dos() { return *dos_; }
    // Where the Windows directories and the program's own file are
    // (DosConfig::windows); the kernel reports the directories.
    const dos::WindowsPlaces& windows_places() const { return *windows_places_; }
    // Puts another DOS in place (a layer that wraps the old one, say, to
    // count or fail calls); gives back the one it replaces.
    std::unique_ptr<dos::Dos> replace_dos(std::unique_ptr<dos::Dos> dos);
    // Wraps the machine's DOS in a layer of type Layer (a dos::ForwardingDos
    // made from the old DOS and `args`) and gives the layer.
    template <class Layer, class... Args>
    Layer& wrap_dos(Args&&... args) {
        auto layer = std::make_unique<Layer>(std::move(dos_), std::forward<Args>(args)...);
        Layer& ref = *layer;
        dos_ = std::move(layer);
        return ref;
    }

    // Services whose emulation is installed by default; a program may put
    // another in place, or none (install(nullptr)) to see the library
    // without it. Using one that is not installed fails loudly.
    user::User& user() { return require(user_, "window manager"); }
    gdi::Gdi& gdi() { return require(gdi_, "graphics"); }
    timer::IntervalTimer& timer() { return require(timer_, "interval timer"); }
    lzexpand::LzExpand& lzexpand() { return require(lzexpand_, "LZ expansion library"); }
    commdlg::CommonDialogs& commdlg() { return require(commdlg_, "common dialog library"); }
    void install(std::unique_ptr<user::User> s);
    void install(std::unique_ptr<gdi::Gdi> s);
    void install(std::unique_ptr<timer::IntervalTimer> s);
    void install(std::unique_ptr<lzexpand::LzExpand> s);
    // Traced when the trace's dialog channel is on.
    void install(std::unique_ptr<commdlg::CommonDialogs> s);
    bool has_user() const { return user_ != nullptr; }
    bool has_lzexpand() const { return lzexpand_ != nullptr; }
    bool has_commdlg() const { return commdlg_ != nullptr; }

private:
    template <class S>
    static S& require(const std::unique_ptr<S>& service, const char* what) {
        if (!service) missing(what);
        return *service;
    }
    [[noreturn]] static void missing(const char* what);

    // First, so that it outlives every service that writes to it.
    std::unique_ptr<trace::Tracer> tracer_;
    std::unique_ptr<mem::HeapMonitor> heap_trace_;
    mem::AddressSpace space_;
    std::unique_ptr<mem::GlobalHeap> heap_;
    std::unique_ptr<mem::Dpmi> dpmi_;
    std::unique_ptr<kernel::Kernel> kernel_;
    std::unique_ptr<const dos::WindowsPlaces> windows_places_;
    std::unique_ptr<dos::Dos> dos_;
    std::unique_ptr<user::User> user_;
    std::unique_ptr<gdi::Gdi> gdi_;
    std::unique_ptr<timer::IntervalTimer> timer_;
    std::unique_ptr<lzexpand::LzExpand> lzexpand_;
    std::unique_ptr<commdlg::CommonDialogs> commdlg_;
};

}  // namespace qz
