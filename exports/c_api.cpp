// The C ABI (include/qzutil/qzutil.h): every export of the table as a C
// function of the process-wide instance, and the services around them.
// Each entry takes the process lock and catches everything: an export ends
// in its failure result, a service in a negative status.
#include "qzutil/qzutil.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "frame/default_instance.h"
#include "exports/export_table.h"
#include "platform/commdlg/dialog_library.h"
#include "platform/machine_config.h"
#include "platform/memory/address_space.h"
#include "qzutil/exports.h"

namespace qz {
namespace {

thread_local int last_status = QZUTIL_OK;

// Instances ended by qzutil_shutdown so far: what a binding compares to
// know that a handle it kept is void. Changed under the process lock, and
// read without it through qzutil_generation_word, so every access is atomic.
alignas(std::atomic_ref<std::uint32_t>::required_alignment) std::uint32_t ended_instances = 0;

std::uint32_t instances_ended() { return std::atomic_ref(ended_instances).load(std::memory_order_acquire); }

// A misuse found by the C ABI itself: the call does nothing and ends in
// this status.
struct Refused {
    int status;
};

// The texts of ByVal String arguments, laid out one after another in a
// segment of the instance's own for the length of a call (a call made from
// inside another, by a dialog's event code, stacks its texts above).
struct ByValArea : FamilyState {
    std::uint16_t selector = 0;
    std::uint32_t used = 0;
};

// The area is found on the first text placed: a call without ByVal texts
// never looks for it.
class ByValTexts {
public:
    explicit ByValTexts(Library& lib) : lib_(lib) {}
    ~ByValTexts() {
        if (area_ != nullptr) area_->used = start_;
    }
    ByValTexts(const ByValTexts&) = delete;
    ByValTexts& operator=(const ByValTexts&) = delete;

