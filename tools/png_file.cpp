/*
 * Hands an image's RGB rows, three bytes a pixel without padding, to libpng's simplified write
 * call and turns a failure into its message.
 */
#include "tools/png_file.h"

#include <png.h>

namespace qz::tool {

std::optional<std::string> write_png(const std::string& path, const formexport::RgbImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    const auto stride = static_cast<png_int_32>(image.width * 3);
    if (png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), stride, nullptr) == 0) {
        // Copied, because message lives inside the local png.
        std::string why = png.message;
        png_image_free(&png);
        return why;
    }
    return std::nullopt;
}

}  // namespace qz::tool
