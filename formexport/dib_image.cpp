#include "formexport/dib_image.h"

#include <array>
#include <bit>
#include <string>

#include "formexport/read_failure.h"
#include "qzutil/little_endian.h"

namespace qz::formexport {

namespace {

constexpr std::uint32_t kCoreHeader = 12;  // width, height, planes and bits as words
constexpr std::uint32_t kInfoHeader = 40;  // the fields this decoder reads of every longer header
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::size_t kMaskBytes = 12;  // red, green and blue masks after a 40-byte header

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// One channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (mask == 0) return 0;
        const int shift = std::countr_zero(mask);
        const std::uint32_t top = mask >> shift;
        return static_cast<std::uint8_t>(std::uint64_t{(pixel & mask) >> shift} * 255 / top);
    }
};

struct Header {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows from the top
    std::uint16_t planes = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = kUncompressed;
    std::uint32_t colours_used = 0;
    std::size_t palette_entry = 4;  // bytes a colour table entry
};

class DibDecoder {
public:
    explicit DibDecoder(std::span<const std::uint8_t> bitmap) : dib_(bitmap) {}

    RgbImage decode() {
        const Header h = header();
        std::size_t at = h.size;
        std::array<Channel, 3> channels = default_channels(h.bits);
        if (h.compression == kBitFields) {
            const std::size_t masks_at = h.size == kInfoHeader ? at : kInfoHeader;
            need(masks_at, kMaskBytes, "the red, green and blue masks");
            for (std::size_t i = 0; i < 3; ++i) channels[i].mask = le::get32(dib_, masks_at + 4 * i);
            if (h.size == kInfoHeader) at += kMaskBytes;
        }
        const std::vector<Rgb> palette = colour_table(h, at);

        const auto width = static_cast<std::uint64_t>(h.width);
        const auto height = static_cast<std::uint64_t>(h.height < 0 ? -h.height : h.height);
        const std::uint64_t stride = (width * h.bits + 31) / 32 * 4;
        // Divided, not multiplied: a width and a height of 2^31 would overflow.
        if (stride > (dib_.size() - at) / height)
            fail_at(at,
                    "the pixels of a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap of " +
                        std::to_string(h.bits) + " bits a pixel (" + bytes_text(stride) + " a row)",
                    bytes_text(dib_.size() - at) + " before the end of the bitmap");

        RgbImage image;
        image.width = static_cast<std::uint32_t>(width);
        image.height = static_cast<std::uint32_t>(height);
        image.bits_per_pixel = h.bits;
        image.rgb.resize(width * height * 3);
        for (std::uint64_t row = 0; row < height; ++row) {
            const auto source = dib_.subspan(at + row * stride, stride);
            const std::uint64_t top_row = h.height < 0 ? row : height - 1 - row;
            std::uint8_t* out = image.rgb.data() + top_row * width * 3;
            for (std::uint64_t x = 0; x < width; ++x) {
                const Rgb p = pixel(source, x, h.bits, palette, channels);
                *out++ = p.r;
                *out++ = p.g;
                *out++ = p.b;
            }
        }
        return image;
    }

private:
    void need(std::size_t at, std::size_t n, const std::string& what) const {
        if (at > dib_.size() || n > dib_.size() - at)
            fail_at(at, what + " (" + bytes_text(n) + ")",
                    at >= dib_.size() ? "the end of the bitmap"
                                      : bytes_text(dib_.size() - at) + " before the end of the bitmap");
    }

