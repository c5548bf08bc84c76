#include "tools/form_command.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formexport/dib_image.h"
#include "formexport/form_reader.h"
#include "qzutil/ansi_text.h"
#include "tools/png_file.h"

namespace qz::tool {

const char* const kFormHelp = R"(qzutil form FILE [--bitmap DIR]

Reads a form description file (the file QZPROPC writes, signature "QZVB2C")
and prints it as JSON on standard output:

  {"controls": [{"offset": 8, "class_code": 255, "class_name": "Gauge",
                 "parent_class_name": "PictureBox",
                 "toolbox_bitmap": {"offset": 12, "size": 576, "width": 24,
                                    "height": 22, "bits_per_pixel": 4},
                 "properties": [{"number": 0, "name": "CtlName", "flags": "0x00000001",
                                 "data_type": 1, "type": "text", "value": "Gauge1",
                                 "list": []}, ...],
                 "events": [{"name": "KeyDown",
                             "profile": "KeyCode As Integer,Shift As Integer",
                             "flags": "0x00000000", "parameter_types": [1, 1]}, ...]}]}

Values are decoded by their data type (the low byte of the flags): text (1)
as a string; integer (2, and 12) as a signed 16-bit number; boolean (4) as
true or false; colour (5) as a hexadecimal string "0x00BBGGRR"; enumerated
(6) as its number, whose name is the list item of that position; single (7,
FontSize) as a number (a NaN or infinity as the hexadecimal bits); x
position, width, y position, height (8 to 11), and 3 and every other type,
as a signed 32-bit number. A property written without a value has null.
The list items of a single property (FontSize) are numbers, all others
texts. Texts are taken as code page 1252 and printed as UTF-8. A
toolbox_bitmap is null for a control without one; one that is not a
bitmap this reader can show has "error" in place of its size.

--bitmap DIR   also writes each toolbox bitmap as a PNG file in DIR (made when
               missing): NN-CLASS.png, NN the control record's number from 01,
               CLASS its class name with every character but letters, digits,
               '-' and '_' made '_'. Its path is the bitmap's "png" in the JSON.

A file that is not a whole form description file prints no JSON, only the
byte offset where it goes wrong and what was expected there, e.g.
  qzutil: FORM.DSC: byte 14: expected the class name of control record 1
  (20 bytes), found 13 bytes before the end of the file

Exit status: 0 done; 1 a file that cannot be read or is damaged, or a bitmap
that could not be written as PNG (the JSON is still printed); 2 a malformed
command line.
)";

namespace {

using Json = nlohmann::ordered_json;
using formexport::ValueKind;

// A form description file is some kilobytes; this is far beyond any form
// and keeps a wrong file name from reading a disk image into memory.
constexpr std::uintmax_t kLargestFile = 64u << 20;

std::string hex32(std::uint32_t v) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

Json text(std::string_view bytes) { return ansi::to_utf8(bytes); }

// The shortest decimal that reads back as the same single, so that 0.1
// prints as 0.1 and not as the nearest double.
Json single(const formexport::PropertyValue& v) {
    if (!std::isfinite(v.single)) return hex32(v.bits);
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, v.single).ptr;
    return std::strtod(std::string(digits, end).c_str(), nullptr);
}

Json value(const formexport::PropertyValue& v) {
    switch (v.kind) {
        case ValueKind::none: return nullptr;
        case ValueKind::text: return text(v.text);
        case ValueKind::boolean: return v.integer != 0;
        case ValueKind::colour: return hex32(v.bits);
        case ValueKind::single: return single(v);
        case ValueKind::integer:
        case ValueKind::enumerated:
        case ValueKind::long_integer: return v.integer;
    }
    return nullptr;
}

std::string type_name(std::uint8_t type) {
    switch (type) {
        case formexport::kTypeText: return "text";
        case formexport::kTypeInteger: return "integer";
        case formexport::kTypeBoolean: return "boolean";
        case formexport::kTypeColour: return "colour";
        case formexport::kTypeEnumerated: return "enumerated";
        case formexport::kTypeSingle: return "single";
        case formexport::kTypeXPosition: return "x position";
        case formexport::kTypeWidth: return "width";
        case formexport::kTypeYPosition: return "y position";
        case formexport::kTypeHeight: return "height";
        default: return formexport::value_width(type) == 2 ? "16-bit" : "32-bit";
    }
}

Json property(const formexport::PropertyRecord& p) {
    Json list = Json::array();
    for (const std::string& item : p.list) {
        const auto decoded =
            p.data_type() == formexport::kTypeSingle ? formexport::decode_value(p.flags, item) : std::nullopt;
        list.push_back(decoded ? value(*decoded) : text(item));
    }
    return Json{{"number", p.number},
                {"name", text(p.name)},
                {"flags", hex32(p.flags)},
                {"data_type", p.data_type()},
                {"type", type_name(p.data_type())},
                {"value", value(p.value)},
                {"list", std::move(list)}};
}

Json event(const formexport::EventRecord& e) {
    return Json{{"name", text(e.name)},
                {"profile", text(e.profile)},
                {"flags", hex32(e.flags)},
                {"parameter_types", e.parameter_types}};
}

// NN-CLASS.png: nothing in a class name read from the file can lead the
// path out of the directory.
std::string png_name(std::size_t number, std::string_view class_name) {
    std::string name = (number < 10 ? "0" : "") + std::to_string(number) + "-";
    for (char c : class_name.substr(0, 40)) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name + ".png";
}

struct Options {
    std::string file;
    std::optional<std::string> bitmap_dir;
};

