// The 16-bit entries of qzutil.dll16: one far Pascal procedure per export
// of the table (include/qzutil/exports.def), as the module's .spec names
// them (tools/wine_spec.py). Each takes the raw 16-bit arguments, makes
// them the library's types and calls the export on the module's instance,
// made on the first call: the real machine, the calling program's host and
// one library. Nothing raised inside crosses into the caller.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "frame/library.h"
#include "frame/trace_setting.h"
#include "host/win16/win16_host.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "qzutil/exports.h"

// Last: its macros would shadow names of the library's headers.
#include <windows.h>

namespace qz::win16 {

namespace {

struct Instance {
    Machine machine;
    host::Win16Host host;
    Library library;

    explicit Instance(const MachineConfig& config)
        : machine(config),
          host(machine.memory(), machine.tracer(), [this] { return machine.take_missing_service(); },
               [this] { library.set_error_code(error_code::dos(dos::kInvalidFunction)); }),
          library(machine, host) {}
};

MachineConfig module_config() {
    MachineConfig config;
    config.trace = frame::trace_config_from_environment();
    const char* dialogs = std::getenv("QZUTIL_DIALOGS");
    config.scripted_person = dialogs != nullptr && std::string_view(dialogs) == "scripted";
    return config;
}

// The caller's stack segment: while 32-bit code runs for a 16-bit caller,
// Wine's 16-bit kernel keeps the far address of the 16-bit stack in the first
// word of its private part of the thread block (SystemReserved1, at 10Ch, as
// Wine's own winternl.h says).
std::uint16_t caller_stack_segment() {
    std::uint32_t stack;
    asm volatile("movl %%fs:0x10C, %0" : "=r"(stack));
    return static_cast<std::uint16_t>(stack >> 16);
}

// Made on the first call and never destroyed: the exit procedure (WEP) gives
// back what the library holds while the 16-bit system is still there; at
// process exit it is gone, and with it everything the instance holds.
Instance* instance() {
    static Instance* made = nullptr;
    static bool failed = false;
    if (made == nullptr && !failed) {
        try {
            made = new Instance(module_config());
        } catch (const std::exception& e) {
            failed = true;
            std::fprintf(stderr, "qzutil.dll16: the library could not start: %s\n", e.what());
        }
    }
    if (made) made->host.set_data_segment(caller_stack_segment());
    return made;
}

// A failure that left the export (the trace passes them on): told to the
// host as any other failure inside an export.
void stopped(const char* name, const char* what) noexcept {
    try {
        if (Instance* in = instance()) in->host.export_failure(name, what);
        else std::fprintf(stderr, "qzutil.dll16: %s failed: %s\n", name, what);
    } catch (...) {
        std::fprintf(stderr, "qzutil.dll16: %s failed: %s\n", name, what);
    }
}

// 16-bit results.
WORD result16(std::int16_t v) { return static_cast<WORD>(v); }
WORD result16(ResultArea v) { return v.offset; }
DWORD result32(std::int32_t v) { return static_cast<DWORD>(v); }
DWORD result32(HostString v) { return v.value; }

}  // namespace

}  // namespace qz::win16

// The C types of the 16-bit arguments (as the .spec's types pass them) and
// of the results, by kind.
#define QZ16_T_I16 INT16
#define QZ16_T_I32 INT
#define QZ16_T_BSTR DWORD
#define QZ16_T_HSTR DWORD
#define QZ16_T_CTL DWORD
#define QZ16_T_REF DWORD
#define QZ16_T_FARV DWORD
#define QZ16_T_AREA WORD
#define QZ16_R_I16 WORD
#define QZ16_R_VOID WORD
#define QZ16_R_SGL WORD
#define QZ16_R_I32 DWORD
#define QZ16_R_STR DWORD

