// The process-wide library instance: one machine, one reference host, the
// reference program and one library, made on first use and kept until the
// process ends or end() is called. The qzutil tool and the C ABI use it;
// tests make instances of their own.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "frame/library.h"
#include "host/reference_host.h"
#include "host/reference_program.h"

namespace qz {

struct MachineConfig;  // platform/machine_config.h

// Settings laid over a configuration, such as a scenario file's.
using ConfigLayer = std::function<void(MachineConfig&)>;

// The configuration of a machine a user runs (the process-wide instance, a
// scenario file's machine), in layers, each overriding the one before: the
// built-in defaults; the environment (the DOS settings of
// dos::dos_config_from_environment, the dialogs' of
// commdlg::dialog_config_from_environment, the trace of
// frame::trace_config_from_environment); then `last`, when given. Every
// other machine is configured by its program alone.
MachineConfig machine_config_from_environment(const ConfigLayer& last = {});

struct DefaultInstance {
    explicit DefaultInstance(const MachineConfig& config)
        : machine(config), host(machine.memory()), program(host::install_reference_program(machine)),
          library(machine, host) {}
    Machine machine;
    host::ReferenceHost host;
    host::ReferenceProgram program;
    Library library;
};

// The holder of the process's instance and its configuration. Whoever
// calls into the instance from more than one thread holds lock() (the C
// ABI does, on every call).
class ProcessInstance {
public:
    static ProcessInstance& get();

    std::recursive_mutex& lock() { return lock_; }
    // The configuration the next start uses: the environment's
    // (machine_config_from_environment) until changed.
    MachineConfig& config();
    void set_config(const MachineConfig& config);
    bool started() const { return instance_ != nullptr; }
    // The running instance, or null before the first start.
    DefaultInstance* running() const { return instance_.get(); }
    // The running instance, started now when there is none.
    DefaultInstance& instance();
    // The exit procedure, then the instance goes; the next use starts anew.
    void end();

    ~ProcessInstance();

private:
    ProcessInstance();
    std::recursive_mutex lock_;
    std::unique_ptr<MachineConfig> config_;
    std::unique_ptr<DefaultInstance> instance_;
};

// ProcessInstance::get().instance().
DefaultInstance& default_instance();

}  // namespace qz