    Header header() const {
        Header h;
        need(0, 4, "the header size");
        h.size = le::get32(dib_, 0);
        if (h.size != kCoreHeader && h.size < kInfoHeader)
            fail_at(0, "a header size of 12, or 40 or more", std::to_string(h.size));
        need(0, h.size, "the bitmap header");
        if (h.size == kCoreHeader) {
            h.width = le::get16(dib_, 4);
            h.height = le::get16(dib_, 6);
            h.planes = le::get16(dib_, 8);
            h.bits = le::get16(dib_, 10);
            h.palette_entry = 3;
        } else {
            h.width = static_cast<std::int32_t>(le::get32(dib_, 4));
            h.height = static_cast<std::int32_t>(le::get32(dib_, 8));
            h.planes = le::get16(dib_, 12);
            h.bits = le::get16(dib_, 14);
            h.compression = le::get32(dib_, 16);
            h.colours_used = le::get32(dib_, 32);
        }
        const std::size_t dims_at = 4, planes_at = h.size == kCoreHeader ? 8 : 12, bits_at = planes_at + 2;
        if (h.width <= 0 || h.height == 0)
            fail_at(dims_at, "a width and a height of at least 1",
                    std::to_string(h.width) + " x " + std::to_string(h.height));
        if (h.planes != 1) fail_at(planes_at, "1 plane", std::to_string(h.planes));
        if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            fail_at(bits_at, "1, 4, 8, 16, 24 or 32 bits a pixel", std::to_string(h.bits));
        const bool masked = h.compression == kBitFields && (h.bits == 16 || h.bits == 32);
        if (h.compression != kUncompressed && !masked)
            fail_at(16, "compression 0 (none), or 3 (bit fields) with 16 or 32 bits a pixel",
                    "compression " + std::to_string(h.compression) + " with " + std::to_string(h.bits) + " bits");
        return h;
    }

    // 16-bit pixels are 5 bits each of red, green and blue; 24 and 32 are
    // bytes of blue, green and red.
    static std::array<Channel, 3> default_channels(std::uint16_t bits) {
        if (bits == 16) return {Channel{0x7C00}, Channel{0x03E0}, Channel{0x001F}};
        return {Channel{0xFF0000}, Channel{0x00FF00}, Channel{0x0000FF}};
    }

    // The colour table: for 8 bits or fewer the colours of the pixels; for
    // more, a table that may be there for display and is passed over.
    std::vector<Rgb> colour_table(const Header& h, std::size_t& at) const {
        const std::uint32_t full = h.bits <= 8 ? 1u << h.bits : 0;
        const std::uint32_t count = h.colours_used != 0 ? h.colours_used : full;
        if (h.bits <= 8 && count > full)
            fail_at(32, "at most " + std::to_string(full) + " colours for " + std::to_string(h.bits) + " bits a pixel",
                    std::to_string(count));
        need(at, std::uint64_t{count} * h.palette_entry, "the colour table of " + std::to_string(count) + " colours");
        std::vector<Rgb> palette;
        if (h.bits <= 8) {
            palette.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::size_t e = at + i * h.palette_entry;
                palette.push_back({dib_[e + 2], dib_[e + 1], dib_[e]});
            }
        }
        at += std::size_t{count} * h.palette_entry;
        return palette;
    }

    // A colour index past the table shows black.
    static Rgb pixel(std::span<const std::uint8_t> row, std::uint64_t x, std::uint16_t bits,
                     const std::vector<Rgb>& palette, const std::array<Channel, 3>& channels) {
        if (bits <= 8) {
            const std::uint64_t bit = x * bits;
            const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
            const unsigned index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
            return index < palette.size() ? palette[index] : Rgb{};
        }
        std::uint32_t v = 0;
        if (bits == 16)
            v = le::get16(row, x * 2);
        else if (bits == 24)
            v = row[x * 3] | row[x * 3 + 1] << 8 | static_cast<std::uint32_t>(row[x * 3 + 2]) << 16;
        else
            v = le::get32(row, x * 4);
        return {channels[0](v), channels[1](v), channels[2](v)};
    }

    std::span<const std::uint8_t> dib_;
};

}  // namespace

DibDecodeResult decode_dib(std::span<const std::uint8_t> bitmap) noexcept {
    DibDecodeResult result;
    read_or_fail(result.image, result.error, "a bitmap", [&] { return DibDecoder(bitmap).decode(); });
    return result;
}

}  // namespace qz::formexport
