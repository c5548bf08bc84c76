// The C ABI (include/qzutil/qzutil.h): the services around the exports of
// the process-wide instance (its configuration, Strings, caller memory,
// faults); the exports themselves are in c_exports.cpp. Each entry takes
// the process lock and catches everything (c_abi_entry.h).
#include "qzutil/qzutil.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "exports/c_abi_entry.h"
#include "frame/default_instance.h"
#include "exports/export_table.h"
#include "platform/commdlg/dialog_library.h"
#include "platform/machine_config.h"
#include "platform/memory/address_space.h"
#include "qzutil/exports.h"

namespace qz::c_abi {

thread_local int last_status = QZUTIL_OK;

int status_of_current_exception() {
    try {
        throw;
    } catch (const Refused& r) {
        return r.status;
    } catch (const mem::MemoryFault&) {
        return QZUTIL_E_ADDRESS;
    } catch (const std::bad_alloc&) {
        return QZUTIL_E_NO_MEMORY;
    } catch (const std::length_error&) {
        return QZUTIL_E_TOO_LONG;
    } catch (...) {
        return QZUTIL_E_FAILED;
    }
}

std::string message_of_current_exception() {
    try {
        throw;
    } catch (const Refused& r) {
        return qzutil_error_message(r.status);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The holder of the process's instance, found once.
ProcessInstance& process() {
    static ProcessInstance& holder = ProcessInstance::get();
    return holder;
}

namespace {

// Instances ended by qzutil_shutdown so far: what a binding compares to
// know that a handle it kept is void. Changed under the process lock, and
// read without it through qzutil_generation_word, so every access is atomic.
alignas(std::atomic_ref<std::uint32_t>::required_alignment) std::uint32_t ended_instances = 0;

std::uint32_t instances_ended() { return std::atomic_ref(ended_instances).load(std::memory_order_acquire); }

int drive_number(char letter) {
    const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (upper < 'A' || upper > 'Z') throw Refused{QZUTIL_E_ARGUMENT};
    return upper - 'A';
}

dos::DriveMap& drives_of(MachineConfig& config) {
    if (!config.dos.drives) config.dos.drives = dos::DriveMap{};  // none yet: only what is configured
    return *config.dos.drives;
}

// A String's text in place, refusing what is not a live String. Handle 0
// is the empty string.
std::span<const std::uint8_t> string_text(DefaultInstance& in, qzutil_string string) {
    if (string == 0) return {};
    try {
        const host::TextRef ref = in.host.deref(HostString{string});
        if (ref.length == 0) return {};
        return in.machine.memory().span(ref.address, ref.length);
    } catch (const mem::MemoryFault&) {
        throw Refused{QZUTIL_E_HANDLE};
    }
}

std::span<const std::uint8_t> bytes_of(const void* bytes, std::size_t length) {
    if (bytes == nullptr && length != 0) throw Refused{QZUTIL_E_ARGUMENT};
    if (length > host::kMaxStringLength) throw Refused{QZUTIL_E_TOO_LONG};
    return {static_cast<const std::uint8_t*>(bytes), length};
}

void copy_cut(char* out, std::size_t size, std::string_view text) {
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace
}  // namespace qz::c_abi

using qz::DefaultInstance;
using qz::MachineConfig;
using qz::c_abi::Refused;

// The header's version is the project's.
static_assert(QZUTIL_VERSION_MAJOR == QZ_PROJECT_VERSION_MAJOR && QZUTIL_VERSION_MINOR == QZ_PROJECT_VERSION_MINOR &&
                  QZUTIL_VERSION_PATCH == QZ_PROJECT_VERSION_PATCH,
              "qzutil.h's QZUTIL_VERSION_* differ from the project's version");

extern "C" {

const char* qzutil_version(void) { return QZ_PROJECT_VERSION; }

int qzutil_last_error(void) { return qz::c_abi::last_status; }

const char* qzutil_error_message(int status) {
    switch (status) {
        case QZUTIL_OK: return "success";
        case QZUTIL_E_ARGUMENT: return "an argument is out of range or a null pointer";
        case QZUTIL_E_STARTED: return "the library instance has started: configure it before its first use";
        case QZUTIL_E_NO_MEMORY: return "no room left in the caller's memory";
        case QZUTIL_E_ADDRESS: return "the far address and length name no caller memory";
        case QZUTIL_E_HANDLE: return "not a live String handle";
        case QZUTIL_E_START: return "the library instance could not start";
        case QZUTIL_E_TOO_LONG: return "the text is longer than a String can hold";
        case QZUTIL_E_FAILED: return "the call stopped at an unexpected failure";
        case QZUTIL_E_UNSUPPORTED: return "this build does not offer that setting yet";
        case QZUTIL_E_NO_FOLDER: return "the drive's folder does not exist or is no folder (nothing makes it)";
        default: return "unknown status";
    }
}

int qzutil_start(void) {
    return qz::c_abi::status_service([](DefaultInstance&) {});
}

int qzutil_shutdown(void) {
    try {
        std::lock_guard guard(qz::ProcessInstance::get().lock());
        if (qz::ProcessInstance::get().started()) {
            qz::ProcessInstance::get().end();
            std::atomic_ref(qz::c_abi::ended_instances).fetch_add(1, std::memory_order_release);
        }
        return qz::c_abi::last_status = QZUTIL_OK;
    } catch (...) {
        return qz::c_abi::last_status = QZUTIL_E_FAILED;
    }
}

uint32_t qzutil_generation(void) {
    try {
        std::lock_guard guard(qz::ProcessInstance::get().lock());
        return qz::c_abi::instances_ended();
    } catch (...) {
        return qz::c_abi::instances_ended();
    }
}

const volatile uint32_t* qzutil_generation_word(void) { return &qz::c_abi::ended_instances; }

int qzutil_started(void) {
    try {
        std::lock_guard guard(qz::ProcessInstance::get().lock());
        return qz::ProcessInstance::get().started() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int qzutil_config_reset(int from_environment) {
    try {
        std::lock_guard guard(qz::ProcessInstance::get().lock());
        if (qz::ProcessInstance::get().started()) return qz::c_abi::last_status = QZUTIL_E_STARTED;
        MachineConfig config;
        if (from_environment != 0) config = qz::machine_config_from_environment();
        else config.dos.drives = qz::dos::DriveMap{};
        qz::ProcessInstance::get().set_config(config);
        return qz::c_abi::last_status = QZUTIL_OK;
    } catch (...) {
        return qz::c_abi::last_status = qz::c_abi::status_of_current_exception();
    }
}

int qzutil_config_drive(char letter, const char* native_directory, int read_only) {
    return qz::c_abi::configure([&](MachineConfig& c) {
        const int drive = qz::c_abi::drive_number(letter);
        qz::dos::DriveConfig drive_config;
        drive_config.native_root = native_directory != nullptr ? native_directory : "";
        // Nothing makes a mapped drive's folder: one that is not there (or
        // no folder) is refused now, not a drive that fails every call.
        struct stat info {};
        if (!drive_config.native_root.empty() &&
            (::stat(drive_config.native_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
            throw Refused{QZUTIL_E_NO_FOLDER};
        drive_config.read_only = read_only != 0;
        qz::dos::map_users_drive(qz::c_abi::drives_of(c), c.dos.windows, drive, std::move(drive_config));
    });
}

int qzutil_config_current_drive(char letter) {
    return qz::c_abi::configure([&](MachineConfig& c) {
        const int drive = qz::c_abi::drive_number(letter);
        if (!qz::c_abi::drives_of(c).select_drive(drive)) throw Refused{QZUTIL_E_ARGUMENT};
        c.dos.start_in_host_cwd = false;
    });
}

int qzutil_config_dos_version(int major, int minor) {
    return qz::c_abi::configure([&](MachineConfig& c) {
        if (major < 2 || major > 255 || minor < 0 || minor > 255) throw Refused{QZUTIL_E_ARGUMENT};
        c.dos.version = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
    });
}

int qzutil_config_sharing(int installed) {
    return qz::c_abi::configure([&](MachineConfig& c) { c.dos.sharing_answer = installed != 0 ? 0xFF : 0; });
}

int qzutil_config_memory_budget(uint32_t bytes) {
    return qz::c_abi::configure([&](MachineConfig& c) {
        if (bytes < qz::mem::kSegmentSize) throw Refused{QZUTIL_E_ARGUMENT};
        c.memory_budget = bytes;
    });
}

int qzutil_config_dialog_answers(const char* answers) {
    return qz::c_abi::configure([&](MachineConfig& c) {
        const std::string text = answers != nullptr ? answers : "";
        if (!qz::commdlg::parse_answers(text)) throw Refused{QZUTIL_E_ARGUMENT};
        c.dialogs.answers = text;
        c.dialogs.provider = qz::commdlg::DialogProvider::scripted;  // answers are the scripted user's
    });
}

qzutil_string qzutil_string_new(const void* bytes, size_t length) {
    return qz::c_abi::service<qzutil_string>(0, [&](DefaultInstance& in) {
        return in.host.make_string(qz::c_abi::bytes_of(bytes, length)).value;
    });
}

int32_t qzutil_string_length(qzutil_string string) {
    const auto length = qz::c_abi::service<int32_t>(-1, [&](DefaultInstance& in) {
        return static_cast<int32_t>(qz::c_abi::string_text(in, string).size());
    });
    return length < 0 ? qz::c_abi::last_status : length;
}

int32_t qzutil_string_read(qzutil_string string, void* buffer, size_t size) {
    const auto length = qz::c_abi::service<int32_t>(-1, [&](DefaultInstance& in) {
        if (buffer == nullptr && size != 0) throw Refused{QZUTIL_E_ARGUMENT};
        const auto text = qz::c_abi::string_text(in, string);
        if (size != 0) std::memcpy(buffer, text.data(), std::min(size, text.size()));
        return static_cast<int32_t>(text.size());
    });
    return length < 0 ? qz::c_abi::last_status : length;
}

int qzutil_string_assign(qzutil_string string, const void* bytes, size_t length) {
    return qz::c_abi::status_service([&](DefaultInstance& in) {
        const auto text = qz::c_abi::bytes_of(bytes, length);
        if (string == 0) throw Refused{QZUTIL_E_HANDLE};
        qz::c_abi::string_text(in, string);  // refuses what is not a live String
        in.host.assign(qz::HostString{string}, text);
    });
}

int qzutil_string_free(qzutil_string string) {
    return qz::c_abi::status_service([&](DefaultInstance& in) {
        if (string == 0) return;
        qz::c_abi::string_text(in, string);
        in.host.release(qz::HostString{string});
    });
}

int32_t qzutil_string_count(void) {
    const auto count = qz::c_abi::service<int32_t>(-1, [](DefaultInstance& in) {
        return static_cast<int32_t>(in.host.live_strings());
    });
    return count < 0 ? qz::c_abi::last_status : count;
}

qzutil_far qzutil_string_array_new(uint32_t count) {
    return qz::c_abi::service<qzutil_far>(0, [&](DefaultInstance& in) {
        if (count == 0 || count > 0x3FFFFFFFu) throw Refused{QZUTIL_E_ARGUMENT};
        // Its handles must fit one block: refused before any host memory is
        // taken for that many Strings.
        if (count > qz::mem::AddressSpace::kMaxBlockSize / 4) throw Refused{QZUTIL_E_NO_MEMORY};
        try {
            return in.host.new_string_array(std::vector<std::string>(count)).raw();
        } catch (const std::runtime_error&) {
            throw Refused{QZUTIL_E_NO_MEMORY};
        }
    });
}

qzutil_string qzutil_string_array_get(qzutil_far first, uint32_t index) {
    return qz::c_abi::service<qzutil_string>(0, [&](DefaultInstance& in) {
        if (index > 0x3FFFFFFFu) throw Refused{QZUTIL_E_ARGUMENT};
        const qz::FarPtr at = qz::huge_add(qz::FarPtr::from_raw(first), index * 4);
        return in.machine.memory().read_u32(at);
    });
}

qzutil_far qzutil_data_alloc(uint32_t bytes) {
    return qz::c_abi::service<qzutil_far>(0, [&](DefaultInstance& in) {
        if (bytes == 0 || bytes > 0xFFFF) throw Refused{QZUTIL_E_ARGUMENT};
        try {
            return in.host.alloc_data(static_cast<std::uint16_t>(bytes)).raw();
        } catch (const std::runtime_error&) {
            throw Refused{QZUTIL_E_NO_MEMORY};
        }
    });
}

qzutil_far qzutil_huge_alloc(uint32_t bytes) {
    return qz::c_abi::service<qzutil_far>(0, [&](DefaultInstance& in) {
        if (bytes == 0) throw Refused{QZUTIL_E_ARGUMENT};
        try {
            return in.host.alloc_huge(bytes).raw();
        } catch (const std::runtime_error&) {
            throw Refused{QZUTIL_E_NO_MEMORY};
        }
    });
}

int qzutil_huge_free(qzutil_far block) {
    return qz::c_abi::status_service([&](DefaultInstance& in) {
        const qz::FarPtr at = qz::FarPtr::from_raw(block);
        if (at.offset() != 0 || !in.host.free_huge(at)) throw Refused{QZUTIL_E_ADDRESS};
    });
}

void* qzutil_view(qzutil_far address, uint32_t length) {
    return qz::c_abi::service<void*>(nullptr, [&](DefaultInstance& in) -> void* {
        if (length == 0) throw Refused{QZUTIL_E_ARGUMENT};
        return in.machine.memory().huge_span(qz::FarPtr::from_raw(address), length).data();
    });
}

int qzutil_read(qzutil_far address, void* buffer, uint32_t length) {
    return qz::c_abi::status_service([&](DefaultInstance& in) {
        if (buffer == nullptr && length != 0) throw Refused{QZUTIL_E_ARGUMENT};
        if (length == 0) return;
        const auto from = in.machine.memory().huge_span(qz::FarPtr::from_raw(address), length);
        std::memcpy(buffer, from.data(), length);
    });
}

int qzutil_write(qzutil_far address, const void* bytes, uint32_t length) {
    return qz::c_abi::status_service([&](DefaultInstance& in) {
        if (bytes == nullptr && length != 0) throw Refused{QZUTIL_E_ARGUMENT};
        if (length == 0) return;
        const auto to = in.machine.memory().huge_span(qz::FarPtr::from_raw(address), length);
        std::memcpy(to.data(), bytes, length);
    });
}

int32_t qzutil_export_count(void) { return static_cast<int32_t>(qz::export_table().size()); }

const char* qzutil_export_signature(int32_t index) try {
    static const std::vector<std::string> signatures = [] {
        std::vector<std::string> out;
        for (const qz::ExportInfo& e : qz::export_table()) {
            std::string s = std::string(e.name) + " " + std::string(qz::kind_name(e.result));
            for (qz::Kind k : e.arguments()) s += " " + std::string(qz::kind_name(k));
            out.push_back(std::move(s));
        }
        return out;
    }();
    if (index < 0 || static_cast<std::size_t>(index) >= signatures.size()) return nullptr;
    return signatures[static_cast<std::size_t>(index)].c_str();
} catch (...) {
    return nullptr;
}

int32_t qzutil_fault_count(void) {
    const auto count = qz::c_abi::service<int32_t>(-1, [](DefaultInstance& in) {
        return static_cast<int32_t>(in.host.faults().size());
    });
    return count < 0 ? qz::c_abi::last_status : count;
}

int qzutil_last_fault(qzutil_fault* fault) {
    const int found = qz::c_abi::service<int>(-1, [&](DefaultInstance& in) {
        if (fault == nullptr) throw Refused{QZUTIL_E_ARGUMENT};
        *fault = qzutil_fault{};
        if (in.host.faults().empty()) return 0;
        const auto& last = in.host.faults().back();
        qz::c_abi::copy_cut(fault->export_name, sizeof fault->export_name, last.export_name);
        fault->address = last.address.raw();
        fault->length = last.length;
        qz::c_abi::copy_cut(fault->message, sizeof fault->message, last.message);
        return 1;
    });
    return found < 0 ? qz::c_abi::last_status : found;
}

int32_t qzutil_dialog_problem(char* buffer, size_t size) {
    const auto length = qz::c_abi::service<std::int32_t>(-1, [&](DefaultInstance& in) -> std::int32_t {
        if (buffer == nullptr && size != 0) throw Refused{QZUTIL_E_ARGUMENT};
        const qz::commdlg::DialogSetup* setup = in.machine.has_commdlg() ? in.machine.commdlg().setup() : nullptr;
        const std::string none;
        const std::string& text = setup != nullptr ? setup->problem() : none;
        if (size != 0) qz::c_abi::copy_cut(buffer, size, text);
        return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    });
    return length < 0 ? qz::c_abi::last_status : length;
}

}  // extern "C"

