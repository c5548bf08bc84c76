// The library's reader of the form description file: forms written by
// QZPROPC read back with their values decoded, damaged files give errors
// that say where and what, and toolbox bitmaps decode into pixels.
#include <bit>
#include <cmath>

#include "formexport/dib_image.h"
#include "formexport/form_reader.h"
#include "tests/formexport/formexport_fixture.h"

namespace qz::testing {
namespace {

using formexport::decode_dib;
using formexport::read_form_description;
using formexport::ValueKind;
using host::EventDescription;
using host::ModelDescription;
using host::PropertyDescription;
using host::StandardEntry;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A 40-byte header, then the masks or other bytes that follow it, the
// colour table (0xRRGGBB) and the pixel rows.
std::string dib(std::int32_t width, std::int32_t height, std::uint16_t bits, const std::vector<std::uint32_t>& colours,
                const std::string& pixels, std::uint32_t compression = 0, const std::string& after_header = "") {
    std::string d = le32(40) + le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height)) +
                    le16(1) + le16(bits) + le32(compression) + le32(0) + le32(0) + le32(0) +
                    le32(static_cast<std::uint32_t>(colours.size())) + le32(0) + after_header;
    for (std::uint32_t c : colours) d += std::string{char(c & 0xFF), char(c >> 8 & 0xFF), char(c >> 16 & 0xFF), '\0'};
    return d + pixels;
}

// A toolbox picture: 4 bits a pixel, 24 x 22, a frame of colour 1 round
// colour 2, in a resource of exactly 576 bytes.
std::string toolbox_dib() {
    std::string rows;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 24; x += 2) {
            const auto colour = [&](int px) { return (y == 0 || y == 21 || px == 0 || px == 23) ? 1 : 2; };
            rows += static_cast<char>(colour(x) << 4 | colour(x + 1));
        }
    }
    std::string d = dib(24, 22, 4, {0x000000, 0x800000, 0xC0C0C0}, rows);
    d.resize(576, '\0');
    return d;
}

// --- forms written by QZPROPC ---

TEST_F(FormExportTest, ValuesReadBackDecodedByDataType) {
    write_library("CUSTOM.VBX", NeFileBuilder().add(2, 7, toolbox_dib()));
    ModelDescription m;
    m.class_name = "Gauge";
    m.parent_class = "PictureBox";
    m.bitmap = 7;
    m.properties = {StandardEntry{0},  StandardEntry{3},  StandardEntry{5},  StandardEntry{9},
                    StandardEntry{11}, StandardEntry{13}, StandardEntry{18}, StandardEntry{19},
                    PropertyDescription{"Needle", 0x3, {}}, PropertyDescription{"Secret", 0x102, {}}};
    m.events = {StandardEntry{5}, EventDescription{"Turned", {1, 3}, "Step As Integer,Angle As Single", 0x11}};
    const ControlHandle c = form().add(m);
    form()
        .set_text(c, 0, "Gauge1")
        .set_value(c, 1, 0x80000005)
        .set_value(c, 2, static_cast<std::uint32_t>(-120))
        .set_word(c, 3, 0xFFFF)
        .set_word(c, 4, 11)
        .set_text(c, 5, "Courier")
        .set_value(c, 6, std::bit_cast<std::uint32_t>(10.5f))
        .set_word(c, 7, static_cast<std::uint16_t>(-3))
        .set_value(c, 8, 70000)
        .set_value(c, 9, 1);
    ASSERT_EQ(propc(), 0);

    const std::string bytes = file("FORM.DSC");
    const auto read = read_form_description(bytes_of(bytes));
    ASSERT_TRUE(read.ok()) << read.error->message();
    ASSERT_EQ(read.form.controls.size(), 1u);
    const formexport::ControlRecord& r = read.form.controls[0];
    EXPECT_EQ(r.offset, 8u);
    EXPECT_EQ(r.class_code, 255);
    EXPECT_EQ(r.toolbox_bitmap_offset, 12u);
    EXPECT_EQ(std::string(r.toolbox_bitmap.begin(), r.toolbox_bitmap.end()), toolbox_dib());

    struct Expected {
        const char* name;
        ValueKind kind;
        std::int32_t integer;
        std::uint32_t bits;
    };
    const Expected expected[] = {
        {"CtlName", ValueKind::text, 0, 0},
        {"BackColor", ValueKind::colour, static_cast<std::int32_t>(0x80000005), 0x80000005},
        {"Left", ValueKind::long_integer, -120, 0xFFFFFF88},
        {"Enabled", ValueKind::boolean, -1, 0xFFFF},
        {"MousePointer", ValueKind::enumerated, 11, 11},
        {"FontName", ValueKind::text, 0, 0},
        {"FontSize", ValueKind::single, 0x41280000, 0x41280000},
        {"TabIndex", ValueKind::integer, -3, 0xFFFD},
        {"Needle", ValueKind::long_integer, 70000, 70000},
        {"Secret", ValueKind::none, 0, 0},
    };
    ASSERT_EQ(r.properties.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const formexport::PropertyRecord& p = r.properties[i];
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.value.kind, expected[i].kind) << p.name;
        if (p.value.kind != ValueKind::text) {
            EXPECT_EQ(p.value.integer, expected[i].integer) << p.name;
            EXPECT_EQ(p.value.bits, expected[i].bits) << p.name;
        }
    }
    EXPECT_EQ(r.properties[0].value.text, "Gauge1");
    EXPECT_EQ(r.properties[5].value.text, "Courier");
    EXPECT_EQ(r.properties[5].list, std::vector<std::string>{"Courier"});
    EXPECT_EQ(r.properties[6].value.single, 10.5f);
    EXPECT_EQ(r.properties[6].data_type(), 7);
    EXPECT_EQ(r.properties[4].list.size(), 13u);
    EXPECT_EQ(r.events[0].name, "KeyDown");
    EXPECT_EQ(r.events[1].flags, 0x11u);
    EXPECT_EQ(r.events[1].parameter_types, (std::vector<std::uint16_t>{1, 3}));
}