    FarPtr place(const char* text) {
        if (text == nullptr) return {};
        if (area_ == nullptr) {
            area_ = &lib_.state<ByValArea>();
            start_ = area_->used;
        }
        ByValArea& area = *area_;
        const std::size_t length = std::strlen(text);
        if (area.selector == 0) area.selector = lib_.memory().map_block(mem::kSegmentSize);
        if (area.selector == 0) throw Refused{QZUTIL_E_NO_MEMORY};
        if (length + 1 > mem::kSegmentSize - area.used) throw Refused{QZUTIL_E_TOO_LONG};
        const FarPtr at(area.selector, static_cast<std::uint16_t>(area.used));
        lib_.memory().write(at, {reinterpret_cast<const std::uint8_t*>(text), length + 1});
        // The conversions read up to 8 bytes whatever the text's length:
        // past the NUL they read zeros, never an earlier call's text.
        const std::uint32_t end = std::min<std::uint32_t>(area.used + static_cast<std::uint32_t>(length) + 9,
                                                          mem::kSegmentSize);
        const auto tail = lib_.memory().span(at.plus(static_cast<std::uint16_t>(length + 1)),
                                             end - area.used - static_cast<std::uint32_t>(length + 1));
        std::fill(tail.begin(), tail.end(), std::uint8_t{0});
        area.used += static_cast<std::uint32_t>(length + 2) & ~1u;
        return at;
    }

private:
    Library& lib_;
    ByValArea* area_ = nullptr;
    std::uint32_t start_ = 0;
};

// Argument and result conversions by kind.
FarPtr c_arg_BSTR(ByValTexts& texts, const char* text) { return texts.place(text); }
HostString c_arg_HSTR(ByValTexts&, qzutil_string v) { return HostString{v}; }
ControlHandle c_arg_CTL(ByValTexts&, qzutil_control v) { return ControlHandle{v}; }
FarPtr c_arg_REF(ByValTexts&, qzutil_far v) { return FarPtr::from_raw(v); }
FarPtr c_arg_FARV(ByValTexts&, qzutil_far v) { return FarPtr::from_raw(v); }
ResultArea c_arg_AREA(ByValTexts&, qzutil_area v) { return ResultArea{v}; }
std::int16_t c_arg_I16(ByValTexts&, std::int16_t v) { return v; }
std::int32_t c_arg_I32(ByValTexts&, std::int32_t v) { return v; }

std::int16_t c_result(std::int16_t v) { return v; }
std::int32_t c_result(std::int32_t v) { return v; }
qzutil_string c_result(HostString v) { return v.value; }
qzutil_area c_result(ResultArea v) { return v.offset; }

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

template <class R>
R nothing() {
    if constexpr (!std::is_same_v<R, void>) return R{};
}

// The holder of the process's instance, found once.
ProcessInstance& process() {
    static ProcessInstance& holder = ProcessInstance::get();
    return holder;
}

// One export through the C ABI. The export itself never throws; what can
// go wrong here is the instance's start and the ByVal texts, which end the
// call before the export runs, with the fault service told.
template <class R, class Body>
R c_export(const char* name, std::int32_t fail, Body&& body) noexcept {
    ProcessInstance& holder = process();
    try {
        std::lock_guard guard(holder.lock());
        Library* lib = nullptr;
        try {
            DefaultInstance* running = holder.running();
            lib = running != nullptr ? &running->library : &holder.instance().library;
            ByValTexts texts(*lib);
            last_status = QZUTIL_OK;
            return body(*lib, texts);
        } catch (...) {
            last_status = lib != nullptr ? status_of_current_exception() : QZUTIL_E_START;
            if (lib == nullptr) return nothing<R>();
            try {
                lib->host().export_failure(name, message_of_current_exception());
                if constexpr (std::is_same_v<R, qzutil_string>) return lib->empty_result().value;
            } catch (...) {
                return nothing<R>();
            }
            if constexpr (!std::is_same_v<R, void>) return static_cast<R>(fail);
        }
    } catch (...) {
        last_status = QZUTIL_E_FAILED;  // the lock itself failed
    }
    return nothing<R>();
}

// A service of the running instance (started now when needed): the
// result of `body`, or `on_error` with the status of what went wrong.
template <class R, class Body>
R service(R on_error, Body&& body) noexcept {
    ProcessInstance& holder = process();
    try {
        std::lock_guard guard(holder.lock());
        DefaultInstance* instance = holder.running();
        try {
            if (instance == nullptr) instance = &holder.instance();
        } catch (...) {
            last_status = QZUTIL_E_START;
            return on_error;
        }
        try {
            last_status = QZUTIL_OK;
            return body(*instance);
        } catch (...) {
            last_status = status_of_current_exception();
        }
    } catch (...) {
        last_status = QZUTIL_E_FAILED;
    }
    return on_error;
}

// A service returning a status.
template <class Body>
int status_service(Body&& body) noexcept {
    service(0, [&](DefaultInstance& in) {
        body(in);
        return 0;
    });
    return last_status;
}

// A change of the configuration, refused once the instance runs.
template <class Body>
int configure(Body&& body) noexcept {
    try {
        std::lock_guard guard(ProcessInstance::get().lock());
        if (ProcessInstance::get().started()) return last_status = QZUTIL_E_STARTED;
        last_status = QZUTIL_OK;
        body(ProcessInstance::get().config());
    } catch (...) {
        last_status = status_of_current_exception();
    }
    return last_status;
}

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
}  // namespace qz

using qz::DefaultInstance;
using qz::MachineConfig;
using qz::Refused;

// The header's version is the project's.
static_assert(QZUTIL_VERSION_MAJOR == QZ_PROJECT_VERSION_MAJOR && QZUTIL_VERSION_MINOR == QZ_PROJECT_VERSION_MINOR &&
                  QZUTIL_VERSION_PATCH == QZ_PROJECT_VERSION_PATCH,
              "qzutil.h's QZUTIL_VERSION_* differ from the project's version");

extern "C" {

const char* qzutil_version(void) { return QZ_PROJECT_VERSION; }

int qzutil_last_error(void) { return qz::last_status; }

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
    return qz::status_service([](DefaultInstance&) {});
}

int qzutil_shutdown(void) {
    try {
        std::lock_guard guard(qz::ProcessInstance::get().lock());
        if (qz::ProcessInstance::get().started()) {
            qz::ProcessInstance::get().end();
            std::atomic_ref(qz::ended_instances).fetch_add(1, std::memory_order_release);
        }
        return qz::last_status = QZUTIL_OK;
    } catch (...) {
        return qz::last_status = QZUTIL_E_FAILED;
    }
}

uint32_t qzutil_generation(void) {
    try {
        std::lock_guard guard(qz::ProcessInstance::get().lock());
        return qz::instances_ended();
    } catch (...) {
        return qz::instances_ended();
    }
}

const volatile uint32_t* qzutil_generation_word(void) { return &qz::ended_instances; }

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
        if (qz::ProcessInstance::get().started()) return qz::last_status = QZUTIL_E_STARTED;
        MachineConfig config;
        if (from_environment != 0) config = qz::machine_config_from_environment();
        else config.dos.drives = qz::dos::DriveMap{};
        qz::ProcessInstance::get().set_config(config);
        return qz::last_status = QZUTIL_OK;
    } catch (...) {
        return qz::last_status = qz::status_of_current_exception();
    }
}

