#include "exports/relay_trace.h"

#include <algorithm>
#include <array>

#include "platform/memory/address_space.h"
#include "platform/trace_channels.h"

namespace qz::frame {

namespace {

// Arguments that are the first element of a String array (each element a
// 4-byte string handle): the kinds say only "by reference".
struct StringArrayArgument {
    std::string_view export_name;
    std::uint8_t index;
};
constexpr std::array kStringArrays{
    StringArrayArgument{"QZPARSEVB", 1},
    StringArrayArgument{"QZSTRIPVB", 2},
    StringArrayArgument{"QZSTRIPVB", 4},
    StringArrayArgument{"QZSEARCHSORTEDARRAYVB", 0},
    StringArrayArgument{"QZSEARCHUNSORTEDARRAYVB", 0},
};
constexpr std::size_t kArrayElementsShown = 3;

bool is_string_array(std::string_view name, std::size_t index) {
    return std::any_of(kStringArrays.begin(), kStringArrays.end(),
                       [&](const StringArrayArgument& a) { return a.export_name == name && a.index == index; });
}

std::size_t limit(Library& lib) { return lib.tracer()->config().text_limit; }

std::string string_text(Library& lib, HostString handle) {
    try {
        return trace::quoted(lib.text_of(handle), limit(lib));
    } catch (const mem::MemoryFault&) {
        return "<not a string>";
    }
}

std::string byval_text(Library& lib, FarPtr at) {
    if (at.is_null()) return "NULL";
    try {
        return trace::far_address(at) + " " + trace::quoted(lib.text_of(at), limit(lib));
    } catch (const mem::MemoryFault&) {
        return trace::far_address(at) + " <bad address>";
    }
}

std::string record(Library& lib, FarPtr at) {
    if (at.is_null()) return "NULL";
    const mem::AddressSpace& space = lib.memory();
    if (!space.is_valid_selector(at.selector())) return trace::far_address(at) + " <bad address>";
    const std::uint32_t size = space.segment_size(at.selector());
    if (at.offset() >= size) return trace::far_address(at) + " <beyond the segment>";
    return trace::far_address(at) + " [" + std::to_string(size - at.offset()) + " bytes]";
}

std::string string_array(Library& lib, FarPtr at) {
    std::string out = trace::far_address(at) + " {";
    for (std::size_t i = 0; i < kArrayElementsShown; ++i) {
        if (i != 0) out += ", ";
        try {
            out += string_text(lib, lib.handle_at(huge_add(at, static_cast<std::uint32_t>(4 * i))));
        } catch (const mem::MemoryFault&) {
            return out + "<bad address>}";
        }
    }
    return out + ", ...}";
}

std::string argument(Library& lib, const ExportInfo& info, std::size_t index, std::uint32_t raw) {
    switch (info.args[index]) {
        case Kind::I16: return trace::number(static_cast<std::int16_t>(raw), 4);
        case Kind::I32: return trace::number(static_cast<std::int32_t>(raw), 8);
        case Kind::BSTR: return byval_text(lib, FarPtr::from_raw(raw));
        case Kind::HSTR: return trace::hex(raw, 8) + " " + string_text(lib, HostString{raw});
        case Kind::CTL: return "control " + trace::hex(raw, 8);
        case Kind::REF:
            return is_string_array(info.name, index) ? string_array(lib, FarPtr::from_raw(raw))
                                                     : record(lib, FarPtr::from_raw(raw));
        case Kind::FARV: return trace::far_address(FarPtr::from_raw(raw));
        case Kind::AREA: return "area " + trace::hex(raw & 0xFFFF, 4);
        default: return trace::hex(raw, 8);
    }
}

}  // namespace

std::string describe_call(Library& lib, const ExportInfo& info, std::span<const std::uint32_t> raw) {
    std::string out(info.name);
    out += '(';
    for (std::size_t i = 0; i < raw.size() && i < info.arg_count; ++i) {
        if (i != 0) out += ", ";
        out += argument(lib, info, i, raw[i]);
    }
    return out + ')';
}

std::string describe_return(Library& lib, const ExportInfo& info, std::optional<std::int64_t> result,
                            const std::string& fault, std::chrono::nanoseconds elapsed) {
    std::string out;
    if (result) {
        out += " = ";
        switch (info.result) {
            case Kind::I16: out += trace::number(*result, 4); break;
            case Kind::I32: out += trace::number(*result, 8); break;
            case Kind::STR: out += string_text(lib, HostString{static_cast<std::uint32_t>(*result)}); break;
            case Kind::SGL: out += "area " + trace::hex(static_cast<std::uint64_t>(*result) & 0xFFFF, 4); break;
            default: out += trace::hex(static_cast<std::uint64_t>(*result), 8); break;
        }
    }
    out += " ecode " + trace::number(lib.error_code(), 4);
    if (!fault.empty()) out += " fault: " + fault;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    out += " time " + std::to_string(micros) + "us";
    return out;
}

}  // namespace qz::frame
