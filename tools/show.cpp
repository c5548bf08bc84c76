// `show TARGET`: the current value of a variable, a part of one, a result,
// or the machine state around the calls (error code, error mode, DTA,
// windows), as a text line or one JSON object. A text line is
// "TARGET: value", unlike a call's "NAME = result  ecode=N".
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/commdlg/dialog_library.h"
#include "platform/user/window_manager.h"
#include "tools/call_syntax.h"
#include "tools/call_changes.h"
#include "tools/cursor.h"
#include "tools/show.h"

namespace qz::tool {

namespace {

using Json = nlohmann::ordered_json;

std::string hex(std::uint64_t v, int digits) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

std::string far(std::uint32_t raw) {
    char b[16];
    std::snprintf(b, sizeof b, "%04X:%04X", raw >> 16, raw & 0xFFFF);
    return b;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
        out += b;
    }
    return out;
}

// 16 bytes a line: offset, hex, and the printable bytes.
std::string dump(const std::string& name, std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const auto line = bytes.subspan(at, std::min<std::size_t>(16, bytes.size() - at));
        char head[32];
        std::snprintf(head, sizeof head, "+0x%04zX  ", at);
        std::string text;
        for (std::uint8_t b : line) text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        out += "  " + name + head + hex_bytes(line);
        out += std::string((16 - line.size()) * 3, ' ') + "  |" + text + "|\n";
    }
    return out;
}

}  // namespace

std::string ShowCommand::variable(const std::string& name, const Variable& v, Cursor& c) {
    if (c.eat('+')) return part(name, v, c);
    if (c.eat('(')) return element(name, v, c);
    if (!c.at_end()) c.fail("unexpected text after the target");
    return whole(name, v);
}

std::string ShowCommand::part(const std::string& name, const Variable& v, Cursor& c) {
    auto& memory = lib_.memory();
    const std::int64_t off = c.integer();
    char view = 'w';
    std::int64_t length = 0;
    if (c.eat('.')) {
        const std::string w = c.word();
        if (w.empty()) c.fail("a view is .b, .w, .l, .xN or .sN");
        view = w[0];
        if (view == 'x' || view == 's') {
            try {
                length = w.size() > 1 ? std::stoll(w.substr(1)) : 1;
            } catch (const std::exception&) {
                c.fail("a view .xN or .sN needs a length N");
            }
        } else if (w.size() != 1 || (view != 'b' && view != 'w' && view != 'l')) {
            c.fail("a view is .b, .w, .l, .xN or .sN");
        }
    }
    const std::int64_t room = view == 'b' ? 1 : view == 'w' ? 2 : view == 'l' ? 4 : length;
    if (off < 0 || room < 1 || off + room > static_cast<std::int64_t>(v.size)) c.fail("outside " + name);
    if (!c.at_end()) c.fail("unexpected text after the target");
    const auto bytes = memory.huge_span(huge_add(v.address, static_cast<std::uint32_t>(off)), static_cast<std::uint32_t>(room));
    std::ostringstream where;
    where << name << "+0x" << std::hex << off;
    const std::string target = where.str() + (view == 'w' ? "" : std::string(".") + view + (length ? std::to_string(length) : ""));
    Json j{{"show", target}};
    std::string line = target + ": ";
    if (view == 'x' || view == 's') {
        const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        line += view == 'x' ? hex_bytes(bytes) : "\"" + escape(text) + "\"";
        j["type"] = view == 'x' ? "bytes" : "text";
        j["value"] = Json::parse(view == 'x' ? Json(hex_bytes(bytes)).dump() : json_text(text));
    } else {
        std::uint32_t u = bytes[0];
        if (room >= 2) u |= static_cast<std::uint32_t>(bytes[1]) << 8;
        if (room == 4) u |= static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        const std::int64_t s = room == 1 ? static_cast<std::int8_t>(u) : room == 2 ? static_cast<std::int16_t>(u) : static_cast<std::int32_t>(u);
        line += std::to_string(room == 1 ? static_cast<std::int64_t>(u) : s) + " (" + hex(u, static_cast<int>(room * 2)) +
                (room == 1 ? ", signed " + std::to_string(s) : ", unsigned " + std::to_string(u)) + ")";
        j["type"] = room == 1 ? "u8" : room == 2 ? "i16" : "i32";
        j["value"] = room == 1 ? static_cast<std::int64_t>(u) : s;
        j["unsigned"] = u;
        j["signed"] = s;
    }
    return json_ ? j.dump() + "\n" : line + "\n";
}

