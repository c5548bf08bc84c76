#include "platform/machine.h"

#include "platform/commdlg/dialog_library.h"
#include "platform/gdi/font_table.h"
#include "platform/lzexpand/lz_library.h"
#include "platform/timer/pc_timer.h"
#include "platform/user/window_manager.h"

namespace qz {

Machine::Machine(const MachineConfig& config)
    : heap_(space_, config.memory_budget),
      dpmi_(space_),
      kernel_(heap_),
      dos_(dos::make_posix_dos(space_, kernel_, config.dos)) {
    const dos::Version v = dos_->version();
    kernel_.set_dos_version_word(static_cast<std::uint16_t>(v.major << 8 | v.minor));
    // Every machine is complete: each service comes with it.
    user_ = std::make_unique<user::WindowManager>(&space_);
    timer_ = std::make_unique<timer::PcTimer>(space_, dpmi_);
    lzexpand::install_lz_library(*this);
    gdi_ = std::make_unique<gdi::FontTable>();
    commdlg::install_common_dialogs(*this, config.dialogs);
}

MachineConfig machine_config_from_environment() {
    MachineConfig config;
    config.dos = dos::dos_config_from_environment();
    config.dialogs = commdlg::dialog_config_from_environment();
    return config;
}

}  // namespace qz
