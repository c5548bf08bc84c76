// The form writer's own descriptions of the standard properties and
// events, which control models name only by number, and the class codes of
// the built-in controls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formexport/form_format.h"

namespace qz::formexport {

struct StandardProperty {
    std::string_view name;
    std::uint32_t flags;
    std::span<const std::string_view> enumeration;  // data type 6 only
};

struct StandardEvent {
    std::string_view name;
    std::span<const std::uint16_t> parameter_types;
    std::string_view profile;  // empty: none
};

inline constexpr std::uint16_t kFontNameProperty = 13;
inline constexpr std::uint16_t kFontSizeProperty = 18;

// Null for a number the tables do not hold (above 28, above 11).
const StandardProperty* standard_property(std::uint16_t number);
const StandardEvent* standard_event(std::uint16_t number);

// The code of a class name, compared exactly; 255 for a custom control.
std::uint16_t class_code(std::span<const std::uint8_t> class_name);

}  // namespace qz::formexport
