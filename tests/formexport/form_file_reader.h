// A reader of the form description file for the tests: every field in
// file order, and a failure for a file that ends early or goes on past
// its last record.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qz::testing {

struct PropertyRecord {
    std::string name;
    std::uint32_t flags = 0;
    std::uint16_t number = 0;
    std::string value;
    std::vector<std::string> items;
};

struct EventRecord {
    std::string name;
    std::string profile;
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> types;
};

struct ControlRecord {
    std::uint16_t class_code = 0;
    std::string bitmap;  // empty for bitmap size 0
    std::string class_name;
    std::string parent_class;
    std::vector<PropertyRecord> properties;
    std::vector<EventRecord> events;

    const PropertyRecord& property(std::string_view name) const {
        for (const auto& p : properties)
            if (p.name == name) return p;
        throw std::out_of_range("no property " + std::string(name));
    }
};

class FormFileReader {
public:
    explicit FormFileReader(std::string_view bytes) : bytes_(bytes) {}

    std::vector<ControlRecord> read() {
        if (take(6) != "QZVB2C") throw std::runtime_error("no signature");
        std::vector<ControlRecord> controls(u16());
        for (auto& c : controls) c = control();
        if (at_ != bytes_.size()) throw std::runtime_error("bytes after the last record");
        return controls;
    }

private:
    std::string take(std::size_t n) {
        if (n > bytes_.size() - at_) throw std::runtime_error("file ends early");
        std::string s(bytes_.substr(at_, n));
        at_ += n;
        return s;
    }
    std::uint16_t u16() {
        const std::string b = take(2);
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | static_cast<std::uint8_t>(b[1]) << 8);
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | static_cast<std::uint32_t>(u16()) << 16;
    }
    std::string counted() { return take(u16()); }

    ControlRecord control() {
        ControlRecord c;
        c.class_code = u16();
        const std::uint16_t bitmap_size = u16();
        if (bitmap_size != 0 && bitmap_size != 576) throw std::runtime_error("bitmap size neither 0 nor 576");
        c.bitmap = take(bitmap_size);
        c.class_name = counted();
        c.parent_class = counted();
        c.properties.resize(u16());
        for (auto& p : c.properties) {
            p.name = counted();
            p.flags = u32();
            p.number = u16();
            p.value = counted();
            p.items.resize(u16());
            for (auto& item : p.items) item = counted();
        }
        c.events.resize(u16());
        for (auto& e : c.events) {
            e.name = counted();
            e.profile = counted();
            e.flags = u32();
            e.types.resize(u16());
            for (auto& t : e.types) t = u16();
        }
        return c;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

inline std::vector<ControlRecord> read_form_file(std::string_view bytes) { return FormFileReader(bytes).read(); }

}  // namespace qz::testing
