#include "tools/call_syntax.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "platform/memory/address_space.h"

namespace qz::tool {

std::string escape(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                }
        }
    }
    return out;
}

class Cursor {
public:
    explicit Cursor(const std::string& text) : s_(text) {}
    void skip_space() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    bool eat(char c) {
        skip_space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail(std::string("expected '") + c + "'");
    }
    char peek() {
        skip_space();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    bool at_end() {
        skip_space();
        return i_ >= s_.size();
    }
    std::string word() {
        skip_space();
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
        return s_.substr(start, i_ - start);
    }
    std::int64_t integer() {
        skip_space();
        const std::size_t start = i_;
        if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])))) ++i_;
        const std::string t = s_.substr(start, i_ - start);
        if (t.empty() || t == "-" || t == "+") fail("expected a number");
        std::size_t used = 0;
        long long v = 0;
        try {
            v = std::stoll(t, &used, 0);
        } catch (const std::exception&) {
            fail("bad number '" + t + "'");
        }
        if (used != t.size()) fail("bad number '" + t + "'");
        return v;
    }
    // A number that fits in `bits`, signed or unsigned (0xFFFB and -5 are
    // the same 16-bit value); anything wider is refused, not cut.
    std::int64_t integer(unsigned bits) {
        const std::int64_t v = integer();
        const std::int64_t lowest = -(std::int64_t{1} << (bits - 1));
        const std::int64_t highest = (std::int64_t{1} << bits) - 1;
        if (v < lowest || v > highest) fail(std::to_string(v) + " does not fit in " + std::to_string(bits) + " bits");
        return v;
    }
    double real() {
        skip_space();
        const char* start = s_.c_str() + i_;
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        if (end == start) fail("expected a number");
        i_ += static_cast<std::size_t>(end - start);
        return v;
    }
    std::string quoted() {
        expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) fail("unfinished escape");
            c = s_[i_++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case '0': out += '\0'; break;
                case 'x': {
                    if (i_ + 2 > s_.size()) fail("\\x needs two hex digits");
                    const std::string hex = s_.substr(i_, 2);
                    if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                        !std::isxdigit(static_cast<unsigned char>(hex[1])))
                        fail("\\x needs two hex digits");
                    out += static_cast<char>(std::stoi(hex, nullptr, 16));
                    i_ += 2;
                    break;
                }
                default: out += c;
            }
        }
        if (i_ >= s_.size()) fail("unterminated string");
        ++i_;
        return out;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw SyntaxError(what + " at column " + std::to_string(i_ + 1) + " of: " + s_);
    }

private:
    const std::string& s_;
    std::size_t i_ = 0;
};

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string format_result(Kind kind, std::int64_t raw, Library& lib, host::ReferenceHost& host) {
    switch (kind) {
        case Kind::VOID: return "(none)";
        case Kind::STR: {
            const HostString h{static_cast<std::uint32_t>(raw)};
            std::string text = host.text(h);
            host.release(h);
            return "\"" + escape(text) + "\"";
        }
        case Kind::SGL: {
            const FarPtr at(host.data_segment(), static_cast<std::uint16_t>(raw));
            const std::uint32_t bits = lib.memory().read_u32(at);
            float f;
            std::memcpy(&f, &bits, 4);
            std::ostringstream s;
            s << f << " (area 0x" << std::hex << raw << ")";
            return s.str();
        }
        default: return std::to_string(raw);
    }
}

}  // namespace

void Session::snapshot(Variable& v) {
    if (v.type == Variable::Type::String) {
        v.strings_before = {host_.text(HostString{v.address.raw()})};
        return;
    }
    auto span = lib_.memory().huge_span(v.address, v.size);
    v.before.assign(span.begin(), span.end());
    if (v.type == Variable::Type::StringArray) v.strings_before = host_.string_array(v.address, v.count);
}

