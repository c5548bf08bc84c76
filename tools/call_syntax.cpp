#include "platform/kernel/kernel.h"
#include "platform/dos/dos.h"
#include "tools/call_syntax.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "platform/memory/address_space.h"
#include "platform/user/window_manager.h"
#include "tools/cursor.h"
#include "tools/native_file.h"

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
        return read_native_file(path, kMaxMade);
    } catch (const NativeFileError& e) {
        c.fail(e.what());
    }
}

bool is_array_type(const std::string& w) {
    return w == "i16" || w == "i32" || w == "f32" || w == "f64" || w == "str";
}

}  // namespace

std::string ArgumentParser::text_value(Cursor& c) {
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

namespace {

std::uint16_t find_window(Cursor& c, const std::string& title, user::User& user) {
    user::WindowManager* manager = user.window_manager();
    if (manager != nullptr)
        for (const user::Window w : manager->windows())
            if (manager->info(w)->title == title) return w;
    c.fail("no window titled \"" + title + "\"");
}

}  // namespace

// &@name or &@name+n: the far address of a variable, or a place in it.
std::int64_t ArgumentParser::variable_address(Cursor& c) {
    c.eat('&');
    if (c.peek() != '@') c.fail("& takes a @variable");
    c.eat('@');
    const std::string name = "@" + c.word();
    const Variable& var = variables_.find(c, name);
    // The call reaches the variable through this address: its changes
    // are reported like those of a variable passed itself.
    pass(name);
    std::int64_t add = 0;
    if (c.eat('+')) add = c.integer();
    if (add < 0 || add > static_cast<std::int64_t>(var.size)) c.fail("the offset runs past the variable");
    return huge_add(var.address, static_cast<std::uint32_t>(add)).raw();
}

// window("title"): a window by its title; control("title"), the control
// the host knows for it.
std::int64_t ArgumentParser::window_number(Cursor& c, const std::string& form) {
    c.word();
    c.expect('(');
    const std::string title = c.quoted();
    c.expect(')');
    std::int64_t v = find_window(c, title, lib_.machine().user());
    if (form == "control") {
        const ControlHandle control = host_.control_of_window(static_cast<std::uint16_t>(v));
        if (control.value == 0) c.fail("the window \"" + title + "\" is no control");
        v = control.value;
    }
    return v;
}

// A number: a literal; %N of a number result; &@name or &@name+n, the far
// address of a variable; seg(@name) and off(@name), its parts.
std::int64_t ArgumentParser::number(Cursor& c, unsigned bits) {
    std::int64_t v = 0;
    const std::string w = c.peek_word();
    if (c.peek() == '%') {
        c.eat('%');
        const std::int64_t n = c.integer();
        const Result& r = variables_.result(c, n);
        if (r.kind == Kind::STR) c.fail("%" + std::to_string(n) + " is a String; pass it where a String goes");
        if (r.kind == Kind::VOID) c.fail("%" + std::to_string(n) + " gave no result");
        if (r.kind == Kind::SGL) c.fail("%" + std::to_string(n) + " is a Single; pass its value as a number");
        v = r.raw;
    } else if (c.peek() == '&') {
        v = variable_address(c);
    } else if (w == "window" || w == "control") {
        v = window_number(c, w);
    } else if (w == "seg" || w == "off") {
        c.word();
        c.expect('(');
        if (c.peek() != '@') c.fail(w + "() takes a @variable");
        c.eat('@');
        const std::string name = "@" + c.word();
        const Variable& var = variables_.find(c, name);
        c.expect(')');
        pass(name);
        v = w == "seg" ? var.address.selector() : var.address.offset();
    } else {
        v = c.integer();
    }
    c.check_fits(v, bits);
    return v;
}

void ArgumentParser::write_number_slot(Cursor& c, FarPtr at, char width) {
    const std::uint32_t value = slot_value(c, width);
    if (width == 'b') lib_.memory().write_u8(at, static_cast<std::uint8_t>(value));
    if (width == 'w') lib_.memory().write_u16(at, static_cast<std::uint16_t>(value));
    if (width == 'l' || width == 'h') lib_.memory().write_u32(at, value);
}

// A String's handle: $name, $name="text", "text", or %N of a String.
std::uint32_t ArgumentParser::string_slot_value(Cursor& c) {
    if (c.peek() == '$') {
        c.eat('$');
        const std::string name = "$" + c.word();
        if (c.eat('=')) {
            Variable v{};
            v.type = Variable::Type::String;
            v.address = FarPtr::from_raw(variables_.new_string(text_value(c)).value);
            variables_.define(name, v);
        }
        const Variable& v = variables_.find(c, name);
        if (v.type != Variable::Type::String) c.fail(name + " is not a String");
        pass(name);
        return v.address.raw();
    }
    if (c.peek() == '%') {
        c.eat('%');
        const std::int64_t n = c.integer();
        const auto& results = variables_.results();
        if (n >= 1 && n <= static_cast<std::int64_t>(results.size()) &&
            results[static_cast<std::size_t>(n - 1)].kind == Kind::STR)
            return static_cast<std::uint32_t>(results[static_cast<std::size_t>(n - 1)].raw);
        c.fail("%" + std::to_string(n) + " is not a String result");
    }
    if (c.at_text()) return variables_.new_string(text_value(c)).value;
    return static_cast<std::uint32_t>(number(c, 32));
}

std::uint32_t ArgumentParser::slot_value(Cursor& c, char width) {
    if (width == 'h') return string_slot_value(c);
    const unsigned bits = width == 'b' ? 8 : width == 'w' ? 16 : 32;
    return static_cast<std::uint32_t>(number(c, bits));
}

void ArgumentParser::read_record(Cursor& c, Variable& v, std::uint32_t size, const std::function<void()>& field) {
    v.type = Variable::Type::Bytes;
    v.size = size;
    v.address = variables_.new_block(v.size);
    if (!c.eat(':')) {
        c.expect('}');
        return;
    }
    while (!c.eat('}')) {
        if (c.at_end()) c.fail("expected '}'");
        field();
        c.eat(',');
    }
}

void ArgumentParser::write_slot(Cursor& c, Variable& v, DeclaredSlot slot, std::size_t room,
                                const std::string& too_long) {
    const FarPtr at = huge_add(v.address, slot.offset);
    if (slot.width == 's') {
        const std::string text = text_value(c);
        if (text.size() > room) c.fail(too_long);
        lib_.memory().write(at, bytes_of(text));
        slot.length = static_cast<std::uint32_t>(text.size());
    } else {
        write_number_slot(c, at, slot.width);
    }
    v.slots.push_back(slot);
}

// {size: offset=value offset.l=value offset.s="bytes" offset.h=$s ...}
void ArgumentParser::make_record(Cursor& c, Variable& v) {
    c.expect('{');
    if (std::isalpha(static_cast<unsigned char>(c.peek()))) return make_named_record(c, v);
    const std::int64_t size = c.integer();
    if (size <= 0 || size > 0xFFFF) c.fail("record size must be 1 to 65535");
    read_record(c, v, static_cast<std::uint32_t>(size), [&] {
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
        write_slot(c, v, {static_cast<std::uint32_t>(offset), room, width}, static_cast<std::size_t>(size - offset),
                   "bytes run past the record");
    });
}

namespace {

// The items of an array as written, before it is laid out.
struct ArrayItems {
    std::vector<std::string> texts;
    std::vector<double> reals;
    std::vector<std::int64_t> integers;
};

void check_count(Cursor& c, std::size_t n) {
    if (n > kMaxMade / 8) c.fail("an array of over 2 million elements");
}

// A real item: x or N*x.
void read_real_item(Cursor& c, std::vector<double>& reals) {
    double x = c.real();
    std::int64_t copies = 1;
    if (c.eat('*')) {
        if (x < 0 || x != static_cast<double>(static_cast<std::int64_t>(x))) c.fail("a repeat count is a whole number");
        copies = static_cast<std::int64_t>(x);
        x = c.real();
    }
    check_count(c, reals.size() + static_cast<std::size_t>(copies));
    for (std::int64_t i = 0; i < copies; ++i) reals.push_back(x);
}

// The array in caller memory: a String array, or the numbers at the
// type's width.
void lay_out_array(Variables& variables, mem::AddressSpace& memory, const std::string& type, const ArrayItems& items,
                   Variable& v) {
    if (type == "str") {
        v.type = Variable::Type::StringArray;
        v.count = static_cast<std::uint32_t>(items.texts.size());
        v.size = std::max<std::uint32_t>(v.count, 1) * 4;
        v.address = variables.new_string_array(items.texts);
        return;
    }
    std::uint32_t width = 0;
    if (type == "i16") v.type = Variable::Type::I16Array, width = 2;
    if (type == "i32") v.type = Variable::Type::I32Array, width = 4;
    if (type == "f32") v.type = Variable::Type::F32Array, width = 4;
    if (type == "f64") v.type = Variable::Type::F64Array, width = 8;
    v.count = static_cast<std::uint32_t>(type[0] == 'i' ? items.integers.size() : items.reals.size());
    v.size = std::max<std::uint32_t>(v.count, 1) * width;
    v.address = variables.new_block(v.size);
    for (std::uint32_t i = 0; i < v.count; ++i) {
        const FarPtr at = huge_add(v.address, i * width);
        if (v.type == Variable::Type::I16Array) memory.write_u16(at, static_cast<std::uint16_t>(items.integers[i]));
        if (v.type == Variable::Type::I32Array) memory.write_u32(at, static_cast<std::uint32_t>(items.integers[i]));
        if (v.type == Variable::Type::F32Array) {
            const float f = static_cast<float>(items.reals[i]);
            std::uint32_t bits32;
            std::memcpy(&bits32, &f, 4);
            memory.write_u32(at, bits32);
        }
        if (v.type == Variable::Type::F64Array) {
            std::uint8_t b[8];
            std::memcpy(b, &items.reals[i], 8);
            memory.write(at, b);
        }
    }
}

}  // namespace

// A text item: "text" or N*"text".
void ArgumentParser::read_text_item(Cursor& c, std::vector<std::string>& texts) {
    std::int64_t copies = 1;
    if (c.at_digit()) {
        copies = c.integer();
        c.expect('*');
    }
    check_count(c, texts.size() + static_cast<std::size_t>(std::max<std::int64_t>(copies, 0)));
    const std::string t = text_value(c);
    for (std::int64_t i = 0; i < copies; ++i) texts.push_back(t);
}

// An integer item: x, N*x, or a range a..b up or down (1..700, 700..1).
void ArgumentParser::read_integer_item(Cursor& c, unsigned bits, std::vector<std::int64_t>& integers) {
    const std::int64_t first = number(c, bits);
    if (c.eat('*')) {
        if (first < 0) c.fail("a repeat count is a whole number");
        check_count(c, integers.size() + static_cast<std::size_t>(first));
        const std::int64_t x = number(c, bits);
        for (std::int64_t i = 0; i < first; ++i) integers.push_back(x);
    } else if (c.peek() == '.' && c.peek_after(1) == '.') {
        c.eat('.');
        c.eat('.');
        const std::int64_t last = number(c, bits);
        const std::int64_t step = last < first ? -1 : 1;
        check_count(c, integers.size() + static_cast<std::size_t>((last - first) * step + 1));
        for (std::int64_t x = first; x != last + step; x += step) integers.push_back(x);
    } else {
        integers.push_back(first);
    }
}

// i16[...], i32[...], f32[...], f64[...], str[...]; an item may be
// N*value (N copies) and, for integers, a range a..b.
void ArgumentParser::make_array(Cursor& c, Variable& v) {
    const std::string type = c.word();
    if (!is_array_type(type)) c.fail("unknown argument form '" + type + "'");
    c.expect('[');
    ArrayItems items;
    const unsigned bits = type == "i16" ? 16 : 32;
    while (!c.eat(']')) {
        if (c.at_end()) c.fail("expected ']'");
        if (type == "str") read_text_item(c, items.texts);
        else if (type == "f32" || type == "f64") read_real_item(c, items.reals);
        else read_integer_item(c, bits, items.integers);
        c.eat(',');
    }
    lay_out_array(variables_, lib_.memory(), type, items, v);
}

std::uint32_t ArgumentParser::make_variable(Cursor& c, const std::string& name, Kind kind) {
    Variable v{};
    if (c.at_text()) {
        // A String variable or, where caller memory goes, a string of fixed
        // length laid out as bytes.
        const std::string text = text_value(c);
        if (kind == Kind::REF || kind == Kind::FARV || name[0] == '@') {
            v.type = Variable::Type::Bytes;
            v.text = true;
            v.size = static_cast<std::uint32_t>(std::max<std::size_t>(text.size(), 1));
            v.address = variables_.new_block(v.size);
            lib_.memory().write(v.address, bytes_of(text));
        } else {
            v.type = Variable::Type::String;
            v.address = FarPtr::from_raw(variables_.new_string(text).value);
        }
    } else if (c.peek() == '{') {
        make_record(c, v);
    } else if (is_array_type(c.peek_word())) {
        make_array(c, v);
    } else {
        c.fail("expected a text, a {record} or an array");
    }
    variables_.define(name, v);
    return v.address.raw();
}

// A named variable: @name=definition or $name=definition defines it,
// @name or $name passes it again.
std::uint32_t ArgumentParser::variable_argument(Cursor& c, Kind kind) {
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
                v.address = FarPtr::from_raw(variables_.new_string(text).value);
                variables_.define(name, v);
                return variables_.lay_out_text(text).raw();
            }
            Variable v{};
            v.type = Variable::Type::Bytes;
            v.text = true;
            v.size = static_cast<std::uint32_t>(text.size() + 1);
            v.address = variables_.lay_out_text(text);
            variables_.define(name, v);
            pass(name);
            return v.address.raw();
        }
        if (kind == Kind::I16) c.fail("an Integer argument takes a number, not a variable");
        if (kind == Kind::HSTR && prefix == '@') c.fail("a String by reference is $name=\"text\" or \"text\"");
        const std::uint32_t raw = make_variable(c, name, kind);
        pass(name);
        return raw;
    }
    const Variable& v = variables_.find(c, name);
    if (kind == Kind::BSTR && v.type == Variable::Type::String)
        return variables_.lay_out_text(host_.text(HostString{v.address.raw()})).raw();
    if (kind == Kind::HSTR && v.type != Variable::Type::String)
        c.fail(name + " is not a String; a String by reference is $name or \"text\"");
    if (kind == Kind::I16) c.fail("an Integer argument takes a number, not a variable");
    pass(name);
    return v.address.raw();
}

