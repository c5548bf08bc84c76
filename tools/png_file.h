// Pixels written as a PNG file, through libpng.
#pragma once

#include <optional>
#include <string>

#include "formexport/dib_image.h"

namespace qz::tool {

// nullopt when the file is written; otherwise what went wrong.
std::optional<std::string> write_png(const std::string& path, const formexport::RgbImage& image);

}  // namespace qz::tool