// Every prefix of a real file is damaged and says so, at an offset within
// the prefix; only the whole file reads.
TEST_F(FormExportTest, EveryCutOfARealFileIsAnError) {
    write_library("CUSTOM.VBX", NeFileBuilder().add(2, 7, toolbox_dib()));
    ModelDescription m = host::text_box_model();
    form().add(m);
    m.class_name = "Gauge";
    m.bitmap = 7;
    const ControlHandle c = form().add(m);
    form().set_text(c, 0, "Gauge1");
    ASSERT_EQ(propc(), 0);
    const std::string whole = file("FORM.DSC");
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const auto read = read_form_description(bytes_of(std::string_view(whole).substr(0, n)));
        ASSERT_FALSE(read.ok()) << n;
        EXPECT_LE(read.error->offset, n);
        EXPECT_TRUE(read.form.controls.empty());
    }
    EXPECT_TRUE(read_form_description(bytes_of(whole)).ok());
}

// --- hand-made damaged files ---

// One control record: class code and bitmap size, then what follows.
std::string control(std::uint16_t code, std::uint16_t bitmap_size, const std::string& rest) {
    return le16(code) + le16(bitmap_size) + rest;
}
const std::string kNoLists = le16(0) + le16(0);  // no properties, no events

struct DamagedCase {
    const char* what;
    std::string bytes;
    const char* message;
};

class DamagedFileTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFileTest, GivesTheOffsetAndWhatWasExpected) {
    const auto read = read_form_description(bytes_of(GetParam().bytes));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error->message(), GetParam().message);
}

const std::string kSig = "QZVB2C";

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        DamagedCase{"empty", "", "byte 0: expected the signature \"QZVB2C\", found an empty file"},
        DamagedCase{"another kind of file", std::string("MZ\x90\0\x03\0\0\0", 8),
                    "byte 0: expected the signature \"QZVB2C\", found \"MZ\\x90\\x00\\x03\\x00\""},
        DamagedCase{"short signature", "QZVB", "byte 0: expected the signature \"QZVB2C\", found \"QZVB\""},
        DamagedCase{"no count", kSig + "\x01",
                    "byte 6: expected the control count (2 bytes), found 1 byte before the end of the file"},
        DamagedCase{"a huge count", kSig + le16(65535) + control(1, 0, counted("Label") + counted("") + kNoLists),
                    "byte 6: expected 65535 control records (at least 786420 bytes), found 17 bytes after the count"},
        DamagedCase{"a record cut short", kSig + le16(1) + control(1, 0, le16(20) + "LabelLabelLab"),
                    "byte 14: expected the class name of control record 1 (20 bytes), found 13 bytes before the end "
                    "of the file"},
        DamagedCase{"a second record missing",
                    kSig + le16(2) + control(1, 0, counted("Label") + counted("") + kNoLists) + std::string(11, '\0'),
                    "byte 35: expected the event count of control record 2 (2 bytes), found 1 byte before the end of "
                    "the file"},
        DamagedCase{"a bitmap size neither 0 nor 576", kSig + le16(1) + control(255, 12, std::string(12, 'x')),
                    "byte 10: expected the bitmap size of control record 1 to be 0 or 576, found 12"},
        DamagedCase{"a bitmap cut short", kSig + le16(1) + control(255, 576, std::string(100, 'x')),
                    "byte 12: expected the toolbox bitmap of control record 1 (576 bytes), found 100 bytes before "
                    "the end of the file"},
        DamagedCase{"a value too long for its data type",
                    kSig + le16(1) +
                        control(255, 0,
                                counted("G") + counted("") + le16(1) + counted("Needle") + le32(2) + le16(0) +
                                    counted("abc") + le16(0) + le16(0)),
                    "byte 33: expected a value of 0 or 2 bytes for data type 2 of property record 1 of control "
                    "record 1, found 3 bytes"},
        DamagedCase{"a list count past the end",
                    kSig + le16(1) +
                        control(255, 0,
                                counted("G") + counted("") + le16(1) + counted("Style") + le32(6) + le16(0) +
                                    counted(le16(1)) + le16(40) + counted("0 - Off") + le16(0)),
                    "byte 36: expected 40 list items of property record 1 of control record 1 (at least 80 bytes), "
                    "found 11 bytes after the count"},
        DamagedCase{"parameter types past the end",
                    kSig + le16(1) +
                        control(255, 0,
                                counted("G") + counted("") + le16(0) + le16(1) + counted("Turned") + counted("") +
                                    le32(0) + le16(3) + le16(1)),
                    "byte 35: expected 3 parameter type codes of event record 1 of control record 1 (at least 6 "
                    "bytes), found 2 bytes after the count"},
        DamagedCase{"bytes after the last record",
                    kSig + le16(1) + control(1, 0, counted("Label") + counted("") + kNoLists) + "junk",
                    "byte 25: expected the end of the file after 1 control record, found 4 bytes more"}));

