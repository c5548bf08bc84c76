// What one call did, as qzutil reports it: the arguments as passed, the
// result, the error code, the faults and every change to the variables it
// was passed; printed as text lines or as one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exports/export_table.h"

namespace qz::tool {

// A typed value: an integer, a real or a text (bytes).
struct Value {
    enum class Type { Integer, Real, Text, None } type = Type::None;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;

    static Value of(std::int64_t v) { return {Type::Integer, v, 0, {}}; }
    static Value of_real(double v) { return {Type::Real, 0, v, {}}; }
    static Value of_text(std::string v) { return {Type::Text, 0, 0, std::move(v)}; }
};

// One change to a variable: `where` is "@p+0x90", "@a(3)" or "$s"; `type`
// is i8, i16, i32, f32, f64, text or handle.
struct Change {
    std::string where;
    std::string type;
    Value before, after;
};

struct Argument {
    Kind kind;
    std::string text;     // as written
    std::uint32_t raw;    // the 32-bit value passed
};

struct CallRecord {
    unsigned number = 0;  // %N of this call
    std::string name;
    std::vector<Argument> arguments;
    Kind result_kind = Kind::VOID;
    std::int64_t result_raw = 0;
    Value result;
    std::string result_note;  // for a Single: where its area is
    int ecode = 0;
    std::vector<std::string> faults;
    std::vector<Change> changes;
    std::uint16_t error_mode_before = 0, error_mode_after = 0;
    std::uint32_t dta_before = 0, dta_after = 0;
};

// Text with C-style escapes for every byte outside printable ASCII.
std::string escape(const std::string& bytes);
// A value as a text line shows it: integers in decimal, texts quoted.
std::string format_value(const Value& v);

std::string format_text(const CallRecord& r);
std::string format_json(const CallRecord& r);

// A JSON string of bytes: each byte is the code point of its value (so
// Windows ANSI bytes 0x80-0xFF come out as U+0080-U+00FF, nothing lost).
std::string json_text(const std::string& bytes);
// The JSON of a typed value.
std::string json_value(const Value& v);

}  // namespace qz::tool
