#include "platform/machine.h"
#include "platform/machine_config.h"

#include <stdexcept>
#include <string>

#include "platform/commdlg/dialog_library.h"
#include "platform/gdi/font_table.h"
#include "platform/kernel/kernel.h"
#include "platform/lzexpand/lz_library.h"
#include "platform/memory/dpmi.h"
#include "platform/memory/global_heap.h"
#include "platform/timer/pc_timer.h"
#include "platform/trace.h"
#include "platform/trace_channels.h"
#include "platform/user/window_manager.h"

namespace qz {

Machine::Machine() : Machine(MachineConfig{}) {}

Machine::Machine(const MachineConfig& config)
    : tracer_(config.trace.any() ? std::make_unique<trace::Tracer>(config.trace) : nullptr),
      heap_(std::make_unique<mem::GlobalHeap>(space_, config.memory_budget)),
      dpmi_(std::make_unique<mem::Dpmi>(space_)),
      kernel_(std::make_unique<kernel::Kernel>(*heap_)),
      windows_places_(std::make_unique<dos::WindowsPlaces>(config.dos.windows)),
      dos_(dos::make_posix_dos(
          space_, [this] { return (kernel_->error_mode() & kernel::SEM_FAILCRITICALERRORS) != 0; }, config.dos)) {
    kernel_->set_windows_directory(windows_places_->windows_directory);
    kernel_->set_system_directory(windows_places_->system_directory);
    if (tracer_) {
        if (config.trace.dos) wrap_dos<trace::TracingDos>(*tracer_);
        if (config.trace.global) {
            heap_trace_ = std::make_unique<trace::HeapTrace>(*tracer_);
            heap_->add_monitor(heap_trace_.get());
        }
        if (config.trace.kernel) kernel_->set_tracer(tracer_.get());
    }
    const dos::Version v = dos_->version();
    kernel_->set_dos_version_word(static_cast<std::uint16_t>(v.major << 8 | v.minor));
    // Every machine is complete: each service comes with it.
    user_ = std::make_unique<user::WindowManager>(&space_);
    timer_ = std::make_unique<timer::PcTimer>(space_, *dpmi_);
    lzexpand::install_lz_library(*this);
    gdi_ = std::make_unique<gdi::FontTable>();
    commdlg::install_common_dialogs(*this, config.dialogs);
}

Machine::~Machine() {
    if (heap_trace_) heap_->remove_monitor(heap_trace_.get());
}

std::unique_ptr<dos::Dos> Machine::replace_dos(std::unique_ptr<dos::Dos> dos) {
    if (!dos) throw std::invalid_argument("a machine needs a DOS");
    std::swap(dos, dos_);
    return dos;
}

void Machine::install(std::unique_ptr<user::User> s) { user_ = std::move(s); }
void Machine::install(std::unique_ptr<gdi::Gdi> s) { gdi_ = std::move(s); }
void Machine::install(std::unique_ptr<timer::IntervalTimer> s) { timer_ = std::move(s); }
void Machine::install(std::unique_ptr<lzexpand::LzExpand> s) { lzexpand_ = std::move(s); }

void Machine::missing(const char* what) {
    throw std::logic_error(std::string("the emulated ") + what + " is not built yet");
}

void Machine::install(std::unique_ptr<commdlg::CommonDialogs> s) {
    if (tracer_ && tracer_->config().dialogs && s) s = std::make_unique<trace::TracingDialogs>(std::move(s), *tracer_);
    commdlg_ = std::move(s);
}

}  // namespace qz