// A raw argument as the library's type.
#define QZ16_C_I16(x) (x)
#define QZ16_C_I32(x) static_cast<std::int32_t>(x)
#define QZ16_C_BSTR(x) ::qz::FarPtr::from_raw(x)
#define QZ16_C_HSTR(x) ::qz::HostString{x}
#define QZ16_C_CTL(x) ::qz::ControlHandle{x}
#define QZ16_C_REF(x) ::qz::FarPtr::from_raw(x)
#define QZ16_C_FARV(x) ::qz::FarPtr::from_raw(x)
#define QZ16_C_AREA(x) ::qz::ResultArea{x}

#define QZ16_P_0()
#define QZ16_P_1(k1) QZ16_T_##k1 a1
#define QZ16_P_2(k1, k2) QZ16_P_1(k1), QZ16_T_##k2 a2
#define QZ16_P_3(k1, k2, k3) QZ16_P_2(k1, k2), QZ16_T_##k3 a3
#define QZ16_P_4(k1, k2, k3, k4) QZ16_P_3(k1, k2, k3), QZ16_T_##k4 a4
#define QZ16_P_5(k1, k2, k3, k4, k5) QZ16_P_4(k1, k2, k3, k4), QZ16_T_##k5 a5
#define QZ16_P_6(k1, k2, k3, k4, k5, k6) QZ16_P_5(k1, k2, k3, k4, k5), QZ16_T_##k6 a6
#define QZ16_P_7(k1, k2, k3, k4, k5, k6, k7) QZ16_P_6(k1, k2, k3, k4, k5, k6), QZ16_T_##k7 a7
#define QZ16_PARAMS(...) QZ_CAT(QZ16_P_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

#define QZ16_A_0()
#define QZ16_A_1(k1) , QZ16_C_##k1(a1)
#define QZ16_A_2(k1, k2) QZ16_A_1(k1), QZ16_C_##k2(a2)
#define QZ16_A_3(k1, k2, k3) QZ16_A_2(k1, k2), QZ16_C_##k3(a3)
#define QZ16_A_4(k1, k2, k3, k4) QZ16_A_3(k1, k2, k3), QZ16_C_##k4(a4)
#define QZ16_A_5(k1, k2, k3, k4, k5) QZ16_A_4(k1, k2, k3, k4), QZ16_C_##k5(a5)
#define QZ16_A_6(k1, k2, k3, k4, k5, k6) QZ16_A_5(k1, k2, k3, k4, k5), QZ16_C_##k6(a6)
#define QZ16_A_7(k1, k2, k3, k4, k5, k6, k7) QZ16_A_6(k1, k2, k3, k4, k5, k6), QZ16_C_##k7(a7)
#define QZ16_ARGS(...) QZ_CAT(QZ16_A_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

// The call and the raw result, by result kind.
#define QZ16_CALL_I16(call) return ::qz::win16::result16(call);
#define QZ16_CALL_SGL(call) return ::qz::win16::result16(call);
#define QZ16_CALL_I32(call) return ::qz::win16::result32(call);
#define QZ16_CALL_STR(call) return ::qz::win16::result32(call);
#define QZ16_CALL_VOID(call) \
    call;                    \
    return 0;

#define QZ_EXPORT(name, family, entry, result, fail, ...)                                    \
    extern "C" QZ16_R_##result WINAPI QZ16_##name(QZ16_PARAMS(__VA_ARGS__)) {                \
        try {                                                                                 \
            ::qz::win16::Instance* in = ::qz::win16::instance();                              \
            if (in == nullptr) return static_cast<QZ16_R_##result>(fail);                     \
            QZ16_CALL_##result(::qz::name(in->library QZ16_ARGS(__VA_ARGS__)))                \
        } catch (const std::exception& e) {                                                   \
            ::qz::win16::stopped(#name, e.what());                                            \
        } catch (...) {                                                                       \
            ::qz::win16::stopped(#name, "unknown failure");                                   \
        }                                                                                     \
        return static_cast<QZ16_R_##result>(fail);                                            \
    }
#include "qzutil/exports.def"
#undef QZ_EXPORT
