// Plain work on memory the caller owns: QZZEROARRAYVB clears a range of an
// array inside its segment; QZPEEKWORDVB and QZPOKEWORDVB read and write one
// 16-bit word at a far address the caller names.
#include <algorithm>
#include <cstdint>

#include "frame/export_impl.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

constexpr std::int16_t kRefused = -1;

enum class WordAccess { read, write };

// The one body of peek and poke. The address is the caller's to choose;
// one that names no memory of the caller is the emulated protection fault.
std::int16_t access_word(Library& lib, WordAccess access, std::int16_t value, FarPtr address) {
    if (access == WordAccess::write) {
        lib.memory().write_i16(address, value);
        return 0;
    }
    return lib.memory().read_i16(address);
}

}  // namespace

std::int16_t QZZEROARRAYVB(Library& lib, FarPtr first_element, std::int16_t count, std::int16_t element_size) {
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(count)) * static_cast<std::uint16_t>(element_size);
    // The area must end before the end of the element's segment.
    if (bytes > 0xFFFF || first_element.offset() + bytes >= mem::kSegmentSize) {
        lib.set_error_code(kRefused);
        return kRefused;
    }
    // Nothing to clear touches no memory, so any address will do.
    if (bytes == 0) return 0;
    const auto area = lib.memory().span(first_element, bytes);
    std::fill(area.begin(), area.end(), std::uint8_t{0});
    return 0;
}

std::int16_t QZPEEKWORDVB(Library& lib, FarPtr address) { return access_word(lib, WordAccess::read, 0, address); }

void QZPOKEWORDVB(Library& lib, std::int16_t value, FarPtr address) {
    access_word(lib, WordAccess::write, value, address);
}

}  // namespace qz::impl
