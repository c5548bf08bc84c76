#include "frame/default_instance.h"

#include "frame/trace_setting.h"
#include "platform/machine_config.h"

namespace qz {

MachineConfig machine_config_from_environment(const ConfigLayer& last) {
    MachineConfig config;
    config.dos = dos::dos_config_from_environment();
    config.dialogs = commdlg::dialog_config_from_environment();
    config.trace = frame::trace_config_from_environment();
    if (last) last(config);
    return config;
}

ProcessInstance::ProcessInstance() = default;
ProcessInstance::~ProcessInstance() = default;

void ProcessInstance::set_config(const MachineConfig& config) { config_ = std::make_unique<MachineConfig>(config); }

ProcessInstance& ProcessInstance::get() {
    static ProcessInstance holder;
    return holder;
}

MachineConfig& ProcessInstance::config() {
    if (!config_) config_ = std::make_unique<MachineConfig>(machine_config_from_environment());
    return *config_;
}

DefaultInstance& ProcessInstance::instance() {
    if (!instance_) instance_ = std::make_unique<DefaultInstance>(config());
    return *instance_;
}

void ProcessInstance::end() {
    if (!instance_) return;
    instance_->library.exit();
    instance_.reset();
}

DefaultInstance& default_instance() { return ProcessInstance::get().instance(); }

}  // namespace qz
