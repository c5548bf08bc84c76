// The records of qzutil/records.def by name, for `{layout: field=value}`
// in calls and for the prompt's completion.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz::tool {

struct LayoutField {
    std::string_view name;
    std::uint16_t offset;
    std::uint16_t width;
    std::string_view type;  // i16 u16 i32 u32 u8 hstr far text
};

struct RecordLayout {
    std::string_view name;
    std::uint16_t bytes;
    std::span<const LayoutField> fields;
};

std::span<const RecordLayout> record_layouts();
const RecordLayout* find_record_layout(std::string_view name);

// `qzutil help records [NAME]`: every layout, or one with its fields; empty
// for a name that is no layout.
std::string records_help(std::string_view name);
// Prints it; 2 (usage) for an unknown name.
int print_records_help(std::string_view name);

}  // namespace qz::tool