std::uint32_t Session::make_variable(Cursor& c, const std::string& name, Kind kind) {
    Variable v{};
    const char next = c.peek();
    if (next == '"') {
        // A String variable (by reference) or, for a REF argument, a string
        // of fixed length laid out as bytes.
        const std::string text = c.quoted();
        if (kind == Kind::REF || kind == Kind::FARV) {
            v.type = Variable::Type::Bytes;
            v.size = static_cast<std::uint32_t>(std::max<std::size_t>(text.size(), 1));
            v.address = host_.alloc_huge(v.size);
            lib_.memory().write(v.address, bytes_of(text));
        } else {
            v.type = Variable::Type::String;
            v.address = FarPtr::from_raw(host_.new_string(text).value);
        }
    } else if (next == '{') {
        // A record: {size: offset=value offset.l=value offset.s="bytes" ...}
        c.expect('{');
        const std::int64_t size = c.integer();
        if (size <= 0 || size > 0xFFFF) c.fail("record size must be 1 to 65535");
        v.type = Variable::Type::Bytes;
        v.size = static_cast<std::uint32_t>(size);
        v.address = host_.alloc_huge(v.size);
        if (c.eat(':')) {
            while (!c.eat('}')) {
                const std::int64_t offset = c.integer();
                char width = 'w';
                if (c.eat('.')) {
                    const std::string w = c.word();
                    if (w != "b" && w != "w" && w != "l" && w != "s") c.fail("width is .b, .w, .l or .s");
                    width = w[0];
                }
                c.expect('=');
                const std::uint32_t room = width == 'b' ? 1 : width == 'w' ? 2 : width == 'l' ? 4 : 0;
                if (offset < 0 || offset + room > size) c.fail("slot outside the record");
                const FarPtr at = huge_add(v.address, static_cast<std::uint32_t>(offset));
                if (width == 's') {
                    const std::string text = c.quoted();
                    if (offset + static_cast<std::int64_t>(text.size()) > size) c.fail("bytes run past the record");
                    lib_.memory().write(at, bytes_of(text));
                } else {
                    const auto value = static_cast<std::uint32_t>(c.integer(room * 8));
                    if (width == 'b') lib_.memory().write_u8(at, static_cast<std::uint8_t>(value));
                    if (width == 'w') lib_.memory().write_u16(at, static_cast<std::uint16_t>(value));
                    if (width == 'l') lib_.memory().write_u32(at, value);
                }
                c.eat(',');
            }
        } else {
            c.expect('}');
        }
    } else {
        // An array: i16[...], i32[...], f32[...], f64[...], str[...]
        const std::string type = c.word();
        c.expect('[');
        std::vector<std::string> texts;
        std::vector<double> numbers;
        while (!c.eat(']')) {
            if (type == "str") texts.push_back(c.quoted());
            else if (type == "f32" || type == "f64") numbers.push_back(c.real());
            else numbers.push_back(static_cast<double>(c.integer(type == "i16" ? 16 : 32)));
            c.eat(',');
        }
        if (type == "str") {
            v.type = Variable::Type::StringArray;
            v.count = static_cast<std::uint32_t>(texts.size());
            v.size = std::max<std::uint32_t>(v.count, 1) * 4;
            v.address = host_.new_string_array(texts, true);
        } else {
            std::uint32_t width = 0;
            if (type == "i16") v.type = Variable::Type::I16Array, width = 2;
            else if (type == "i32") v.type = Variable::Type::I32Array, width = 4;
            else if (type == "f32") v.type = Variable::Type::F32Array, width = 4;
            else if (type == "f64") v.type = Variable::Type::F64Array, width = 8;
            else c.fail("unknown argument form '" + type + "'");
            v.count = static_cast<std::uint32_t>(numbers.size());
            v.size = std::max<std::uint32_t>(v.count, 1) * width;
            v.address = host_.alloc_huge(v.size);
            for (std::uint32_t i = 0; i < v.count; ++i) {
                const FarPtr at = huge_add(v.address, i * width);
                if (v.type == Variable::Type::I16Array) lib_.memory().write_u16(at, static_cast<std::uint16_t>(static_cast<std::int64_t>(numbers[i])));
                if (v.type == Variable::Type::I32Array) lib_.memory().write_u32(at, static_cast<std::uint32_t>(static_cast<std::int64_t>(numbers[i])));
                if (v.type == Variable::Type::F32Array) {
                    const float f = static_cast<float>(numbers[i]);
                    std::uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    lib_.memory().write_u32(at, bits);
                }
                if (v.type == Variable::Type::F64Array) {
                    std::uint8_t b[8];
                    std::memcpy(b, &numbers[i], 8);
                    lib_.memory().write(at, b);
                }
            }
        }
    }
    variables_[name] = v;
    return v.address.raw();
}

std::uint32_t Session::parse_argument(Cursor& c, Kind kind) {
    const char next = c.peek();
    if (next == '@' || next == '$') {
        // A named variable: @name=definition defines it, @name reuses it.
        c.eat(next);
        const std::string name = std::string(1, next) + c.word();
        if (c.eat('=')) {
            const std::uint32_t raw = make_variable(c, name, kind);
            used_.push_back(name);
            return raw;
        }
        auto it = variables_.find(name);
        if (it == variables_.end()) c.fail("unknown variable " + name);
        used_.push_back(name);
        return it->second.address.raw();
    }
    if (next == '%') {
        // The result of an earlier call of this run: %1 is the first.
        c.eat('%');
        const std::int64_t n = c.integer();
        if (n < 1 || n > static_cast<std::int64_t>(results_.size())) c.fail("no result %" + std::to_string(n));
        return static_cast<std::uint32_t>(results_[static_cast<std::size_t>(n - 1)]);
    }
    if (next == '&') {
        // The far address of a named variable, as a number.
        c.eat('&');
        if (!c.eat('@')) c.fail("& takes a @variable");
        const std::string name = "@" + c.word();
        auto it = variables_.find(name);
        if (it == variables_.end()) c.fail("unknown variable " + name);
        return it->second.address.raw();
    }
    switch (kind) {
        case Kind::BSTR: {
            if (c.peek() != '"') {
                if (c.word() != "null") c.fail("a ByVal String is \"text\" or null");
                return 0;
            }
            const std::string text = c.quoted();
            const FarPtr at = host_.alloc_huge(static_cast<std::uint32_t>(text.size() + 1));
            lib_.memory().write(at, bytes_of(text));
            return at.raw();
        }
        case Kind::AREA:
            if (c.peek() == 'a') {
                if (c.word() != "area") c.fail("expected area");
                return host_.alloc_data(8).offset();
            }
            return static_cast<std::uint32_t>(c.integer(16));
        case Kind::HSTR:
        case Kind::REF:
            if (c.peek() == '"' || c.peek() == '{' || std::isalpha(static_cast<unsigned char>(c.peek()))) {
                const std::string name = "@" + std::to_string(++anonymous_);
                used_.push_back(name);
                return make_variable(c, name, kind);
            }
            return static_cast<std::uint32_t>(c.integer(32));
        case Kind::I16: return static_cast<std::uint32_t>(c.integer(16));
        default: return static_cast<std::uint32_t>(c.integer(32));
    }
}

