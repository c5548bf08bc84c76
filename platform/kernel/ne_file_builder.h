// Tiny 16-bit NE library files (for tests, and for machine set-ups that put
// a custom control library on a disk): an MZ header pointing at an
// NE header, a resource table, a resident name table with the module name,
// and the resources' data at the table's alignment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz::kernel {

struct NeResource {
    std::uint16_t type = 2;  // bitmap
    std::uint16_t id = 1;
    std::string data;
};

class NeFileBuilder {
public:
    NeFileBuilder& module_name(std::string_view name) {
        module_name_ = name;
        return *this;
    }
    NeFileBuilder& align_shift(std::uint16_t shift) {
        shift_ = shift;
        return *this;
    }
    NeFileBuilder& add(std::uint16_t type, std::uint16_t id, std::string data) {
        resources_.push_back({type, id, std::move(data)});
        return *this;
    }

    std::string build() const {
        constexpr std::size_t kNeAt = 0x40, kNeSize = 0x40;
        std::map<std::uint16_t, std::vector<const NeResource*>> by_type;
        for (const auto& r : resources_) by_type[r.type].push_back(&r);

        std::size_t table_size = 2 + 2 + 1;  // shift, end of types, end of names
        for (const auto& [type, list] : by_type) table_size += 8 + 12 * list.size();
        const std::size_t table_at = kNeAt + kNeSize;
        const std::size_t names_at = table_at + table_size;
        const std::size_t names_size = 1 + module_name_.size() + 2 + 1;
        const std::size_t unit = std::size_t{1} << shift_;
        std::size_t data_at = (names_at + names_size + unit - 1) / unit * unit;

        std::string file(data_at, '\0');
        file[0] = 'M';
        file[1] = 'Z';
        put16(file, 0x3C, kNeAt);
        file[kNeAt] = 'N';
        file[kNeAt + 1] = 'E';
        put16(file, kNeAt + 0x0C, 0x8000);  // a library
        put16(file, kNeAt + 0x24, static_cast<std::uint16_t>(table_at - kNeAt));
        put16(file, kNeAt + 0x26, static_cast<std::uint16_t>(names_at - kNeAt));
        const auto after_names = static_cast<std::uint16_t>(names_at + names_size - kNeAt);
        put16(file, kNeAt + 0x04, after_names);
        put16(file, kNeAt + 0x28, after_names);
        put16(file, kNeAt + 0x2A, after_names);
        file[kNeAt + 0x36] = 2;  // Windows

        std::size_t at = table_at;
        put16(file, at, shift_);
        at += 2;
        for (const auto& [type, list] : by_type) {
            put16(file, at, static_cast<std::uint16_t>(type | 0x8000));
            put16(file, at + 2, static_cast<std::uint16_t>(list.size()));
            at += 8;
            for (const NeResource* r : list) {
                const std::size_t units = (r->data.size() + unit - 1) / unit;
                put16(file, at, static_cast<std::uint16_t>(file.size() / unit));
                put16(file, at + 2, static_cast<std::uint16_t>(units));
                put16(file, at + 4, 0x0030);
                put16(file, at + 6, static_cast<std::uint16_t>(r->id | 0x8000));
                at += 12;
                file += r->data;
                file.resize((file.size() + unit - 1) / unit * unit, '\0');
            }
        }
        at += 3;  // end of types (0) and of names (0)
        file[at] = static_cast<char>(module_name_.size());
        file.replace(at + 1, module_name_.size(), module_name_);
        return file;
    }

private:
    static void put16(std::string& s, std::size_t at, std::size_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
    }

    std::string module_name_ = "CUSTOM";
    std::uint16_t shift_ = 0;
    std::vector<NeResource> resources_;
};

}  // namespace qz::kernel
