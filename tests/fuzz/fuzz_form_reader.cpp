// The form description reader and the bitmap decoder on any bytes: a file
// that reads is written back to exactly its bytes, an error lies within the
// file, and a decoded bitmap has every pixel it claims.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formexport/dib_image.h"
#include "formexport/form_image.h"
#include "formexport/form_reader.h"

#define QZ_FUZZ_EXPECT(condition)       \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

namespace {

using namespace qz::formexport;

// The records in file order, as the writer lays them out.
FormImage encode(const FormDescription& form) {
    FormImage image;
    image.bytes(kSignature);
    image.put16(static_cast<std::uint16_t>(form.controls.size()));
    for (const ControlRecord& c : form.controls) {
        image.put16(c.class_code);
        image.put16(static_cast<std::uint16_t>(c.toolbox_bitmap.size()));
        image.bytes(c.toolbox_bitmap);
        image.counted(c.class_name);
        image.counted(c.parent_class_name);
        image.put16(static_cast<std::uint16_t>(c.properties.size()));
        for (const PropertyRecord& p : c.properties) {
            image.counted(p.name);
            image.put32(p.flags);
            image.put16(p.number);
            image.counted(p.raw_value);
            image.put16(static_cast<std::uint16_t>(p.list.size()));
            for (const auto& item : p.list) image.counted(item);
        }
        image.put16(static_cast<std::uint16_t>(c.events.size()));
        for (const EventRecord& e : c.events) {
            image.counted(e.name);
            image.counted(e.profile);
            image.put32(e.flags);
            image.put16(static_cast<std::uint16_t>(e.parameter_types.size()));
            for (std::uint16_t t : e.parameter_types) image.put16(t);
        }
    }
    return image;
}

void check_bitmap(std::span<const std::uint8_t> bytes) {
    const DibDecodeResult decoded = decode_dib(bytes);
    if (!decoded.ok()) {
        QZ_FUZZ_EXPECT(decoded.error->offset <= bytes.size());
        return;
    }
    const RgbImage& image = decoded.image;
    QZ_FUZZ_EXPECT(image.width > 0 && image.height > 0);
    QZ_FUZZ_EXPECT(image.rgb.size() == std::size_t{image.width} * image.height * 3);
    // At least one bit of the bitmap for every pixel.
    QZ_FUZZ_EXPECT(std::uint64_t{image.width} * image.height <= std::uint64_t{bytes.size()} * 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const FormReadResult read = read_form_description(bytes);
    if (!read.ok()) {
        QZ_FUZZ_EXPECT(read.error->offset <= size);
        QZ_FUZZ_EXPECT(!read.error->expected.empty() && !read.error->found.empty());
    } else {
        const FormImage again = encode(read.form);
        QZ_FUZZ_EXPECT(again.size() == size && std::equal(bytes.begin(), bytes.end(), again.data().begin()));
        for (const ControlRecord& c : read.form.controls) {
            QZ_FUZZ_EXPECT(c.toolbox_bitmap.empty() || c.toolbox_bitmap.size() == kToolboxBitmapSize);
            for (const PropertyRecord& p : c.properties) QZ_FUZZ_EXPECT(decode_value(p.flags, p.raw_value).has_value());
            check_bitmap(c.toolbox_bitmap);
        }
    }
    check_bitmap(bytes);
    return 0;
}