void Session::report_changes(const std::string& name, Variable& v, std::string& out) {
    std::ostringstream s;
    switch (v.type) {
        case Variable::Type::String: {
            const std::string now = host_.text(HostString{v.address.raw()});
            if (now != v.strings_before[0])
                s << "  " << name << ": \"" << escape(v.strings_before[0]) << "\" -> \"" << escape(now) << "\"\n";
            break;
        }
        case Variable::Type::StringArray: {
            const auto now = host_.string_array(v.address, v.count);
            for (std::uint32_t i = 0; i < v.count; ++i)
                if (now[i] != v.strings_before[i])
                    s << "  " << name << "(" << i << "): \"" << escape(v.strings_before[i]) << "\" -> \""
                      << escape(now[i]) << "\"\n";
            break;
        }
        default: {
            auto span = lib_.memory().huge_span(v.address, v.size);
            const std::uint32_t width = v.type == Variable::Type::I32Array || v.type == Variable::Type::F32Array ? 4
                                        : v.type == Variable::Type::F64Array                                  ? 8
                                                                                                              : 2;
            for (std::uint32_t off = 0; off < v.size; off += width) {
                const std::uint32_t n = std::min(width, v.size - off);
                if (std::memcmp(span.data() + off, v.before.data() + off, n) == 0) continue;
                auto value = [&](const std::uint8_t* p) {
                    std::ostringstream t;
                    if (n == 1) return std::to_string(p[0]);
                    if (v.type == Variable::Type::F32Array) {
                        float f;
                        std::memcpy(&f, p, 4);
                        t << f;
                    } else if (v.type == Variable::Type::F64Array) {
                        double d;
                        std::memcpy(&d, p, 8);
                        t << d;
                    } else if (width == 4) {
                        std::int32_t x;
                        std::memcpy(&x, p, 4);
                        t << x;
                    } else {
                        std::int16_t x;
                        std::memcpy(&x, p, 2);
                        t << x;
                    }
                    return t.str();
                };
                if (v.type == Variable::Type::Bytes) s << "  " << name << "+0x" << std::hex << off << std::dec;
                else s << "  " << name << "(" << off / width << ")";
                s << ": " << value(v.before.data() + off) << " -> " << value(span.data() + off) << "\n";
            }
        }
    }
    out += s.str();
}

bool Session::run(const std::string& word, std::string& out, std::string& err) {
    used_.clear();
    try {
        Cursor c(word);
        const std::string name = c.word();
        const ExportInfo* e = find_export(name);
        if (e == nullptr) c.fail("no export named '" + name + "'");
        std::vector<std::uint32_t> args;
        const auto kinds = e->arguments();
        if (c.eat('(')) {
            for (std::size_t i = 0; i < kinds.size(); ++i) {
                if (i > 0) c.expect(',');
                args.push_back(parse_argument(c, kinds[i]));
            }
            c.expect(')');
        } else if (!kinds.empty()) {
            c.fail(std::string(e->name) + " takes " + std::to_string(kinds.size()) + " argument(s)");
        }
        if (!c.at_end()) c.fail("unexpected text after the call");

        for (const std::string& v : used_) snapshot(variables_.at(v));
        const std::size_t faults_before = host_.faults().size();
        const std::int64_t result = e->invoke(lib_, args);
        results_.push_back(result);
        out += std::string(e->name) + " = " + format_result(e->result, result, lib_, host_) +
               "  ecode=" + std::to_string(lib_.error_code()) + "\n";
        for (std::size_t i = faults_before; i < host_.faults().size(); ++i)
            out += "  fault: " + host_.faults()[i].message + "\n";
        std::sort(used_.begin(), used_.end());
        used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
        for (const std::string& v : used_) report_changes(v, variables_.at(v), out);
        return true;
    } catch (const NotBuilt& nb) {
        err += std::string("qzutil: ") + nb.what() + "\n";
    } catch (const SyntaxError& se) {
        err += std::string("qzutil: ") + se.what() + "\n";
    } catch (const mem::MemoryFault& f) {
        err += std::string("qzutil: the argument itself faulted: ") + f.what() + "\n";
    } catch (const std::exception& ex) {
        err += std::string("qzutil: ") + ex.what() + "\n";
    }
    return false;
}

}  // namespace qz::tool
