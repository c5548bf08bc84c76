// The public entry of every export: the body runs under the export
// boundary. A memory fault, or any other failure, stops it, is reported to
// the host's fault service and gives the export's failure result; nothing
// crosses the boundary.
#include "qzutil/exports.h"

#include <type_traits>

#include "frame/export_impl.h"
#include "frame/export_table.h"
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

template <class R, class... Ignored>
[[noreturn]] R not_built(const char* name, const Ignored&...) {
    throw NotBuilt(name);
}

}  // namespace

#define QZ_CALL_built(result, name, ...) impl::name(lib __VA_ARGS__)
#define QZ_CALL_pending(result, name, ...) not_built<QZ_T_##result>(#name __VA_ARGS__)

#define QZ_EXPORT(name, family, state, result, fail, ...)                                          \
    QZ_T_##result name(Library& lib QZ_PARAMS(__VA_ARGS__)) {                                   \
        return run_export<QZ_T_##result>(lib, #name, fail, [&]() -> QZ_T_##result {             \
            return QZ_CALL_##state(result, name, QZ_NAMES(__VA_ARGS__));                        \
        });                                                                                      \
    }
#include "qzutil/exports.def"
#undef QZ_EXPORT

}  // namespace qz
