#include "platform/kernel/kernel.h"
#include "tools/call_syntax.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/dos/posix_dos.h"
#include "platform/memory/address_space.h"
#include "platform/user/window_manager.h"
#include "tools/cursor.h"
#include "tools/host_file.h"

namespace qz::tool {

namespace {

// Texts and arrays made by repeats and files stay well inside the memory a
// machine can give.
constexpr std::size_t kMaxMade = 16u << 20;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string file_text(Cursor& c, const std::string& path) {
    try {
        return read_host_file(path, kMaxMade);
    } catch (const HostFileError& e) {
        c.fail(e.what());
    }
}

bool is_array_type(const std::string& w) {
    return w == "i16" || w == "i32" || w == "f32" || w == "f64" || w == "str";
}

}  // namespace

std::string Session::text_value(Cursor& c) {
    std::int64_t copies = 1;
    if (c.at_digit()) {
        copies = c.integer();
        c.expect('*');
    }
    std::string atom;
    if (c.peek_word() == "file") {
        c.word();
        c.expect('(');
        atom = file_text(c, c.quoted());
        c.expect(')');
    } else {
        atom = c.quoted();
    }
    if (copies < 0 || static_cast<std::size_t>(copies) * atom.size() > kMaxMade)
        c.fail("a repeated text must hold 0 to 16 MB");
    std::string out;
    out.reserve(atom.size() * static_cast<std::size_t>(copies));
    for (std::int64_t i = 0; i < copies; ++i) out += atom;
    return out;
}

void Session::define(const std::string& name, const Variable& v) {
    const bool recorded = std::any_of(made_.replaced.begin(), made_.replaced.end(),
                                      [&](const auto& r) { return r.first == name; });
    if (!recorded) {
        const auto it = variables_.find(name);
        made_.replaced.emplace_back(name, it == variables_.end() ? std::nullopt : std::optional<Variable>(it->second));
    }
    variables_[name] = v;
}

HostString Session::new_string(const std::string& text) {
    const HostString made = host_.new_string(text);
    made_.strings.push_back(made);
    return made;
}

FarPtr Session::new_block(std::uint32_t bytes) {
    const FarPtr made = host_.alloc_huge(bytes);
    made_.blocks.push_back(made);
    return made;
}

FarPtr Session::new_string_array(const std::vector<std::string>& texts) {
    const FarPtr first = host_.new_string_array(texts, true);
    made_.blocks.push_back(first);
    for (std::uint32_t i = 0; i < texts.size(); ++i)
        made_.strings.push_back(HostString{lib_.memory().read_u32(huge_add(first, i * 4))});
    return first;
}

void Session::undo_made() {
    if (!made_.open) return;
    made_.open = false;
    try {
        for (const HostString s : made_.strings) host_.release(s);
        for (const FarPtr b : made_.blocks) host_.free_huge(b);
    } catch (const std::exception&) {
        // What could not be given back stays allocated; the names go anyway.
    }
    for (auto it = made_.replaced.rbegin(); it != made_.replaced.rend(); ++it) {
        if (it->second) variables_[it->first] = *it->second;
        else variables_.erase(it->first);
    }
    anonymous_ = made_.anonymous;
}

FarPtr Session::lay_out_text(const std::string& text) {
    const FarPtr at = new_block(static_cast<std::uint32_t>(text.size() + 1));
    lib_.memory().write(at, bytes_of(text));
    return at;
}

const Variable& Session::find_variable(Cursor& c, const std::string& name) {
    auto it = variables_.find(name);
    if (it == variables_.end()) c.fail("unknown variable " + name);
    return it->second;
}

void Session::snapshot(Variable& v) {
    if (v.type == Variable::Type::String) {
        v.strings_before = {host_.text(HostString{v.address.raw()})};
        return;
    }
    auto span = lib_.memory().huge_span(v.address, v.size);
    v.before.assign(span.begin(), span.end());
    if (v.type == Variable::Type::StringArray) v.strings_before = host_.string_array(v.address, v.count);
}

namespace {

std::uint16_t find_window(Cursor& c, const std::string& title, user::User& user) {
    user::WindowManager* manager = user.window_manager();
    if (manager != nullptr)
        for (const user::Window w : manager->windows())
            if (manager->info(w)->title == title) return w;
    c.fail("no window titled \"" + title + "\"");
}

}  // namespace

// A number: a literal; %N of a number result; &@name or &@name+n, the far
// address of a variable; seg(@name) and off(@name), its parts.
std::int64_t Session::number(Cursor& c, unsigned bits) {
    std::int64_t v = 0;
    const std::string w = c.peek_word();
    if (c.peek() == '%') {
        c.eat('%');
        const std::int64_t n = c.integer();
        if (n < 1 || n > static_cast<std::int64_t>(results_.size())) c.fail("no result %" + std::to_string(n));
        const Result& r = results_[static_cast<std::size_t>(n - 1)];
        if (r.kind == Kind::STR) c.fail("%" + std::to_string(n) + " is a String; pass it where a String goes");
        if (r.kind == Kind::VOID) c.fail("%" + std::to_string(n) + " gave no result");
        if (r.kind == Kind::SGL) c.fail("%" + std::to_string(n) + " is a Single; pass its value as a number");
        v = r.raw;
    } else if (c.peek() == '&') {
        c.eat('&');
        if (c.peek() != '@') c.fail("& takes a @variable");
        c.eat('@');
        const std::string name = "@" + c.word();
        const Variable& var = find_variable(c, name);
        // The call reaches the variable through this address: its changes
        // are reported like those of a variable passed itself.
        used_.push_back(name);
        std::int64_t add = 0;
        if (c.eat('+')) add = c.integer();
        if (add < 0 || add > static_cast<std::int64_t>(var.size)) c.fail("the offset runs past the variable");
        v = huge_add(var.address, static_cast<std::uint32_t>(add)).raw();
    } else if (w == "window" || w == "control") {
        // A window by its title; or the control the host knows for it.
        c.word();
        c.expect('(');
        const std::string title = c.quoted();
        c.expect(')');
        v = find_window(c, title, lib_.machine().user());
        if (w == "control") {
            const ControlHandle control = host_.control_of_window(static_cast<std::uint16_t>(v));
            if (control.value == 0) c.fail("the window \"" + title + "\" is no control");
            v = control.value;
        }
    } else if (w == "seg" || w == "off") {
        c.word();
        c.expect('(');
        if (c.peek() != '@') c.fail(w + "() takes a @variable");
        c.eat('@');
        const std::string name = "@" + c.word();
        const Variable& var = find_variable(c, name);
        c.expect(')');
        used_.push_back(name);
        v = w == "seg" ? var.address.selector() : var.address.offset();
    } else {
        v = c.integer();
    }
    c.check_fits(v, bits);
    return v;
}

void Session::write_number_slot(Cursor& c, FarPtr at, char width) {
    const std::uint32_t value = slot_value(c, width);
    if (width == 'b') lib_.memory().write_u8(at, static_cast<std::uint8_t>(value));
    if (width == 'w') lib_.memory().write_u16(at, static_cast<std::uint16_t>(value));
    if (width == 'l' || width == 'h') lib_.memory().write_u32(at, value);
}

std::uint32_t Session::slot_value(Cursor& c, char width) {
    if (width == 'h') {
        // A String's handle: $name, $name="text", "text", or %N of a String.
        if (c.peek() == '$') {
            c.eat('$');
            const std::string name = "$" + c.word();
            if (c.eat('=')) {
                Variable v{};
                v.type = Variable::Type::String;
                v.address = FarPtr::from_raw(new_string(text_value(c)).value);
                define(name, v);
            }
            const Variable& v = find_variable(c, name);
            if (v.type != Variable::Type::String) c.fail(name + " is not a String");
            used_.push_back(name);
            return v.address.raw();
        }
        if (c.peek() == '%') {
            c.eat('%');
            const std::int64_t n = c.integer();
            if (n >= 1 && n <= static_cast<std::int64_t>(results_.size()) &&
                results_[static_cast<std::size_t>(n - 1)].kind == Kind::STR)
                return static_cast<std::uint32_t>(results_[static_cast<std::size_t>(n - 1)].raw);
            c.fail("%" + std::to_string(n) + " is not a String result");
        }
        if (c.at_text()) return new_string(text_value(c)).value;
        return static_cast<std::uint32_t>(number(c, 32));
    }
    const unsigned bits = width == 'b' ? 8 : width == 'w' ? 16 : 32;
    return static_cast<std::uint32_t>(number(c, bits));
}

// {size: offset=value offset.l=value offset.s="bytes" offset.h=$s ...}
void Session::make_record(Cursor& c, Variable& v) {
    c.expect('{');
    if (std::isalpha(static_cast<unsigned char>(c.peek()))) return make_named_record(c, v);
    const std::int64_t size = c.integer();
    if (size <= 0 || size > 0xFFFF) c.fail("record size must be 1 to 65535");
    v.type = Variable::Type::Bytes;
    v.size = static_cast<std::uint32_t>(size);
    v.address = new_block(v.size);
    if (!c.eat(':')) {
        c.expect('}');
        return;
    }
    while (!c.eat('}')) {
        if (c.at_end()) c.fail("expected '}'");
        const std::int64_t offset = c.integer();
        char width = 'w';
        if (c.eat('.')) {
            const std::string w = c.word();
            if (w != "b" && w != "w" && w != "l" && w != "s" && w != "h") c.fail("width is .b, .w, .l, .h or .s");
            width = w[0];
        }
        c.expect('=');
        const std::uint32_t room = width == 'b' ? 1 : width == 'w' ? 2 : width == 's' ? 0 : 4;
        if (offset < 0 || offset + room > size) c.fail("slot outside the record");
        const FarPtr at = huge_add(v.address, static_cast<std::uint32_t>(offset));
        DeclaredSlot slot{static_cast<std::uint32_t>(offset), room, width};
        if (width == 's') {
            const std::string text = text_value(c);
            if (offset + static_cast<std::int64_t>(text.size()) > size) c.fail("bytes run past the record");
            lib_.memory().write(at, bytes_of(text));
            slot.length = static_cast<std::uint32_t>(text.size());
        } else {
            write_number_slot(c, at, width);
        }
        v.slots.push_back(slot);
        c.eat(',');
    }
}

// i16[...], i32[...], f32[...], f64[...], str[...]; an item may be
// N*value (N copies) and, for integers, a range a..b.
void Session::make_array(Cursor& c, Variable& v) {
    const std::string type = c.word();
    if (!is_array_type(type)) c.fail("unknown argument form '" + type + "'");
    c.expect('[');
    std::vector<std::string> texts;
    std::vector<double> reals;
    std::vector<std::int64_t> integers;
    const unsigned bits = type == "i16" ? 16 : 32;
    auto check_count = [&](std::size_t n) {
        if (n > kMaxMade / 8) c.fail("an array of over 2 million elements");
    };
    while (!c.eat(']')) {
        if (c.at_end()) c.fail("expected ']'");
        if (type == "str") {
            std::int64_t copies = 1;
            if (c.at_digit()) {
                copies = c.integer();
                c.expect('*');
            }
            check_count(texts.size() + static_cast<std::size_t>(std::max<std::int64_t>(copies, 0)));
            const std::string t = text_value(c);
            for (std::int64_t i = 0; i < copies; ++i) texts.push_back(t);
        } else if (type == "f32" || type == "f64") {
            double x = c.real();
            std::int64_t copies = 1;
            if (c.eat('*')) {
                if (x < 0 || x != static_cast<double>(static_cast<std::int64_t>(x))) c.fail("a repeat count is a whole number");
                copies = static_cast<std::int64_t>(x);
                x = c.real();
            }
            check_count(reals.size() + static_cast<std::size_t>(copies));
            for (std::int64_t i = 0; i < copies; ++i) reals.push_back(x);
        } else {
            const std::int64_t first = number(c, bits);
            if (c.eat('*')) {
                if (first < 0) c.fail("a repeat count is a whole number");
                check_count(integers.size() + static_cast<std::size_t>(first));
                const std::int64_t x = number(c, bits);
                for (std::int64_t i = 0; i < first; ++i) integers.push_back(x);
            } else if (c.peek() == '.' && c.peek_after(1) == '.') {
                c.eat('.');
                c.eat('.');
                const std::int64_t last = number(c, bits);
                // Up or down: 1..700, 700..1.
                const std::int64_t step = last < first ? -1 : 1;
                check_count(integers.size() + static_cast<std::size_t>((last - first) * step + 1));
                for (std::int64_t x = first; x != last + step; x += step) integers.push_back(x);
            } else {
                integers.push_back(first);
            }
        }
        c.eat(',');
    }
    if (type == "str") {
        v.type = Variable::Type::StringArray;
        v.count = static_cast<std::uint32_t>(texts.size());
        v.size = std::max<std::uint32_t>(v.count, 1) * 4;
        v.address = new_string_array(texts);
        return;
    }
    std::uint32_t width = 0;
    if (type == "i16") v.type = Variable::Type::I16Array, width = 2;
    if (type == "i32") v.type = Variable::Type::I32Array, width = 4;
    if (type == "f32") v.type = Variable::Type::F32Array, width = 4;
    if (type == "f64") v.type = Variable::Type::F64Array, width = 8;
    v.count = static_cast<std::uint32_t>(type[0] == 'i' ? integers.size() : reals.size());
    v.size = std::max<std::uint32_t>(v.count, 1) * width;
    v.address = new_block(v.size);
    for (std::uint32_t i = 0; i < v.count; ++i) {
        const FarPtr at = huge_add(v.address, i * width);
        if (v.type == Variable::Type::I16Array) lib_.memory().write_u16(at, static_cast<std::uint16_t>(integers[i]));
        if (v.type == Variable::Type::I32Array) lib_.memory().write_u32(at, static_cast<std::uint32_t>(integers[i]));
        if (v.type == Variable::Type::F32Array) {
            const float f = static_cast<float>(reals[i]);
            std::uint32_t bits32;
            std::memcpy(&bits32, &f, 4);
            lib_.memory().write_u32(at, bits32);
        }
        if (v.type == Variable::Type::F64Array) {
            std::uint8_t b[8];
            std::memcpy(b, &reals[i], 8);
            lib_.memory().write(at, b);
        }
    }
}

std::uint32_t Session::make_variable(Cursor& c, const std::string& name, Kind kind) {
    Variable v{};
    if (c.at_text()) {
        // A String variable or, where caller memory goes, a string of fixed
        // length laid out as bytes.
        const std::string text = text_value(c);
        if (kind == Kind::REF || kind == Kind::FARV || name[0] == '@') {
            v.type = Variable::Type::Bytes;
            v.text = true;
            v.size = static_cast<std::uint32_t>(std::max<std::size_t>(text.size(), 1));
            v.address = new_block(v.size);
            lib_.memory().write(v.address, bytes_of(text));
        } else {
            v.type = Variable::Type::String;
            v.address = FarPtr::from_raw(new_string(text).value);
        }
    } else if (c.peek() == '{') {
        make_record(c, v);
    } else if (is_array_type(c.peek_word())) {
        make_array(c, v);
    } else {
        c.fail("expected a text, a {record} or an array");
    }
    define(name, v);
    return v.address.raw();
}

// A named variable: @name=definition or $name=definition defines it,
// @name or $name passes it again.
std::uint32_t Session::variable_argument(Cursor& c, Kind kind) {
    const char prefix = c.peek();
    c.eat(prefix);
    const std::string name = std::string(1, prefix) + c.word();
    if (name.size() < 2) c.fail("a variable needs a name");
    if (c.eat('=')) {
        if (kind == Kind::BSTR) {
            // A ByVal String: the text itself, NUL-terminated. A $name keeps
            // it as a String variable for later calls too.
            const std::string text = text_value(c);
            if (prefix == '$') {
                Variable v{};
                v.type = Variable::Type::String;
                v.address = FarPtr::from_raw(new_string(text).value);
                define(name, v);
                return lay_out_text(text).raw();
            }
            Variable v{};
            v.type = Variable::Type::Bytes;
            v.text = true;
            v.size = static_cast<std::uint32_t>(text.size() + 1);
            v.address = lay_out_text(text);
            define(name, v);
            used_.push_back(name);
            return v.address.raw();
        }
        if (kind == Kind::I16) c.fail("an Integer argument takes a number, not a variable");
        if (kind == Kind::HSTR && prefix == '@') c.fail("a String by reference is $name=\"text\" or \"text\"");
        const std::uint32_t raw = make_variable(c, name, kind);
        used_.push_back(name);
        return raw;
    }
    const Variable& v = find_variable(c, name);
    if (kind == Kind::BSTR && v.type == Variable::Type::String)
        return lay_out_text(host_.text(HostString{v.address.raw()})).raw();
    if (kind == Kind::HSTR && v.type != Variable::Type::String)
        c.fail(name + " is not a String; a String by reference is $name or \"text\"");
    if (kind == Kind::I16) c.fail("an Integer argument takes a number, not a variable");
    used_.push_back(name);
    return v.address.raw();
}

// %N: the result of an earlier call, passed as what it is.
std::uint32_t Session::result_argument(Cursor& c, Kind kind) {
    c.eat('%');
    const std::int64_t n = c.integer();
    if (n < 1 || n > static_cast<std::int64_t>(results_.size())) c.fail("no result %" + std::to_string(n));
    const Result& r = results_[static_cast<std::size_t>(n - 1)];
    if (r.kind == Kind::STR) {
        const HostString h{static_cast<std::uint32_t>(r.raw)};
        if (kind == Kind::HSTR) return h.value;
        if (kind == Kind::BSTR) return lay_out_text(host_.text(h)).raw();
        c.fail("%" + std::to_string(n) + " is a String; pass it where a String goes");
    }
    if (kind == Kind::BSTR || kind == Kind::HSTR)
        c.fail("%" + std::to_string(n) + " is not a String result; a String argument takes a text");
    if (r.kind == Kind::VOID) c.fail("%" + std::to_string(n) + " gave no result");
    if (r.kind == Kind::SGL) c.fail("%" + std::to_string(n) + " is a Single; pass its value as a number");
    c.check_fits(r.raw, kind == Kind::I16 ? 16 : 32);
    return static_cast<std::uint32_t>(r.raw);
}

std::uint32_t Session::parse_argument(Cursor& c, Kind kind) {
    const char next = c.peek();
    if (next == '@' || next == '$') return variable_argument(c, kind);
    if (next == '%') return result_argument(c, kind);
    switch (kind) {
        case Kind::BSTR: {
            if (c.at_text()) return lay_out_text(text_value(c)).raw();
            if (c.word() != "null") c.fail("a ByVal String is \"text\", r\"text\" or null");
            return 0;
        }
        case Kind::AREA:
            if (c.peek_word() == "area") {
                c.word();
                return host_.alloc_data(8).offset();
            }
            return static_cast<std::uint32_t>(number(c, 16));
        case Kind::HSTR:
        case Kind::REF:
            if (c.at_text() || c.peek() == '{' || is_array_type(c.peek_word())) {
                const std::string name = (kind == Kind::HSTR ? "$" : "@") + std::to_string(++anonymous_);
                used_.push_back(name);
                return make_variable(c, name, kind);
            }
            return static_cast<std::uint32_t>(number(c, 32));
        case Kind::I16: return static_cast<std::uint32_t>(number(c, 16));
        default: return static_cast<std::uint32_t>(number(c, 32));
    }
}

namespace {

std::string hex_offset(std::uint32_t off) {
    std::ostringstream s;
    s << "+0x" << std::hex << off;
    return s.str();
}

bool printable(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

std::string as_text(const std::uint8_t* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

std::int64_t little(const std::uint8_t* p, std::uint32_t n) {
    if (n == 1) return p[0];
    if (n == 2) return static_cast<std::int16_t>(p[0] | p[1] << 8);
    std::int32_t x;
    std::memcpy(&x, p, 4);
    return x;
}

}  // namespace

void Session::report_changes(const std::string& name, Variable& v, std::vector<Change>& changes) {
    switch (v.type) {
        case Variable::Type::String: {
            const std::string now = host_.text(HostString{v.address.raw()});
            if (now != v.strings_before[0])
                changes.push_back({name, "text", Value::of_text(v.strings_before[0]), Value::of_text(now)});
            return;
        }
        case Variable::Type::StringArray: {
            const auto now = host_.string_array(v.address, v.count);
            for (std::uint32_t i = 0; i < v.count; ++i)
                if (now[i] != v.strings_before[i])
                    changes.push_back({name + "(" + std::to_string(i) + ")", "text", Value::of_text(v.strings_before[i]),
                                       Value::of_text(now[i])});
            return;
        }
        default: break;
    }
    auto span = lib_.memory().huge_span(v.address, v.size);
    const std::uint8_t* now = span.data();
    const std::uint8_t* was = v.before.data();
    if (v.type == Variable::Type::Bytes && v.text) {
        // A fixed-length string (or a ByVal text): the whole text.
        if (std::memcmp(now, was, v.size) != 0)
            changes.push_back({name, "text", Value::of_text(as_text(was, v.size)), Value::of_text(as_text(now, v.size))});
        return;
    }
    if (v.type == Variable::Type::Bytes) {
        // Declared slots at their own width and form; the rest word by
        // word, where a run of changed words that reads as text is one text.
        std::vector<bool> declared(v.size, false);
        std::vector<Change> found;
        std::vector<std::pair<std::uint32_t, Change>> ordered;
        for (const DeclaredSlot& s : v.slots) {
            const std::uint32_t n = std::min(s.length, v.size - s.offset);
            for (std::uint32_t k = 0; k < n; ++k) declared[s.offset + k] = true;
            if (n == 0 || std::memcmp(now + s.offset, was + s.offset, n) == 0) continue;
            Change c{name + hex_offset(s.offset), "", {}, {}};
            if (s.width == 's') {
                c.type = "text";
                c.before = Value::of_text(as_text(was + s.offset, n));
                c.after = Value::of_text(as_text(now + s.offset, n));
            } else {
                c.type = s.width == 'b' ? "u8" : s.width == 'w' ? "i16" : s.width == 'l' ? "i32" : "handle";
                c.before = Value::of(little(was + s.offset, n));
                c.after = Value::of(little(now + s.offset, n));
            }
            ordered.push_back({s.offset, c});
        }
        for (std::uint32_t off = 0; off < v.size;) {
            const std::uint32_t n = std::min<std::uint32_t>(2, v.size - off);
            const bool free = !declared[off] && (n == 1 || !declared[off + 1]);
            if (!free || std::memcmp(now + off, was + off, n) == 0) {
                off += free ? n : 1;
                continue;
            }
            std::uint32_t end = off;
            while (end + 2 <= v.size && !declared[end] && !declared[end + 1] && std::memcmp(now + end, was + end, 2) != 0)
                end += 2;
            if (end - off >= 4 && printable(now + off, end - off)) {
                ordered.push_back({off, {name + hex_offset(off), "text", Value::of_text(as_text(was + off, end - off)),
                                         Value::of_text(as_text(now + off, end - off))}});
                off = end;
                continue;
            }
            ordered.push_back({off, {name + hex_offset(off), n == 1 ? "u8" : "i16", Value::of(little(was + off, n)),
                                     Value::of(little(now + off, n))}});
            off += n;
        }
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [at, c] : ordered) changes.push_back(std::move(c));
        return;
    }
    const std::uint32_t width = v.type == Variable::Type::I16Array ? 2 : v.type == Variable::Type::F64Array ? 8 : 4;
    for (std::uint32_t off = 0; off + width <= v.size; off += width) {
        if (std::memcmp(now + off, was + off, width) == 0) continue;
        Change c{name + "(" + std::to_string(off / width) + ")", "", {}, {}};
        if (v.type == Variable::Type::F32Array || v.type == Variable::Type::F64Array) {
            auto real = [&](const std::uint8_t* p) {
                if (width == 8) {
                    double d;
                    std::memcpy(&d, p, 8);
                    return d;
                }
                float f;
                std::memcpy(&f, p, 4);
                return static_cast<double>(f);
            };
            c.type = width == 8 ? "f64" : "f32";
            c.before = Value::of_real(real(was + off));
            c.after = Value::of_real(real(now + off));
        } else {
            c.type = width == 2 ? "i16" : "i32";
            c.before = Value::of(little(was + off, width));
            c.after = Value::of(little(now + off, width));
        }
        changes.push_back(std::move(c));
    }
}

Value Session::result_value(const Result& r) {
    switch (r.kind) {
        case Kind::VOID: return {};
        case Kind::STR: return Value::of_text(host_.text(HostString{static_cast<std::uint32_t>(r.raw)}));
        case Kind::SGL: {
            const FarPtr at(host_.data_segment(), static_cast<std::uint16_t>(r.raw));
            const std::uint32_t bits = lib_.memory().read_u32(at);
            float f;
            std::memcpy(&f, &bits, 4);
            return Value::of_real(f);
        }
        default: return Value::of(r.raw);
    }
}

CallRecord Session::call(Cursor& c) {
    CallRecord r;
    r.name = c.word();
    const ExportInfo* e = find_export(r.name);
    if (e == nullptr) c.fail("no export named '" + r.name + "'");
    r.name = std::string(e->name);
    std::vector<std::uint32_t> args;
    const auto kinds = e->arguments();
    if (c.eat('(')) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (i > 0) c.expect(',');
            c.skip_space();
            const std::size_t from = c.position();
            args.push_back(parse_argument(c, kinds[i]));
            r.arguments.push_back({kinds[i], c.slice(from, c.position()), args.back()});
        }
        if (c.peek() == ',' || (kinds.empty() && c.peek() != ')'))
            c.fail(std::string(e->name) + " takes " + std::to_string(kinds.size()) + " argument(s)");
        c.expect(')');
    } else if (!kinds.empty()) {
        c.fail(std::string(e->name) + " takes " + std::to_string(kinds.size()) + " argument(s)");
    }
    if (!c.at_end()) c.fail("unexpected text after the call");

