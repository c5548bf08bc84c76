// The export table at run time: names, families, kinds, and a way to call
// any export with raw 32-bit argument values (the qzutil tool, bindings).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qz {

class Library;

enum class Kind : std::uint8_t { I16, I32, BSTR, HSTR, CTL, REF, FARV, AREA, STR, VOID, SGL };

std::string_view kind_name(Kind kind);

// What the wrapper of an export does before its body: nothing, clear the
// library error code, enter the critical-error guard, or both in that order.
enum class Entry : std::uint8_t { plain, clear, guard, clear_guard };

std::string_view entry_name(Entry entry);

struct ExportInfo {
    std::string_view name;
    std::string_view family;
    Entry entry;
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

}  // namespace qz
