// A custom control's toolbox bitmap, copied from its control library.
#pragma once

#include <cstdint>
#include <string_view>

#include "formexport/form_image.h"
#include "frame/library.h"

namespace qz::formexport {

// The bitmap size field and, when the library holds a bitmap resource of
// the number that is exactly 576 bytes, those bytes; otherwise size 0.
void put_toolbox_bitmap(Library& lib, FormImage& image, std::string_view library_name, std::uint16_t number);

}  // namespace qz::formexport