std::string ShowCommand::element(const std::string& name, const Variable& v, Cursor& c) {
    auto& memory = lib_.memory();
    const std::int64_t index = c.integer();
    c.expect(')');
    if (!c.at_end()) c.fail("unexpected text after the target");
    if (v.type == Variable::Type::String || v.type == Variable::Type::Bytes) c.fail(name + " is not an array");
    if (index < 0 || index >= static_cast<std::int64_t>(v.count)) c.fail("no element " + std::to_string(index) + " in " + name);
    const auto i = static_cast<std::uint32_t>(index);
    const std::string target = name + "(" + std::to_string(index) + ")";
    Value value;
    std::string type;
    switch (v.type) {
        case Variable::Type::StringArray:
            type = "text";
            value = Value::of_text(host_.string_array(v.address, v.count)[i]);
            break;
        case Variable::Type::I16Array:
            type = "i16";
            value = Value::of(memory.read_i16(huge_add(v.address, i * 2)));
            break;
        case Variable::Type::I32Array:
            type = "i32";
            value = Value::of(static_cast<std::int32_t>(memory.read_u32(huge_add(v.address, i * 4))));
            break;
        case Variable::Type::F32Array: {
            type = "f32";
            const std::uint32_t bits = memory.read_u32(huge_add(v.address, i * 4));
            float f;
            std::memcpy(&f, &bits, 4);
            value = Value::of_real(f);
            break;
        }
        default: {
            type = "f64";
            double d;
            std::memcpy(&d, memory.huge_span(huge_add(v.address, i * 8), 8).data(), 8);
            value = Value::of_real(d);
        }
    }
    if (json_) return Json{{"show", target}, {"type", type}, {"value", Json::parse(json_value(value))}}.dump() + "\n";
    return target + ": " + format_value(value) + "\n";
}

std::string ShowCommand::whole(const std::string& name, const Variable& v) {
    if (v.type == Variable::Type::String) {
        const std::string text = host_.text(HostString{v.address.raw()});
        if (json_) return Json{{"show", name}, {"type", "text"}, {"value", Json::parse(json_text(text))}, {"handle", v.address.raw()}}.dump() + "\n";
        return name + ": \"" + escape(text) + "\"  (handle " + far(v.address.raw()) + ")\n";
    }
    if (v.type == Variable::Type::StringArray) {
        const auto texts = host_.string_array(v.address, v.count);
        if (json_) {
            Json items = Json::array();
            for (const auto& t : texts) items.push_back(Json::parse(json_text(t)));
            return Json{{"show", name}, {"type", "str"}, {"value", items}, {"address", v.address.raw()}}.dump() + "\n";
        }
        std::string line = name + ": str[";
        for (std::size_t i = 0; i < texts.size(); ++i) line += (i ? ", \"" : "\"") + escape(texts[i]) + "\"";
        return line + "]  (at " + far(v.address.raw()) + ")\n";
    }
    if (v.type != Variable::Type::Bytes) return whole_numbers(name, v);
    const auto bytes = lib_.memory().huge_span(v.address, v.size);
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (json_)
        return Json{{"show", name}, {"type", v.text ? "text" : "bytes"}, {"size", v.size}, {"address", v.address.raw()},
                    {"value", Json::parse(v.text ? json_text(text) : Json(hex_bytes(bytes)).dump())}}
                   .dump() + "\n";
    if (v.text) return name + ": \"" + escape(text) + "\"  (" + std::to_string(v.size) + " bytes at " + far(v.address.raw()) + ")\n";
    return name + ": " + std::to_string(v.size) + " bytes at " + far(v.address.raw()) + "\n" + dump("", bytes);
}

// A numeric array: each element as its own show gives it.
std::string ShowCommand::whole_numbers(const std::string& name, const Variable& v) {
    std::string line = name + ": ";
    Json items = Json::array();
    const char* type = v.type == Variable::Type::I16Array ? "i16" : v.type == Variable::Type::I32Array ? "i32"
                       : v.type == Variable::Type::F32Array ? "f32" : "f64";
    line += std::string(type) + "[";
    for (std::uint32_t i = 0; i < v.count; ++i) {
        const std::string index = "(" + std::to_string(i) + ")";
        Cursor element(index);
        const std::string one = variable(name, v, element);
        const std::size_t eq = one.find(": ");
        if (json_) {
            items.push_back(Json::parse(one)["value"]);
        } else {
            line += (i ? ", " : "") + one.substr(eq + 2, one.size() - eq - 3);
        }
    }
    if (json_) return Json{{"show", name}, {"type", type}, {"value", items}, {"address", v.address.raw()}}.dump() + "\n";
    return line + "]  (at " + far(v.address.raw()) + ")\n";
}

std::string ShowCommand::run(Cursor& c) {
    c.word();  // show
    const char next = c.peek();
    if (next == '@' || next == '$') {
        c.eat(next);
        const std::string name = std::string(1, next) + c.word();
        return variable(name, variables_.find(c, name), c);
    }
    if (next == '%') return result(c);
    const std::string what = c.word();
    if (!c.at_end()) c.fail("unexpected text after the target");
    return state(what, c);
}

