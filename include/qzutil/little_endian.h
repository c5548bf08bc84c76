// Little-endian words inside byte spans: how every record, header and
// table of the emulated machine stores its 16- and 32-bit fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::le {

inline std::uint16_t get16(std::span<const std::uint8_t> s, std::size_t at) {
    return static_cast<std::uint16_t>(s[at] | s[at + 1] << 8);
}
inline std::uint32_t get32(std::span<const std::uint8_t> s, std::size_t at) {
    return get16(s, at) | static_cast<std::uint32_t>(get16(s, at + 2)) << 16;
}
inline void put16(std::span<std::uint8_t> s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<std::uint8_t>(v);
    s[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::span<std::uint8_t> s, std::size_t at, std::uint32_t v) {
    put16(s, at, static_cast<std::uint16_t>(v));
    put16(s, at + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace qz::le
