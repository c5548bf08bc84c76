// The export table at run time: names, families, kinds, and a way to call
// any export with raw 32-bit argument values (the qzutil tool, bindings).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qz {

class Library;

enum class Kind : std::uint8_t { I16, I32, BSTR, HSTR, CTL, REF, FARV, AREA, STR, VOID, SGL };

std::string_view kind_name(Kind kind);

struct ExportInfo {
    std::string_view name;
    std::string_view family;
    bool built;
    Kind result;
    std::uint8_t arg_count;
    Kind args[8];
    // Calls the export; arguments are the raw 32-bit values of their kinds
    // (16-bit kinds use the low word). The result is sign-extended for I16
    // and I32, the handle or near address otherwise, 0 for VOID.
    std::int64_t (*invoke)(Library& lib, std::span<const std::uint32_t> args);

    std::span<const Kind> arguments() const { return {args, arg_count}; }
};

std::span<const ExportInfo> export_table();
const ExportInfo* find_export(std::string_view name);  // case-insensitive

// Raised by an export that is listed but not built yet.
class NotBuilt : public std::logic_error {
public:
    explicit NotBuilt(std::string_view name)
        : std::logic_error(std::string(name) + " is not built yet") {}
};

}  // namespace qz
