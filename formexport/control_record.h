// One control's record of the form description file, from what the host
// tells of the control: its model (class, bitmap number, property and
// event lists) and its property values.
#pragma once

#include <cstdint>
#include <string_view>

#include "formexport/form_image.h"
#include "frame/library.h"

namespace qz::formexport {

// Appends the record of the control of `window`. A window that the host
// does not know as a control (no control, or a control without a model)
// gets no record: false, nothing appended. `value_area` is 4 bytes of
// emulated memory for the property value service.
bool write_control_record(Library& lib, FormImage& image, std::uint16_t window, std::string_view library_name,
                          FarPtr value_area);

}  // namespace qz::formexport