    std::sort(used_.begin(), used_.end());
    used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
    for (const std::string& v : used_) snapshot(variables_.at(v));
    // Every argument is read: what they made is the program's now.
    made_ = Made{};
    const std::size_t faults_before = host_.faults().size();
    r.error_mode_before = lib_.machine().kernel().error_mode();
    r.dta_before = observed_dta(lib_.machine()).raw();
    const std::int64_t raw = e->invoke(lib_, args);
    r.error_mode_after = lib_.machine().kernel().error_mode();
    r.dta_after = observed_dta(lib_.machine()).raw();
    results_.push_back({e->result, raw});
    r.number = static_cast<unsigned>(results_.size());
    r.result_kind = e->result;
    r.result_raw = raw;
    r.result = result_value(results_.back());
    if (e->result == Kind::SGL) {
        std::ostringstream s;
        s << "area 0x" << std::hex << raw;
        r.result_note = s.str();
    }
    r.ecode = lib_.error_code();
    for (std::size_t i = faults_before; i < host_.faults().size(); ++i) r.faults.push_back(host_.faults()[i].message);
    if (!r.faults.empty()) faulted_ = true;
    for (const std::string& v : used_) report_changes(v, variables_.at(v), r.changes);
    return r;
}

// A refused word: the message on `err`; with --json, one object on `out`
// too, so that a script reading the objects sees where the run stopped.
void Session::refuse(const std::string& word, const std::string& message, std::string& out, std::string& err) {
    err += "qzutil: " + message + "\n";
    if (output_ == Output::Json) out += "{\"refused\":" + json_text(word) + ",\"error\":" + json_text(message) + "}\n";
}

bool Session::run(const std::string& word, std::string& out, std::string& err) {
    used_.clear();
    made_ = Made{true, anonymous_, {}, {}, {}};
    try {
        Cursor c(word);
        if (c.peek_word() == "show") {
            out += show(c);
            return true;
        }
        const CallRecord r = call(c);
        out += output_ == Output::Json ? format_json(r) : format_text(r);
        return true;
    } catch (const SyntaxError& se) {
        refuse(word, se.what(), out, err);
    } catch (const mem::MemoryFault& f) {
        refuse(word, std::string("the argument itself faulted: ") + f.what(), out, err);
    } catch (const std::exception& ex) {
        refuse(word, ex.what(), out, err);
    }
    undo_made();
    return false;
}

std::vector<std::string> Session::variable_names() const {
    std::vector<std::string> names;
    for (const auto& [name, v] : variables_) names.push_back(name);
    return names;
}

FarPtr observed_dta(Machine& machine) {
    const dos::DosSettings* settings = machine.dos().settings();
    return settings != nullptr ? settings->dta() : machine.dos().get_dta();
}

}  // namespace qz::tool
