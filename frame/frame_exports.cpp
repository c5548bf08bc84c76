// The frame's own exports: the library error code, the version, the
// message lookup, the exit procedure and the host's control and unit
// services passed through.
#include <algorithm>
#include <cstring>

#include "frame/export_impl.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"
#include "platform/memory/global_heap.h"

namespace qz::impl {

std::int16_t QZECODE(Library& lib) { return lib.error_code(); }

std::int16_t QZECODESET(Library& lib, std::int16_t code) {
    lib.set_error_code(code);
    return code;
}

std::int16_t QZUTILVERSION(Library&) { return Library::kVersion; }

std::int16_t WEP(Library& lib, std::int16_t /*exit_type*/) { return lib.exit(); }

// Walks the (code, text) entries of the locked table; the entry with code 0
// closes it and its text answers every code without an entry of its own.
HostString QZTORVELERRORTEXT(Library& lib, std::int16_t code) {
    const auto table = lib.error_table();
    if (!table) return lib.empty_result();
    kernel::Kernel& k = lib.kernel();
    const FarPtr base = k.lock_resource(*table);
    if (base.is_null()) return lib.empty_result();

    struct Unlock {
        kernel::Kernel& k;
        mem::GlobalHandle h;
        ~Unlock() { k.unlock_resource(h); }
    } unlock{k, *table};

    const std::uint32_t size = lib.global_heap().size(*table);
    const auto bytes = lib.memory().huge_span(base, size);
    const auto wanted = static_cast<std::uint16_t>(code);
    std::size_t at = 0;
    auto text_at = [&](std::size_t pos) -> std::span<const std::uint8_t> {
        const auto* start = bytes.data() + pos;
        const void* nul = std::memchr(start, 0, bytes.size() - pos);
        const std::size_t len = nul ? static_cast<const std::uint8_t*>(nul) - start : bytes.size() - pos;
        return {start, len};
    };
    // The answer goes through the scratch buffer; a longer text is cut to it.
    auto answer = [&](std::span<const std::uint8_t> text) {
        const std::size_t length = std::min(text.size(), Library::kScratchSize);
        std::memcpy(lib.scratch().data(), text.data(), length);
        return lib.scratch_result(length);
    };
    while (at + 2 <= bytes.size()) {
        const auto entry_code = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
        const auto text = text_at(at + 2);
        if (entry_code == wanted) return answer(text);
        at += 2 + text.size() + 1;
        if (at + 2 <= bytes.size() && (bytes[at] | bytes[at + 1] << 8) == 0) return answer(text_at(at + 2));
    }
    return lib.empty_result();
}

std::int16_t QZCTRLHWND(Library& lib, ControlHandle control) { return lib.host().control_window(control); }
std::int16_t QZXTWIPSTOPIXELS(Library& lib, std::int32_t twips) { return lib.host().x_twips_to_pixels(twips); }
std::int16_t QZYTWIPSTOPIXELS(Library& lib, std::int32_t twips) { return lib.host().y_twips_to_pixels(twips); }
std::int32_t QZXPIXELSTOTWIPS(Library& lib, std::int16_t pixels) { return lib.host().x_pixels_to_twips(pixels); }
std::int32_t QZYPIXELSTOTWIPS(Library& lib, std::int16_t pixels) { return lib.host().y_pixels_to_twips(pixels); }

}  // namespace qz::impl