std::optional<Options> parse_options(int argc, char** argv, std::string& why) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--bitmap") {
            if (i + 1 >= argc) {
                why = "--bitmap needs a directory";
                return std::nullopt;
            }
            o.bitmap_dir = argv[++i];
        } else if (arg.starts_with("-")) {
            why = "unknown option " + std::string(arg);
            return std::nullopt;
        } else if (!o.file.empty()) {
            why = "one file at a time";
            return std::nullopt;
        } else {
            o.file = arg;
        }
    }
    if (o.file.empty()) why = "no file named";
    return o.file.empty() ? std::nullopt : std::optional(o);
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& why) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    if (size > kLargestFile) {
        why = "larger than " + std::to_string(kLargestFile) + " bytes, which no form description file is";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        why = "cannot be read";
        return std::nullopt;
    }
    return bytes;
}

// Prints the JSON record by record as the file is read, laid out as the
// whole document's dump(2) would be: only one record's JSON is held at a
// time. Bitmaps are written as PNG files on the way.
class FormPrinter {
public:
    FormPrinter(const Options& options, std::FILE* out) : options_(options), out_(out) {}

    void add(const formexport::ControlRecord& c) {
        ++printed_;
        // Each record's lines two levels in, inside the "controls" array.
        std::string text = control(c, printed_).dump(2);
        std::string indented = (printed_ == 1 ? "{\n  \"controls\": [\n" : ",\n");
        indented.reserve(indented.size() + text.size() * 5 / 4);
        indented += "    ";
        for (const char ch : text) {
            indented += ch;
            if (ch == '\n') indented += "    ";
        }
        std::fwrite(indented.data(), 1, indented.size(), out_);
    }
    void finish() { std::fputs(printed_ == 0 ? "{\n  \"controls\": []\n}\n" : "\n  ]\n}\n", out_); }
    bool all_bitmaps_written() const { return all_written_; }

private:
    Json control(const formexport::ControlRecord& c, std::size_t number) {
        Json properties = Json::array(), events = Json::array();
        for (const auto& p : c.properties) properties.push_back(property(p));
        for (const auto& e : c.events) events.push_back(event(e));
        return Json{{"offset", c.offset},
                    {"class_code", c.class_code},
                    {"class_name", text(c.class_name)},
                    {"parent_class_name", text(c.parent_class_name)},
                    {"toolbox_bitmap", bitmap(c, number)},
                    {"properties", std::move(properties)},
                    {"events", std::move(events)}};
    }

    Json bitmap(const formexport::ControlRecord& c, std::size_t number) {
        if (c.toolbox_bitmap.empty()) return nullptr;
        Json b{{"offset", c.toolbox_bitmap_offset}};
        const formexport::DibDecodeResult decoded = formexport::decode_dib(c.toolbox_bitmap);
        if (!decoded.ok()) {
            formexport::ReadError error = *decoded.error;
            error.offset += c.toolbox_bitmap_offset;
            error.expected = "a bitmap this reader can show: " + error.expected;
            b["error"] = error.message();
            return fail_bitmap(std::move(b), number, error.message());
        }
        b["size"] = c.toolbox_bitmap.size();
        b["width"] = decoded.image.width;
        b["height"] = decoded.image.height;
        b["bits_per_pixel"] = decoded.image.bits_per_pixel;
        if (!options_.bitmap_dir) return b;

        std::error_code ec;
        std::filesystem::create_directories(*options_.bitmap_dir, ec);
        const std::string path =
            (std::filesystem::path(*options_.bitmap_dir) / png_name(number, c.class_name)).string();
        if (const auto why = write_png(path, decoded.image))
            return fail_bitmap(std::move(b), number, path + ": " + *why);
        b["png"] = path;
        return b;
    }

    // Said on standard error only when PNG files were asked for.
    Json fail_bitmap(Json b, std::size_t number, const std::string& why) {
        if (options_.bitmap_dir) {
            std::fprintf(stderr, "qzutil: %s: toolbox bitmap of control record %zu not written: %s\n",
                         options_.file.c_str(), number, why.c_str());
            all_written_ = false;
        }
        return b;
    }

    const Options& options_;
    std::FILE* out_;
    std::size_t printed_ = 0;
    bool all_written_ = true;
};

}  // namespace

int run_form_command(int argc, char** argv) {
    std::string why;
    const std::optional<Options> options = parse_options(argc, argv, why);
    if (!options) {
        std::fprintf(stderr, "qzutil form: %s\nusage: qzutil form FILE [--bitmap DIR]\n", why.c_str());
        return 2;
    }
    const auto bytes = read_file(options->file, why);
    if (!bytes) {
        std::fprintf(stderr, "qzutil: %s: %s\n", options->file.c_str(), why.c_str());
        return 1;
    }
    // The whole file is checked first, keeping nothing: a damaged file
    // prints no JSON. Then it is read again and printed record by record.
    const auto damaged = [&](const formexport::ReadError& error) {
        std::fprintf(stderr, "qzutil: %s: %s\n", options->file.c_str(), error.message().c_str());
        return 1;
    };
    if (const auto error = formexport::read_form_description(*bytes, [](const formexport::ControlRecord&) {}))
        return damaged(*error);
    FormPrinter printer(*options, stdout);
    if (const auto error = formexport::read_form_description(
            *bytes, [&](const formexport::ControlRecord& c) { printer.add(c); }))
        return damaged(*error);  // memory ran out on the way
    printer.finish();
    return printer.all_bitmaps_written() ? 0 : 1;
}

}  // namespace qz::tool
