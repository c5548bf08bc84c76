#include "tools/call_changes.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace qz::tool {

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

// A record's changes at its offsets: the memory now and as it was.
using OrderedChanges = std::vector<std::pair<std::uint32_t, Change>>;

// The declared slots, each at its own width and form; marks the bytes
// they cover.
void declared_slot_changes(const std::string& name, const Variable& v, const std::uint8_t* now,
                           const std::uint8_t* was, std::vector<bool>& declared, OrderedChanges& ordered) {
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
}

// The bytes no slot declares, word by word, where a run of changed words
// that reads as text is one text.
void free_word_changes(const std::string& name, const Variable& v, const std::uint8_t* now, const std::uint8_t* was,
                       const std::vector<bool>& declared, OrderedChanges& ordered) {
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
}

void record_changes(const std::string& name, const Variable& v, const std::uint8_t* now, const std::uint8_t* was,
                    std::vector<Change>& changes) {
    std::vector<bool> declared(v.size, false);
    OrderedChanges ordered;
    declared_slot_changes(name, v, now, was, declared, ordered);
    free_word_changes(name, v, now, was, declared, ordered);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [at, c] : ordered) changes.push_back(std::move(c));
}

void array_changes(const std::string& name, const Variable& v, const std::uint8_t* now, const std::uint8_t* was,
                   std::vector<Change>& changes) {
    const std::uint32_t width = v.type == Variable::Type::I16Array ? 2 : v.type == Variable::Type::F64Array ? 8 : 4;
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
    for (std::uint32_t off = 0; off + width <= v.size; off += width) {
        if (std::memcmp(now + off, was + off, width) == 0) continue;
        Change c{name + "(" + std::to_string(off / width) + ")", "", {}, {}};
        if (v.type == Variable::Type::F32Array || v.type == Variable::Type::F64Array) {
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

}  // namespace

void snapshot(const mem::AddressSpace& memory, host::ReferenceHost& host, Variable& v) {
    if (v.type == Variable::Type::String) {
        v.strings_before = {host.text(HostString{v.address.raw()})};
        return;
    }
    auto span = memory.huge_span(v.address, v.size);
    v.before.assign(span.begin(), span.end());
    if (v.type == Variable::Type::StringArray) v.strings_before = host.string_array(v.address, v.count);
}

void report_changes(const mem::AddressSpace& memory, host::ReferenceHost& host, const std::string& name,
                    const Variable& v, std::vector<Change>& changes) {
    if (v.type == Variable::Type::String) {
        const std::string now = host.text(HostString{v.address.raw()});
        if (now != v.strings_before[0])
            changes.push_back({name, "text", Value::of_text(v.strings_before[0]), Value::of_text(now)});
        return;
    }
    if (v.type == Variable::Type::StringArray) {
        const auto now = host.string_array(v.address, v.count);
        for (std::uint32_t i = 0; i < v.count; ++i)
            if (now[i] != v.strings_before[i])
                changes.push_back({name + "(" + std::to_string(i) + ")", "text", Value::of_text(v.strings_before[i]),
                                   Value::of_text(now[i])});
        return;
    }
    auto span = memory.huge_span(v.address, v.size);
    const std::uint8_t* now = span.data();
    const std::uint8_t* was = v.before.data();
    if (v.type == Variable::Type::Bytes && v.text) {
        // A fixed-length string (or a ByVal text): the whole text.
        if (std::memcmp(now, was, v.size) != 0)
            changes.push_back({name, "text", Value::of_text(as_text(was, v.size)), Value::of_text(as_text(now, v.size))});
        return;
    }
    if (v.type == Variable::Type::Bytes) return record_changes(name, v, now, was, changes);
    array_changes(name, v, now, was, changes);
}

Value result_value(const mem::AddressSpace& memory, host::ReferenceHost& host, const Result& r) {
    switch (r.kind) {
        case Kind::VOID: return {};
        case Kind::STR: return Value::of_text(host.text(HostString{static_cast<std::uint32_t>(r.raw)}));
        case Kind::SGL: {
            const FarPtr at(host.data_segment(), static_cast<std::uint16_t>(r.raw));
            const std::uint32_t bits = memory.read_u32(at);
            float f;
            std::memcpy(&f, &bits, 4);
            return Value::of_real(f);
        }
        default: return Value::of(r.raw);
    }
}

}  // namespace qz::tool
