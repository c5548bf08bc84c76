#include "tools/call_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/trace.h"

namespace qz::tool {

using Json = nlohmann::ordered_json;

std::string escape(const std::string& bytes) {
    return trace::escaped(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string format_value(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return std::to_string(v.integer);
        case Value::Type::Real: {
            std::ostringstream s;
            s << v.real;
            return s.str();
        }
        case Value::Type::Text: return "\"" + escape(v.text) + "\"";
        case Value::Type::None: break;
    }
    return "(none)";
}

std::string format_text(const CallRecord& r) {
    std::string out = r.name + " = " + format_value(r.result);
    if (!r.result_note.empty()) out += " (" + r.result_note + ")";
    out += "  ecode=" + std::to_string(r.ecode) + "\n";
    for (const std::string& f : r.faults) out += "  fault: " + f + "\n";
    if (r.error_mode_before != r.error_mode_after)
        out += "  error mode: " + std::to_string(r.error_mode_before) + " -> " + std::to_string(r.error_mode_after) + "\n";
    if (r.dta_before != r.dta_after) {
        char line[64];
        std::snprintf(line, sizeof line, "  DTA: %04X:%04X -> %04X:%04X\n", r.dta_before >> 16, r.dta_before & 0xFFFF,
                      r.dta_after >> 16, r.dta_after & 0xFFFF);
        out += line;
    }
    for (const Change& c : r.changes)
        out += "  " + c.where + ": " + format_value(c.before) + " -> " + format_value(c.after) + "\n";
    return out;
}

namespace {

std::string latin1_to_utf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Json to_json(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return v.integer;
        case Value::Type::Real: return v.real;
        case Value::Type::Text: return latin1_to_utf8(v.text);
        case Value::Type::None: break;
    }
    return nullptr;
}

}  // namespace

std::string json_text(const std::string& bytes) { return Json(latin1_to_utf8(bytes)).dump(); }
std::string json_value(const Value& v) { return to_json(v).dump(); }

std::string format_json(const CallRecord& r) {
    Json j;
    j["call"] = r.number;
    j["name"] = r.name;
    Json args = Json::array();
    for (const Argument& a : r.arguments)
        args.push_back(Json{{"kind", std::string(kind_name(a.kind))}, {"text", latin1_to_utf8(a.text)}, {"raw", a.raw}});
    j["arguments"] = args;
    j["result"] = Json{{"kind", std::string(kind_name(r.result_kind))}, {"value", to_json(r.result)}, {"raw", r.result_raw}};
    j["ecode"] = r.ecode;
    j["faults"] = r.faults;
    Json changes = Json::array();
    for (const Change& c : r.changes)
        changes.push_back(Json{{"where", c.where}, {"type", c.type}, {"before", to_json(c.before)}, {"after", to_json(c.after)}});
    j["changes"] = changes;
    j["error_mode"] = Json{{"before", r.error_mode_before}, {"after", r.error_mode_after}};
    j["dta"] = Json{{"before", r.dta_before}, {"after", r.dta_after}};
    return j.dump() + "\n";
}

}  // namespace qz::tool
