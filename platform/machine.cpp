#include "platform/machine.h"

#include "platform/commdlg/dialog_library.h"
#include "platform/gdi/font_table.h"
#include "platform/lzexpand/lz_library.h"
#include "platform/timer/pc_timer.h"
#include "platform/trace_channels.h"
#include "platform/user/window_manager.h"

namespace qz {

Machine::Machine(const MachineConfig& config)
    : tracer_(config.trace.any() ? std::make_unique<trace::Tracer>(config.trace) : nullptr),
      heap_(space_, config.memory_budget),
      dpmi_(space_),
      kernel_(heap_),
      windows_places_(config.dos.windows),
      dos_(dos::make_posix_dos(
          space_, [this] { return (kernel_.error_mode() & kernel::SEM_FAILCRITICALERRORS) != 0; }, config.dos)) {
    kernel_.set_windows_directory(windows_places_.windows_directory);
    kernel_.set_system_directory(windows_places_.system_directory);
    if (tracer_) {
        if (config.trace.dos) wrap_dos<trace::TracingDos>(*tracer_);
        if (config.trace.global) {
            heap_trace_ = std::make_unique<trace::HeapTrace>(*tracer_);
            heap_.add_monitor(heap_trace_.get());
        }
        if (config.trace.kernel) kernel_.set_tracer(tracer_.get());
    }
    const dos::Version v = dos_->version();
    kernel_.set_dos_version_word(static_cast<std::uint16_t>(v.major << 8 | v.minor));
    // Every machine is complete: each service comes with it.
    user_ = std::make_unique<user::WindowManager>(&space_);
    timer_ = std::make_unique<timer::PcTimer>(space_, dpmi_);
    lzexpand::install_lz_library(*this);
    gdi_ = std::make_unique<gdi::FontTable>();
    commdlg::install_common_dialogs(*this, config.dialogs);
}

Machine::~Machine() {
    if (heap_trace_) heap_.remove_monitor(heap_trace_.get());
}

void Machine::install(std::unique_ptr<commdlg::CommonDialogs> s) {
    if (tracer_ && tracer_->config().dialogs && s) s = std::make_unique<trace::TracingDialogs>(std::move(s), *tracer_);
    commdlg_ = std::move(s);
}

}  // namespace qz
