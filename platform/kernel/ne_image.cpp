#include "platform/kernel/ne_image.h"

namespace qz::kernel {

namespace {

// Field offsets of the old (MZ) header and the NE header.
constexpr std::size_t kNewHeaderPointer = 0x3C;
constexpr std::size_t kNeHeaderSize = 0x40;
constexpr std::size_t kNeResourceTable = 0x24;
constexpr std::size_t kNeResidentNames = 0x26;
constexpr std::size_t kTypeInfoSize = 8;
constexpr std::size_t kNameInfoSize = 12;
constexpr std::uint16_t kIntegerId = 0x8000;
// Resource data stands at offsets in units of 2^shift bytes; a 16-bit
// unit count with a larger shift would address more than any file holds.
constexpr std::uint16_t kLargestAlignShift = 15;

// Bounds-checked little-endian reads over the file's bytes.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
    bool has(std::size_t at, std::size_t n) const { return at <= data_.size() && n <= data_.size() - at; }
    std::optional<std::uint16_t> word(std::size_t at) const {
        if (!has(at, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    std::optional<std::uint32_t> dword(std::size_t at) const {
        const auto lo = word(at), hi = word(at + 2);
        if (!lo || !hi) return std::nullopt;
        return static_cast<std::uint32_t>(*lo) | static_cast<std::uint32_t>(*hi) << 16;
    }
    // A counted name: a length byte, then that many characters.
    std::optional<std::string> counted(std::size_t at) const {
        if (!has(at, 1) || !has(at + 1, data_[at])) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(data_.data() + at + 1), data_[at]);
    }
    std::span<const std::uint8_t> slice(std::size_t at, std::size_t n) const { return data_.subspan(at, n); }

private:
    std::span<const std::uint8_t> data_;
};

// A type or name id: an integer with the high bit set, otherwise the
// offset of a counted name from the start of the resource table.
std::optional<ResourceId> resource_id(const Bytes& file, std::size_t table, std::uint16_t id) {
    if (id & kIntegerId) return ResourceId::numbered(static_cast<std::uint16_t>(id & ~kIntegerId));
    auto name = file.counted(table + id);
    if (!name) return std::nullopt;
    return ResourceId::named(std::move(*name));
}

// The resource table: an alignment shift, then type records each followed
// by its name records, ended by a type id of 0.
bool read_resources(const Bytes& file, std::size_t table, ResourceMap& resources) {
    const auto shift = file.word(table);
    if (!shift || *shift > kLargestAlignShift) return false;
    std::size_t at = table + 2;
    for (;;) {
        const auto type_id = file.word(at);
        if (!type_id) return false;
        if (*type_id == 0) return true;
        const auto count = file.word(at + 2);
        if (!count) return false;
        const std::optional<ResourceId> type = resource_id(file, table, *type_id);
        if (!type) return false;
        at += kTypeInfoSize;
        for (std::uint16_t i = 0; i < *count; ++i, at += kNameInfoSize) {
            const auto offset = file.word(at), length = file.word(at + 2), id = file.word(at + 6);
            if (!offset || !length || !id) return false;
            const std::optional<ResourceId> name = resource_id(file, table, *id);
            if (!name) return false;
            // Integer id 0 cannot be asked for; data past the end of the
            // file cannot be loaded. Both are left out.
            if (name->name.empty() && name->number == 0) continue;
            // The length counts alignment units, as the Windows loader
            // reads it; with a shift of 0 units are bytes.
            const std::size_t start = static_cast<std::size_t>(*offset) << *shift;
            const std::size_t size = static_cast<std::size_t>(*length) << *shift;
            if (!file.has(start, size)) continue;
            const auto data = file.slice(start, size);
            // FindResource takes the first matching entry: a later one of
            // the same type and id is never found.
            resources.try_emplace({*type, *name}, data.begin(), data.end());
        }
    }
}

}  // namespace

std::optional<NeImage> read_ne_image(std::span<const std::uint8_t> data) {
    const Bytes file(data);
    if (!file.has(0, kNewHeaderPointer + 4) || data[0] != 'M' || data[1] != 'Z') return std::nullopt;
    const auto ne = file.dword(kNewHeaderPointer);
    if (!ne || !file.has(*ne, kNeHeaderSize) || data[*ne] != 'N' || data[*ne + 1] != 'E') return std::nullopt;

    NeImage image;
    const std::size_t table = *ne + *file.word(*ne + kNeResourceTable);
    const std::size_t names = *ne + *file.word(*ne + kNeResidentNames);
    // A resource table that begins where the resident names begin is empty.
    if (table != names && !read_resources(file, table, image.resources)) return std::nullopt;
    if (auto module = file.counted(names)) image.module_name = std::move(*module);
    return image;
}

}  // namespace qz::kernel
