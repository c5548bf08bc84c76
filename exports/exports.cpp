// The public entry of every export: the body runs under the export
// boundary. A memory fault, or any other failure, stops it, is reported to
// the host's fault service and gives the export's failure result; nothing
// crosses the boundary.
#include "qzutil/exports.h"

#include <array>
#include <optional>
#include <type_traits>

#include "frame/export_impl.h"
#include "exports/export_table.h"
#include "exports/relay_trace.h"
#include "platform/trace.h"
#include "platform/memory/address_space.h"

namespace qz {
namespace {

template <class R>
R failure_result(Library& lib, std::int32_t fail) {
    if constexpr (std::is_same_v<R, void>) {
        (void)lib, (void)fail;
    } else if constexpr (std::is_same_v<R, HostString>) {
        (void)fail;
        return lib.empty_result();
    } else if constexpr (std::is_same_v<R, ResultArea>) {
        (void)lib;
        return ResultArea{static_cast<std::uint16_t>(fail)};
    } else {
        (void)lib;
        return static_cast<R>(fail);
    }
}

// The failure result once the host has been told; a String result the
// host cannot make either is the null handle.
template <class R>
R failed(Library& lib, std::int32_t fail) noexcept {
    try {
        return failure_result<R>(lib, fail);
    } catch (...) {
        if constexpr (std::is_same_v<R, HostString>) return HostString{};
        else if constexpr (!std::is_same_v<R, void>) return R{};
    }
}

void report_failure(Library& lib, const char* name, std::string_view what) noexcept {
    try {
        lib.host().export_failure(name, what);
    } catch (...) {
        // The fault service itself failed: there is no one left to tell.
    }
}

template <class R, class Body>
R run_export(Library& lib, const char* name, std::int32_t fail, Body&& body) noexcept {
    try {
        return body();
    } catch (const mem::MemoryFault& fault) {
        try {
            lib.host().memory_fault(name, fault);
        } catch (...) {
            report_failure(lib, name, fault.what());
        }
    } catch (const std::exception& e) {
        report_failure(lib, name, e.what());
    } catch (...) {
        report_failure(lib, name, "unknown failure");
    }
    return failed<R>(lib, fail);
}

// The raw 32-bit form of an argument or result, as the export table's
// invoker takes and gives them.
template <class T>
std::uint32_t raw_of(T value) {
    if constexpr (std::is_integral_v<T>) return static_cast<std::uint32_t>(value);
    else if constexpr (std::is_same_v<T, FarPtr>) return value.raw();
    else if constexpr (std::is_same_v<T, ResultArea>) return value.offset;
    else return value.value;  // HostString, ControlHandle
}

template <class... A>
std::array<std::uint32_t, sizeof...(A)> raw_arguments(int, A... args) {
    return {raw_of(args)...};
}

template <class R>
std::int64_t raw_result(R value) {
    if constexpr (std::is_integral_v<R>) return value;
    else return raw_of(value);
}

// run_export with the trace's relay lines around it; the services the body
// calls nest under them.
template <class R, class Body>
R traced_export(Library& lib, trace::Tracer& tracer, const char* name, std::int32_t fail,
                std::span<const std::uint32_t> raw, Body&& body) {
    const ExportInfo& info = *find_export(name);
    const trace::CallScope scope(tracer, info.name, info.family);
    const bool relay = scope.shown() && tracer.on(trace::Channel::Relay);
    if (relay) tracer.relay_line("Call " + frame::describe_call(lib, info, raw));
    const auto start = trace::Tracer::Clock::now();
    std::string fault;
    const auto finish = [&](std::optional<std::int64_t> result) {
        if (relay)
            tracer.relay_line("Ret  " + std::string(info.name) +
                              frame::describe_return(lib, info, result, fault, trace::Tracer::Clock::now() - start));
    };
    try {
        if constexpr (std::is_void_v<R>) {
            body();
            finish(std::nullopt);
            return;
        } else {
            R r = body();
            finish(raw_result(r));
            return r;
        }
    } catch (const mem::MemoryFault& f) {
        lib.host().memory_fault(name, f);
        fault = f.what();
        if constexpr (std::is_void_v<R>) {
            finish(std::nullopt);
            return;
        } else {
            R r = failure_result<R>(lib, fail);
            finish(raw_result(r));
            return r;
        }
    } catch (const std::exception& e) {
        if (relay) tracer.relay_line("Ret  " + std::string(info.name) + " raised: " + e.what());
        throw;
    }
}

}  // namespace

// The entry policy of the export table, done inside the fault boundary
// before the body, as the first thing the call does.
#define QZ_ENTRY_plain(lib)
#define QZ_ENTRY_clear(lib) (lib).clear_error_code();
#define QZ_ENTRY_guard(lib) const Library::CriticalErrorGuard entry_guard(lib);
#define QZ_ENTRY_clear_guard(lib) QZ_ENTRY_clear(lib) QZ_ENTRY_guard(lib)

#define QZ_EXPORT(name, family, entry, result, fail, ...)                                          \
    QZ_T_##result name(Library& lib QZ_PARAMS(__VA_ARGS__)) {                                   \
        const auto body = [&]() -> QZ_T_##result {                                               \
            QZ_ENTRY_##entry(lib)                                                                \
            return impl::name(lib QZ_NAMES(__VA_ARGS__));                                        \
        };                                                                                       \
        if (trace::Tracer* tracer = lib.tracer(); tracer != nullptr) [[unlikely]]                \
            return traced_export<QZ_T_##result>(lib, *tracer, #name, fail,                      \
                                                raw_arguments(0 QZ_NAMES(__VA_ARGS__)), body);   \
        return run_export<QZ_T_##result>(lib, #name, fail, body);                               \
    }
#include "qzutil/exports.def"
#undef QZ_EXPORT

}  // namespace qz