// %N: a call's result.
std::string ShowCommand::result(Cursor& c) {
    c.eat('%');
    const std::int64_t n = c.integer();
    if (!c.at_end()) c.fail("unexpected text after the target");
    const Result& r = variables_.result(c, n);
    const Value v = result_value(lib_.memory(), host_, r);
    const std::string target = "%" + std::to_string(n);
    if (json_)
        return Json{{"show", target}, {"kind", std::string(kind_name(r.kind))}, {"value", Json::parse(json_value(v))}, {"raw", r.raw}}
                   .dump() + "\n";
    return target + ": " + format_value(v) + "\n";
}

// The machine state around the calls.
std::string ShowCommand::state(const std::string& what, Cursor& c) {
    Machine& machine = lib_.machine();
    if (what == "ecode") {
        if (json_) return Json{{"show", what}, {"value", lib_.error_code()}}.dump() + "\n";
        return "ecode: " + std::to_string(lib_.error_code()) + "\n";
    }
    if (what == "errormode") {
        const std::uint16_t mode = machine.kernel().error_mode();
        if (json_) return Json{{"show", what}, {"value", mode}}.dump() + "\n";
        return "errormode: " + std::to_string(mode) + " (" + hex(mode, 4) + ")\n";
    }
    if (what == "dta") {
        const std::uint32_t now = observed_dta(machine).raw();
        const std::uint32_t own = lib_.library_dta().raw();
        if (json_) return Json{{"show", what}, {"value", now}, {"library_dta", own}}.dump() + "\n";
        return "dta: " + far(now) + "  (the library's own DTA is " + far(own) + ")\n";
    }
    if (what == "keyboard") return keyboard();
    if (what == "printers") return printers(c);
    if (what == "windows") return windows(c);
    c.fail("show takes @name, $name, %N, ecode, errormode, dta, keyboard, printers or windows");
}

// The keyboard state table: every key whose byte is not 0.
std::string ShowCommand::keyboard() {
    const std::string what = "keyboard";
    user::KeyboardState state{};
    lib_.machine().user().get_keyboard_state(state);
    std::string out = "keyboard:";
    Json keys = Json::object();
    for (std::size_t key = 0; key < state.size(); ++key) {
        if (state[key] == 0) continue;
        out += " " + hex(key, 2) + "=" + std::to_string(state[key]);
        keys[hex(key, 2)] = state[key];
    }
    if (json_) return Json{{"show", what}, {"keys", keys}}.dump() + "\n";
    return out + "\n";
}

// The printers the print dialog lists, their drivers, and the dialog
// answers still queued.
std::string ShowCommand::printers(Cursor& c) {
    const std::string what = "printers";
    Machine& machine = lib_.machine();
    commdlg::DialogSetup* dialogs = machine.commdlg().setup();
    if (dialogs == nullptr) c.fail("this machine's common dialogs list no printers");
    std::string out = "printers:";
    Json list = Json::array();
    for (const commdlg::Printer& p : dialogs->printers()) {
        const kernel::Instance driver = machine.kernel().load_library(machine.dos(), p.driver + ".DRV");
        const bool installed = driver >= 32;
        const bool extdm = installed && !machine.kernel().get_proc_address(driver, "ExtDeviceMode").is_null();
        if (installed) machine.kernel().free_library(driver);
        out += std::string(list.empty() ? " " : ", ") + p.device + " (" + p.driver + ", " + p.port + ")" +
               (!installed ? " without its driver" : extdm ? "" : " without ExtDeviceMode");
        list.push_back(Json{{"device", p.device}, {"driver", p.driver}, {"port", p.port}, {"driver_installed", installed},
                            {"ext_device_mode", extdm}});
    }
    if (list.empty()) out += " none";
    out += "; answers queued " + std::to_string(dialogs->queued());
    if (!dialogs->gives_device_names()) out += "; no device-names block";
    if (json_)
        return Json{{"show", what}, {"printers", list}, {"answers_queued", dialogs->queued()},
                    {"device_names", dialogs->gives_device_names()}}
                   .dump() + "\n";
    return out + "\n";
}

std::string ShowCommand::windows(Cursor& c) {
    const std::string what = "windows";
    user::WindowManager* manager = lib_.machine().user().window_manager();
    if (manager == nullptr) c.fail("this machine's window manager lists no windows");
    const user::Window active = manager->active_window();
    std::string out;
    Json list = Json::array();
    for (const user::Window w : manager->windows()) {
        const auto* info = manager->info(w);
        if (json_) {
            Json items = Json::array();
            for (const auto& t : info->items) items.push_back(Json::parse(json_text(t)));
            list.push_back(Json{{"window", w}, {"class", info->class_name}, {"title", Json::parse(json_text(info->title))},
                                {"parent", info->parent}, {"active", w == active}, {"items", items}});
            continue;
        }
        out += "window " + std::to_string(w) + " " + info->class_name + " \"" + escape(info->title) + "\"";
        if (info->parent) out += " child of " + std::to_string(info->parent);
        if (w == active) out += " (active)";
        if (!info->items.empty()) out += " items " + std::to_string(info->items.size());
        out += "\n";
    }
    if (json_) return Json{{"show", what}, {"windows", list}}.dump() + "\n";
    return out;
}

}  // namespace qz::tool