int qzutil_config_drive(char letter, const char* host_directory, int read_only) {
    return qz::configure([&](MachineConfig& c) {
        const int drive = qz::drive_number(letter);
        qz::dos::DriveConfig drive_config;
        drive_config.host_root = host_directory != nullptr ? host_directory : "";
        // Nothing makes a mapped drive's folder: one that is not there (or
        // no folder) is refused now, not a drive that fails every call.
        struct stat info {};
        if (!drive_config.host_root.empty() &&
            (::stat(drive_config.host_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
            throw Refused{QZUTIL_E_NO_FOLDER};
        drive_config.read_only = read_only != 0;
        qz::dos::map_users_drive(qz::drives_of(c), c.dos.windows, drive, std::move(drive_config));
    });
}

int qzutil_config_current_drive(char letter) {
    return qz::configure([&](MachineConfig& c) {
        const int drive = qz::drive_number(letter);
        if (!qz::drives_of(c).select_drive(drive)) throw Refused{QZUTIL_E_ARGUMENT};
        c.dos.start_in_host_cwd = false;
    });
}

int qzutil_config_dos_version(int major, int minor) {
    return qz::configure([&](MachineConfig& c) {
        if (major < 2 || major > 255 || minor < 0 || minor > 255) throw Refused{QZUTIL_E_ARGUMENT};
        c.dos.version = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
    });
}

int qzutil_config_sharing(int installed) {
    return qz::configure([&](MachineConfig& c) { c.dos.sharing_answer = installed != 0 ? 0xFF : 0; });
}

int qzutil_config_memory_budget(uint32_t bytes) {
    return qz::configure([&](MachineConfig& c) {
        if (bytes < qz::mem::kSegmentSize) throw Refused{QZUTIL_E_ARGUMENT};
        c.memory_budget = bytes;
    });
}

int qzutil_config_dialog_answers(const char* answers) {
    return qz::configure([&](MachineConfig& c) {
        const std::string text = answers != nullptr ? answers : "";
        if (!qz::commdlg::parse_answers(text)) throw Refused{QZUTIL_E_ARGUMENT};
        c.dialogs.answers = text;
        c.dialogs.provider = qz::commdlg::DialogProvider::scripted;  // answers are the scripted user's
    });
}

qzutil_string qzutil_string_new(const void* bytes, size_t length) {
    return qz::service<qzutil_string>(0, [&](DefaultInstance& in) {
        return in.host.make_string(qz::bytes_of(bytes, length)).value;
    });
}

int32_t qzutil_string_length(qzutil_string string) {
    const auto length = qz::service<int32_t>(-1, [&](DefaultInstance& in) {
        return static_cast<int32_t>(qz::string_text(in, string).size());
    });
    return length < 0 ? qz::last_status : length;
}

int32_t qzutil_string_read(qzutil_string string, void* buffer, size_t size) {
    const auto length = qz::service<int32_t>(-1, [&](DefaultInstance& in) {
        if (buffer == nullptr && size != 0) throw Refused{QZUTIL_E_ARGUMENT};
        const auto text = qz::string_text(in, string);
        if (size != 0) std::memcpy(buffer, text.data(), std::min(size, text.size()));
        return static_cast<int32_t>(text.size());
    });
    return length < 0 ? qz::last_status : length;
}

int qzutil_string_assign(qzutil_string string, const void* bytes, size_t length) {
    return qz::status_service([&](DefaultInstance& in) {
        const auto text = qz::bytes_of(bytes, length);
        if (string == 0) throw Refused{QZUTIL_E_HANDLE};
        qz::string_text(in, string);  // refuses what is not a live String
        in.host.assign(qz::HostString{string}, text);
    });
}

int qzutil_string_free(qzutil_string string) {
    return qz::status_service([&](DefaultInstance& in) {
        if (string == 0) return;
        qz::string_text(in, string);
        in.host.release(qz::HostString{string});
    });
}

int32_t qzutil_string_count(void) {
    const auto count = qz::service<int32_t>(-1, [](DefaultInstance& in) {
        return static_cast<int32_t>(in.host.live_strings());
    });
    return count < 0 ? qz::last_status : count;
}

qzutil_far qzutil_string_array_new(uint32_t count) {
    return qz::service<qzutil_far>(0, [&](DefaultInstance& in) {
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
    return qz::service<qzutil_string>(0, [&](DefaultInstance& in) {
        if (index > 0x3FFFFFFFu) throw Refused{QZUTIL_E_ARGUMENT};
        const qz::FarPtr at = qz::huge_add(qz::FarPtr::from_raw(first), index * 4);
        return in.machine.memory().read_u32(at);
    });
}

qzutil_far qzutil_data_alloc(uint32_t bytes) {
    return qz::service<qzutil_far>(0, [&](DefaultInstance& in) {
        if (bytes == 0 || bytes > 0xFFFF) throw Refused{QZUTIL_E_ARGUMENT};
        try {
            return in.host.alloc_data(static_cast<std::uint16_t>(bytes)).raw();
        } catch (const std::runtime_error&) {
            throw Refused{QZUTIL_E_NO_MEMORY};
        }
    });
}

qzutil_far qzutil_huge_alloc(uint32_t bytes) {
    return qz::service<qzutil_far>(0, [&](DefaultInstance& in) {
        if (bytes == 0) throw Refused{QZUTIL_E_ARGUMENT};
        try {
            return in.host.alloc_huge(bytes).raw();
        } catch (const std::runtime_error&) {
            throw Refused{QZUTIL_E_NO_MEMORY};
        }
    });
}

int qzutil_huge_free(qzutil_far block) {
    return qz::status_service([&](DefaultInstance& in) {
        const qz::FarPtr at = qz::FarPtr::from_raw(block);
        if (at.offset() != 0 || !in.host.free_huge(at)) throw Refused{QZUTIL_E_ADDRESS};
    });
}

void* qzutil_view(qzutil_far address, uint32_t length) {
    return qz::service<void*>(nullptr, [&](DefaultInstance& in) -> void* {
        if (length == 0) throw Refused{QZUTIL_E_ARGUMENT};
        return in.machine.memory().huge_span(qz::FarPtr::from_raw(address), length).data();
    });
}

int qzutil_read(qzutil_far address, void* buffer, uint32_t length) {
    return qz::status_service([&](DefaultInstance& in) {
        if (buffer == nullptr && length != 0) throw Refused{QZUTIL_E_ARGUMENT};
        if (length == 0) return;
        const auto from = in.machine.memory().huge_span(qz::FarPtr::from_raw(address), length);
        std::memcpy(buffer, from.data(), length);
    });
}

int qzutil_write(qzutil_far address, const void* bytes, uint32_t length) {
    return qz::status_service([&](DefaultInstance& in) {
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
    const auto count = qz::service<int32_t>(-1, [](DefaultInstance& in) {
        return static_cast<int32_t>(in.host.faults().size());
    });
    return count < 0 ? qz::last_status : count;
}

int qzutil_last_fault(qzutil_fault* fault) {
    const int found = qz::service<int>(-1, [&](DefaultInstance& in) {
        if (fault == nullptr) throw Refused{QZUTIL_E_ARGUMENT};
        *fault = qzutil_fault{};
        if (in.host.faults().empty()) return 0;
        const auto& last = in.host.faults().back();
        qz::copy_cut(fault->export_name, sizeof fault->export_name, last.export_name);
        fault->address = last.address.raw();
        fault->length = last.length;
        qz::copy_cut(fault->message, sizeof fault->message, last.message);
        return 1;
    });
    return found < 0 ? qz::last_status : found;
}

int32_t qzutil_dialog_problem(char* buffer, size_t size) {
    const auto length = qz::service<std::int32_t>(-1, [&](DefaultInstance& in) -> std::int32_t {
        if (buffer == nullptr && size != 0) throw Refused{QZUTIL_E_ARGUMENT};
        const qz::commdlg::DialogSetup* setup = in.machine.has_commdlg() ? in.machine.commdlg().setup() : nullptr;
        const std::string none;
        const std::string& text = setup != nullptr ? setup->problem() : none;
        if (size != 0) qz::copy_cut(buffer, size, text);
        return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    });
    return length < 0 ? qz::last_status : length;
}

}  // extern "C"

// The exports: one C function per row of the export table.
#define QZ_C_T_I16 std::int16_t
#define QZ_C_T_I32 std::int32_t
#define QZ_C_T_BSTR const char*
#define QZ_C_T_HSTR qzutil_string
#define QZ_C_T_CTL qzutil_control
#define QZ_C_T_REF qzutil_far
#define QZ_C_T_FARV qzutil_far
#define QZ_C_T_AREA qzutil_area
#define QZ_C_T_STR qzutil_string
#define QZ_C_T_VOID void
#define QZ_C_T_SGL qzutil_area

// "T1 a1, T2 a2, ..." (or nothing) for the kinds given.
#define QZ_CP_0()
#define QZ_CP_1(k1) QZ_C_T_##k1 a1
#define QZ_CP_2(k1, k2) QZ_CP_1(k1), QZ_C_T_##k2 a2
#define QZ_CP_3(k1, k2, k3) QZ_CP_2(k1, k2), QZ_C_T_##k3 a3
#define QZ_CP_4(k1, k2, k3, k4) QZ_CP_3(k1, k2, k3), QZ_C_T_##k4 a4
#define QZ_CP_5(k1, k2, k3, k4, k5) QZ_CP_4(k1, k2, k3, k4), QZ_C_T_##k5 a5
#define QZ_CP_6(k1, k2, k3, k4, k5, k6) QZ_CP_5(k1, k2, k3, k4, k5), QZ_C_T_##k6 a6
#define QZ_CP_7(k1, k2, k3, k4, k5, k6, k7) QZ_CP_6(k1, k2, k3, k4, k5, k6), QZ_C_T_##k7 a7
#define QZ_C_PARAMS(...) QZ_CAT(QZ_CP_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

// ", c_arg_K1(texts, a1), ..." for the kinds given.
#define QZ_CA_0()
#define QZ_CA_1(k1) , qz::c_arg_##k1(texts, a1)
#define QZ_CA_2(k1, k2) QZ_CA_1(k1), qz::c_arg_##k2(texts, a2)
#define QZ_CA_3(k1, k2, k3) QZ_CA_2(k1, k2), qz::c_arg_##k3(texts, a3)
#define QZ_CA_4(k1, k2, k3, k4) QZ_CA_3(k1, k2, k3), qz::c_arg_##k4(texts, a4)
#define QZ_CA_5(k1, k2, k3, k4, k5) QZ_CA_4(k1, k2, k3, k4), qz::c_arg_##k5(texts, a5)
#define QZ_CA_6(k1, k2, k3, k4, k5, k6) QZ_CA_5(k1, k2, k3, k4, k5), qz::c_arg_##k6(texts, a6)
#define QZ_CA_7(k1, k2, k3, k4, k5, k6, k7) QZ_CA_6(k1, k2, k3, k4, k5, k6), qz::c_arg_##k7(texts, a7)
#define QZ_C_ARGS(...) QZ_CAT(QZ_CA_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

#define QZ_C_RETURN_VOID(call) call
#define QZ_C_RETURN_I16(call) return qz::c_result(call)
#define QZ_C_RETURN_I32(call) return qz::c_result(call)
#define QZ_C_RETURN_STR(call) return qz::c_result(call)
#define QZ_C_RETURN_SGL(call) return qz::c_result(call)

// qzutil_NAME is NAME itself. (GCC wants the alias marked nothrow, as it
// knows the function to be; clang reads that mark as a promise the
// header's declaration does not make, and refuses it.)
#if defined(__clang__)
#define QZ_ALIAS_OF(target) __attribute__((alias(target)))
#else
#define QZ_ALIAS_OF(target) __attribute__((nothrow, alias(target)))
#endif

#define QZ_EXPORT(name, family, entry, result, fail, ...)                                              \
    extern "C" QZ_C_T_##result name(QZ_C_PARAMS(__VA_ARGS__)) {                                      \
        return qz::c_export<QZ_C_T_##result>(#name, fail,                                            \
                                             [&](qz::Library& lib, qz::ByValTexts& texts) -> QZ_C_T_##result { \
                                                 (void)texts;                                        \
                                                 QZ_C_RETURN_##result(qz::name(lib QZ_C_ARGS(__VA_ARGS__))); \
                                             });                                                     \
    }                                                                                                \
    extern "C" QZ_C_T_##result qzutil_##name(QZ_C_PARAMS(__VA_ARGS__)) QZ_ALIAS_OF(#name);
#include "qzutil/exports.def"
#undef QZ_EXPORT
