/*
 * Builds the machine on the 16-bit Windows system around it. The constructor joins the address
 * space and heap to the real selectors first, because the services made after that take their
 * memory from there, and then hands the kernel its module and profile services.
 */
#include "platform/machine.h"

#include <windows.h>

#include "platform/timer/pc_timer.h"
#include "platform/trace_channels.h"
#include "platform/win16/win16_commdlg.h"
#include "platform/win16/win16_dos.h"
#include "platform/win16/win16_profile.h"
#include "platform/win16/win16_services.h"

namespace qz {

namespace {
std::string directory(UINT (WINAPI* get)(LPSTR, UINT)) {
    char path[MAX_PATH];
    const UINT n = get(path, sizeof path);
    // Both calls return 0 on failure and the needed size when the buffer is too small, so only a
    // length from 1 to 259 is a path.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string("C:\\WINDOWS");
}
}  // namespace

Machine::Machine(const MachineConfig& config)
    : tracer_(config.trace.any() ? std::make_unique<trace::Tracer>(config.trace) : nullptr),
      heap_(space_, config.memory_budget),
      dpmi_(space_),
      kernel_(heap_) {
    // Every block and every selector the library meets is the real machine's.
    space_.set_selector_source(&segments_);
    heap_.set_foreign_blocks(&segments_);
    dos_ = win16::make_win16_dos(space_);
    modules_ = win16::make_win16_modules(space_);
    kernel_.set_foreign_modules(modules_.get());
    profiles_ = win16::make_win16_profiles(space_);
    kernel_.set_foreign_profiles(profiles_.get());
    kernel_.set_windows_directory(directory(&GetWindowsDirectoryA));
    kernel_.set_system_directory(directory(&GetSystemDirectoryA));
    if (tracer_) {
        // Wrapped before the version is read below, so that call goes through the tracer too.
        if (config.trace.dos) dos_ = std::make_unique<trace::TracingDos>(std::move(dos_), *tracer_);
        if (config.trace.kernel) kernel_.set_tracer(tracer_.get());
    }
    const dos::Version v = dos_->version();
    // The major number takes the high byte: 3.10 gives 0x030A.
    kernel_.set_dos_version_word(static_cast<std::uint16_t>(v.major << 8 | v.minor));
    timer_ = std::make_unique<timer::PcTimer>(space_, dpmi_);
    user_ = win16::make_win16_user(space_);
    lzexpand_ = win16::make_win16_lzexpand(space_);
    gdi_ = win16::make_win16_gdi(space_);
    commdlg_ = win16::make_win16_common_dialogs(space_, config.scripted_person);
    win16::add_common_dialog_library(kernel_, *commdlg_);
}

Machine::~Machine() = default;

}  // namespace qz
