// {layout: field=value ...}: a record of a named layout, its fields set by
// name at the width the layout gives them (texts for text fields, String
// handles for hstr fields).
#include "tools/record_syntax.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/memory/address_space.h"

#include "tools/call_syntax.h"
#include "tools/cursor.h"

namespace qz::tool {

namespace {

#define QZ_RECORD(name, bytes, text) constexpr LayoutField kFields_##name[] = {
#define QZ_FIELD(name, offset, width, type, text) {#name, offset, width, #type},
#define QZ_RECORD_END(name) };
#include "qzutil/records.def"
#undef QZ_RECORD
#undef QZ_FIELD
#undef QZ_RECORD_END

#define QZ_RECORD(name, bytes, text) {#name, bytes, kFields_##name},
#define QZ_FIELD(name, offset, width, type, text)
#define QZ_RECORD_END(name)
constexpr RecordLayout kLayouts[] = {
#include "qzutil/records.def"
};
#undef QZ_RECORD
#undef QZ_FIELD
#undef QZ_RECORD_END

// The width letter of the record syntax a field is written with.
char slot_width(const LayoutField& field) {
    if (field.type == "text") return 's';
    if (field.type == "hstr") return 'h';
    if (field.width == 1) return 'b';
    return field.width == 2 ? 'w' : 'l';
}

}  // namespace

std::span<const RecordLayout> record_layouts() { return kLayouts; }

const RecordLayout* find_record_layout(std::string_view name) {
    for (const RecordLayout& layout : kLayouts)
        if (layout.name == name) return &layout;
    return nullptr;
}

// Called by make_record after '{' when a name follows: the record has the
// layout's size and every field given is written at its offset and width.
void ArgumentParser::make_named_record(Cursor& c, Variable& v) {
    const std::string name = c.word();
    const RecordLayout* layout = find_record_layout(name);
    if (layout == nullptr) c.fail("no record layout '" + name + "' (qzutil help records)");
    read_record(c, v, layout->bytes, [&] {
        const std::string field_name = c.word();
        const LayoutField* field = nullptr;
        for (const LayoutField& f : layout->fields)
            if (f.name == field_name) field = &f;
        if (field == nullptr) c.fail(name + " has no field '" + field_name + "'");
        c.expect('=');
        write_slot(c, v, {field->offset, field->width, slot_width(*field)}, field->width,
                   field_name + " holds " + std::to_string(field->width) + " bytes");
    });
}

}  // namespace qz::tool

namespace qz::tool {

std::string records_help(std::string_view name) {
    std::string out;
    for (const RecordLayout& layout : kLayouts) {
        if (!name.empty() && layout.name != name) continue;
        out += std::string(layout.name) + " (" + std::to_string(layout.bytes) + " bytes)\n";
        if (name.empty()) continue;
        for (const LayoutField& f : layout.fields) {
            char line[96];
            std::snprintf(line, sizeof line, "  +0x%02x  %-3u %-5.*s %.*s\n", f.offset, f.width,
                          static_cast<int>(f.type.size()), f.type.data(), static_cast<int>(f.name.size()), f.name.data());
            out += line;
        }
    }
    if (name.empty())
        out += "\nqzutil help records NAME shows a layout's fields; a call fills one by name:\n"
               "  {file_information: attributes=0x10}  {file_dialog_info: title=\"Open\" filter_count=1}\n";
    return out;
}

}  // namespace qz::tool

namespace qz::tool {

int print_records_help(std::string_view name) {
    const std::string text = records_help(name);
    if (text.empty()) {
        std::fprintf(stderr, "qzutil: no record layout %.*s\n", static_cast<int>(name.size()), name.data());
        return 2;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace qz::tool
