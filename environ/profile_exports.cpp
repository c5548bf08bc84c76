// Profile strings and the key list of a profile section, through the
// kernel's profile services into the scratch buffer. None of them touches
// the library error code.
#include <algorithm>
#include <optional>
#include <vector>
#include <string_view>

#include "frame/export_impl.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"

namespace qz::impl {

namespace {

constexpr std::uint16_t kHandleSize = 4;  // a String array element

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A ByVal String as the profile services take it: a null address stays
// null (a null key asks for the key list, a null default means empty).
std::optional<std::string_view> text_or_null(Library& lib, FarPtr byval_string) {
    if (byval_string.is_null()) return std::nullopt;
    return as_text(lib.text_of(byval_string));
}

}  // namespace

HostString QZGETPRIVATEPROFILESTRING(Library& lib, FarPtr file_name, FarPtr section, FarPtr key,
                                     FarPtr default_text) {
    const std::uint16_t length = lib.kernel().get_private_profile_string(
        lib.dos(), text_or_null(lib, section), text_or_null(lib, key), text_or_null(lib, default_text),
        lib.scratch(), as_text(lib.text_of(file_name)));
    return lib.scratch_result(length);
}

HostString QZGETPROFILESTRING(Library& lib, FarPtr section, FarPtr key, FarPtr default_text) {
    const std::uint16_t length = lib.kernel().get_profile_string(
        lib.dos(), text_or_null(lib, section), text_or_null(lib, key), text_or_null(lib, default_text),
        lib.scratch());
    return lib.scratch_result(length);
}

std::int16_t QZGETALLPRIVATEPROFILEKEYS(Library& lib, FarPtr file_name, FarPtr section, FarPtr first_element,
                                        std::int16_t maximum) {
    // A negative maximum has no meaning: like 0, it stores nothing.
    if (maximum <= 0) return 0;
    const std::uint16_t listed = lib.kernel().get_private_profile_string(
        lib.dos(), text_or_null(lib, section), std::nullopt, std::nullopt, lib.scratch(),
        as_text(lib.text_of(file_name)));
    const std::span<const std::uint8_t> list = lib.scratch().first(listed);

    // The keys, cut at their NULs; the last may lack one when the list was cut.
    std::vector<std::span<const std::uint8_t>> keys;
    for (std::size_t at = 0; at < list.size() && keys.size() < static_cast<std::size_t>(maximum);) {
        const auto rest = list.subspan(at);
        const auto nul = std::find(rest.begin(), rest.end(), 0);
        const auto length = static_cast<std::size_t>(nul - rest.begin());
        keys.push_back(rest.first(length));
        at += length + 1;
    }
    // Every element's place is checked before the first is assigned; the
    // elements of a huge array run on into its next segments.
    const auto element = [&](std::size_t i) {
        return huge_add(first_element, static_cast<std::uint32_t>(i * kHandleSize));
    };
    for (std::size_t i = 0; i < keys.size(); ++i) (void)lib.memory().span(element(i), kHandleSize);
    for (std::size_t i = 0; i < keys.size(); ++i) lib.assign_at(element(i), keys[i]);
    return static_cast<std::int16_t>(keys.size());
}

}  // namespace qz::impl