TEST(FormReader, FormWithoutControlsReads) {
    const auto read = read_form_description(bytes_of("QZVB2C" + le16(0)));
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.form.controls.empty());
}

struct ValueCase {
    std::uint32_t flags;
    std::string bytes;
    std::optional<ValueKind> kind;  // nullopt: the byte count does not fit
    std::int32_t integer;
};

TEST(FormReader, ValuesDecodeByDataTypeAndWidth) {
    const ValueCase cases[] = {
        {0x1, "", ValueKind::none, 0},          {0x1, "ab", ValueKind::text, 0},
        {0x2, le16(0x8000), ValueKind::integer, -32768}, {0xC, le16(7), ValueKind::integer, 7},
        {0x4, le16(0), ValueKind::boolean, 0},  {0x6, le16(200), ValueKind::enumerated, 200},
        {0x6, le16(0xFFFF), ValueKind::enumerated, 65535}, {0x6, le16(0x8000), ValueKind::enumerated, 32768},
        {0x5, le32(0xFF), ValueKind::colour, 0xFF}, {0x8, le32(0xFFFFFFFF), ValueKind::long_integer, -1},
        {0x3, le32(5), ValueKind::long_integer, 5}, {0xFF, le32(6), ValueKind::long_integer, 6},
        {0x2, "", ValueKind::none, 0},          {0x7, "", ValueKind::none, 0},
        {0x2, le32(1), std::nullopt, 0},        {0x5, le16(1), std::nullopt, 0},
        {0x7, "abc", std::nullopt, 0},
    };
    for (const ValueCase& c : cases) {
        const auto v = formexport::decode_value(c.flags, c.bytes);
        ASSERT_EQ(v.has_value(), c.kind.has_value()) << std::hex << c.flags << " " << c.bytes.size();
        if (!v) continue;
        EXPECT_EQ(v->kind, *c.kind) << std::hex << c.flags;
        EXPECT_EQ(v->integer, c.integer) << std::hex << c.flags;
    }
    const auto nan = formexport::decode_value(0x7, le32(0x7FC00000));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->single));
    EXPECT_EQ(nan->bits, 0x7FC00000u);
}

// --- toolbox bitmaps as pixels ---

using Pixels = std::vector<std::uint8_t>;

struct DibCase {
    const char* what;
    std::string bitmap;
    std::uint32_t width, height;
    Pixels rgb;
};

