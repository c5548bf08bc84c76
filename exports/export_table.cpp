#include "exports/export_table.h"
#include "qzutil/ascii.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "qzutil/exports.h"

namespace qz {
namespace {

template <class T>
T from_raw(std::uint32_t raw) {
    if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<std::int16_t>(raw);
    else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<std::int32_t>(raw);
    else if constexpr (std::is_same_v<T, FarPtr>) return FarPtr::from_raw(raw);
    else if constexpr (std::is_same_v<T, ResultArea>) return ResultArea{static_cast<std::uint16_t>(raw)};
    else return T{raw};  // HostString, ControlHandle
}

template <class T>
std::int64_t to_raw(T value) {
    if constexpr (std::is_integral_v<T>) return value;
    else if constexpr (std::is_same_v<T, ResultArea>) return value.offset;
    else return value.value;  // HostString
}

template <class R, class... A>
std::int64_t invoke_with(R (*fn)(Library&, A...), Library& lib, std::span<const std::uint32_t> raw) {
    if (raw.size() != sizeof...(A)) throw std::invalid_argument("wrong number of arguments");
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::int64_t {
        if constexpr (std::is_void_v<R>) {
            fn(lib, from_raw<A>(raw[I])...);
            return 0;
        } else {
            return to_raw(fn(lib, from_raw<A>(raw[I])...));
        }
    }(std::index_sequence_for<A...>{});
}

template <auto Fn>
std::int64_t invoke_export(Library& lib, std::span<const std::uint32_t> raw) {
    return invoke_with(Fn, lib, raw);
}

#define QZ_K_0()
#define QZ_K_1(k1) Kind::k1
#define QZ_K_2(k1, k2) QZ_K_1(k1), Kind::k2
#define QZ_K_3(k1, k2, k3) QZ_K_2(k1, k2), Kind::k3
#define QZ_K_4(k1, k2, k3, k4) QZ_K_3(k1, k2, k3), Kind::k4
#define QZ_K_5(k1, k2, k3, k4, k5) QZ_K_4(k1, k2, k3, k4), Kind::k5
#define QZ_K_6(k1, k2, k3, k4, k5, k6) QZ_K_5(k1, k2, k3, k4, k5), Kind::k6
#define QZ_K_7(k1, k2, k3, k4, k5, k6, k7) QZ_K_6(k1, k2, k3, k4, k5, k6), Kind::k7
#define QZ_KINDS(...) QZ_CAT(QZ_K_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

const ExportInfo kTable[] = {
#define QZ_EXPORT(name, family, entry, result, fail, ...)                                        \
    {#name, #family, Entry::entry, Kind::result, QZ_COUNT(__VA_ARGS__), {QZ_KINDS(__VA_ARGS__)}, \
     &invoke_export<&qz::name>},
#include "qzutil/exports.def"
#undef QZ_EXPORT
};

}  // namespace

std::string_view kind_name(Kind kind) {
    static constexpr std::string_view names[] = {"I16", "I32", "BSTR", "HSTR", "CTL", "REF",
                                                 "FARV", "AREA", "STR", "VOID", "SGL"};
    return names[static_cast<int>(kind)];
}

std::string_view entry_name(Entry entry) {
    static constexpr std::string_view names[] = {"plain", "clear", "guard", "clear_guard"};
    return names[static_cast<int>(entry)];
}

std::span<const ExportInfo> export_table() { return kTable; }

const ExportInfo* find_export(std::string_view name) {
    for (const ExportInfo& e : kTable)
        if (ascii::same_ignoring_case(name, e.name)) return &e;
    return nullptr;
}

}  // namespace qz