// %N: the result of an earlier call, passed as what it is.
std::uint32_t ArgumentParser::result_argument(Cursor& c, Kind kind) {
    c.eat('%');
    const std::int64_t n = c.integer();
    const Result& r = variables_.result(c, n);
    if (r.kind == Kind::STR) {
        const HostString h{static_cast<std::uint32_t>(r.raw)};
        if (kind == Kind::HSTR) return h.value;
        if (kind == Kind::BSTR) return variables_.lay_out_text(host_.text(h)).raw();
        c.fail("%" + std::to_string(n) + " is a String; pass it where a String goes");
    }
    if (kind == Kind::BSTR || kind == Kind::HSTR)
        c.fail("%" + std::to_string(n) + " is not a String result; a String argument takes a text");
    if (r.kind == Kind::VOID) c.fail("%" + std::to_string(n) + " gave no result");
    if (r.kind == Kind::SGL) c.fail("%" + std::to_string(n) + " is a Single; pass its value as a number");
    c.check_fits(r.raw, kind == Kind::I16 ? 16 : 32);
    return static_cast<std::uint32_t>(r.raw);
}

std::uint32_t ArgumentParser::parse_argument(Cursor& c, Kind kind) {
    const char next = c.peek();
    if (next == '@' || next == '$') return variable_argument(c, kind);
    if (next == '%') return result_argument(c, kind);
    switch (kind) {
        case Kind::BSTR: {
            if (c.at_text()) return variables_.lay_out_text(text_value(c)).raw();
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
                const std::string name = variables_.anonymous_name(kind == Kind::HSTR ? '$' : '@');
                pass(name);
                return make_variable(c, name, kind);
            }
            return static_cast<std::uint32_t>(number(c, 32));
        case Kind::I16: return static_cast<std::uint32_t>(number(c, 16));
        default: return static_cast<std::uint32_t>(number(c, 32));
    }
}

const ExportInfo& ArgumentParser::read_call(Cursor& c, CallRecord& r, std::vector<std::uint32_t>& args) {
    r.name = c.word();
    const ExportInfo* e = find_export(r.name);
    if (e == nullptr) c.fail("no export named '" + r.name + "'");
    r.name = std::string(e->name);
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
    return *e;
}

std::vector<std::string> ArgumentParser::passed() const {
    std::vector<std::string> names = used_;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

FarPtr observed_dta(Machine& machine) {
    const dos::DosSettings* settings = machine.dos().settings();
    return settings != nullptr ? settings->dta() : machine.dos().get_dta();
}

}  // namespace qz::tool