TEST(DibImage, DecodesEachPixelFormat) {
    const std::string mask_16 = le32(0xF800) + le32(0x07E0) + le32(0x001F);  // 5-6-5
    const std::string core = le32(12) + le16(2) + le16(1) + le16(1) + le16(1) + std::string("\x00\x00\xFF", 3) +
                             std::string("\xFF\xFF\xFF", 3) + std::string("\x40\0\0\0", 4);
    const DibCase cases[] = {
        {"4 bits, rows from the bottom",
         dib(3, 2, 4, {0x000000, 0xFF0000, 0x00FF00}, std::string("\x12\x00\0\0\x21\x00\0\0", 8)), 3, 2, {0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0}},
        {"1 bit, rows from the top", dib(9, -1, 1, {0x102030, 0xFFFFFF}, std::string("\x80\x80\0\0", 4)), 9, 1,
         {255, 255, 255, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30,
          0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 255, 255, 255}},
        {"8 bits, an index past the table is black", dib(2, 1, 8, {0xABCDEF}, std::string("\x00\x05\0\0", 4)), 2, 1,
         {0xAB, 0xCD, 0xEF, 0, 0, 0}},
        {"24 bits", dib(1, 1, 24, {}, std::string("\x01\x02\x03\0", 4)), 1, 1, {3, 2, 1}},
        {"16 bits, 5 each", dib(1, 1, 16, {}, le16(0x7C00) + le16(0)), 1, 1, {255, 0, 0}},
        {"16 bits with masks", dib(2, 1, 16, {}, le16(0x07E0) + le16(0x001F), 3, mask_16), 2, 1,
         {0, 255, 0, 0, 0, 255}},
        {"32 bits", dib(1, 1, 32, {}, le32(0x00112233)), 1, 1, {0x11, 0x22, 0x33}},
        {"the older 12-byte header", core, 2, 1, {255, 0, 0, 255, 255, 255}},
    };
    for (const DibCase& c : cases) {
        const auto decoded = decode_dib(bytes_of(c.bitmap));
        ASSERT_TRUE(decoded.ok()) << c.what << ": " << decoded.error->message();
        EXPECT_EQ(decoded.image.width, c.width) << c.what;
        EXPECT_EQ(decoded.image.height, c.height) << c.what;
        EXPECT_EQ(decoded.image.rgb, c.rgb) << c.what;
    }
}

TEST(DibImage, ToolboxBitmapOfAWholeResource) {
    const auto decoded = decode_dib(bytes_of(toolbox_dib()));
    ASSERT_TRUE(decoded.ok()) << decoded.error->message();
    EXPECT_EQ(decoded.image.width, 24u);
    EXPECT_EQ(decoded.image.height, 22u);
    EXPECT_EQ(decoded.image.bits_per_pixel, 4);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &decoded.image.rgb[(y * 24 + x) * 3];
        return std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2];
    };
    EXPECT_EQ(at(0, 0), 0x800000u);
    EXPECT_EQ(at(23, 21), 0x800000u);
    EXPECT_EQ(at(5, 5), 0xC0C0C0u);
}

TEST(DibImage, DamagedBitmapsSayWhatWasExpected) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "byte 0: expected the header size (4 bytes), found the end of the bitmap"},
        {le32(20) + std::string(20, '\0'), "byte 0: expected a header size of 12, or 40 or more, found 20"},
        {le32(40) + std::string(10, '\0'),
         "byte 0: expected the bitmap header (40 bytes), found 14 bytes before the end of the bitmap"},
        {dib(0, 1, 8, {}, ""), "byte 4: expected a width and a height of at least 1, found 0 x 1"},
        {dib(1, 1, 3, {}, ""), "byte 14: expected 1, 4, 8, 16, 24 or 32 bits a pixel, found 3"},
        {dib(1, 1, 8, {}, "", 1),
         "byte 16: expected compression 0 (none), or 3 (bit fields) with 16 or 32 bits a pixel, found compression 1 "
         "with 8 bits"},
        {dib(1, 1, 1, {1, 2, 3}, ""), "byte 32: expected at most 2 colours for 1 bits a pixel, found 3"},
        {dib(1, 1, 16, {}, "", 3, "ab"),
         "byte 40: expected the red, green and blue masks (12 bytes), found 2 bytes before the end of the bitmap"},
        {dib(16, 16, 4, {0}, std::string(100, '\0')),
         "byte 44: expected the pixels of a 16 x 16 bitmap of 4 bits a pixel (8 bytes a row), found 100 bytes "
         "before the end of the bitmap"},
        {dib(0x7FFFFFFF, static_cast<std::int32_t>(0x80000000), 32, {}, std::string(8, '\0')),
         "byte 40: expected the pixels of a 2147483647 x 2147483648 bitmap of 32 bits a pixel (8589934588 bytes a "
         "row), found 8 bytes before the end of the bitmap"},
    };
    for (const auto& [bitmap, message] : cases) {
        const auto decoded = decode_dib(bytes_of(bitmap));
        ASSERT_FALSE(decoded.ok()) << message;
        EXPECT_EQ(decoded.error->message(), message);
    }
    std::string planes = dib(1, 1, 8, {}, "");
    planes[12] = 2;
    EXPECT_EQ(decode_dib(bytes_of(planes)).error->message(), "byte 12: expected 1 plane, found 2");
}

}  // namespace
}  // namespace qz::testing
