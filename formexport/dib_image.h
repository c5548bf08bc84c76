// A device-independent bitmap, as a bitmap resource holds it (the header,
// the colour table and the pixels, with no file header before them), made
// into plain pixels: how a toolbox bitmap is shown to a person.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formexport/form_reader.h"

namespace qz::formexport {

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits_per_pixel = 0;  // of the bitmap it came from
    std::vector<std::uint8_t> rgb;     // 3 bytes a pixel, red first; rows from the top
};

struct DibDecodeResult {
    RgbImage image;
    std::optional<ReadError> error;  // offsets within the bitmap's bytes
    bool ok() const { return !error.has_value(); }
};

// Takes the older 12-byte and the 40-byte (and longer) headers, 1, 4 and 8
// bits a pixel with a colour table and 16, 24 and 32 without, uncompressed
// or (16 and 32) with bit-field masks; bytes after the pixels are ignored.
// Run-length compressed bitmaps are refused with an error.
DibDecodeResult decode_dib(std::span<const std::uint8_t> bitmap) noexcept;

}  // namespace qz::formexport
