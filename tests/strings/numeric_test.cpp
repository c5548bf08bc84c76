#include <cstring>
#include <string>

#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

using namespace std::string_literals;

class NumericConversion : public LibraryTest {};

TEST_F(NumericConversion, IntegerAndLongImagesRoundTrip) {
    EXPECT_EQ(take(MKI(lib(), -2)), "\xFE\xFF");
    EXPECT_EQ(take(MKL(lib(), 65536)), "\0\0\1\0"s);
    for (const std::int16_t v : {std::int16_t{0}, std::int16_t{256}, std::int16_t{-2}, std::int16_t{INT16_MIN}}) {
        const std::string image = take(MKI(lib(), v));
        ASSERT_EQ(image.size(), 2u);
        EXPECT_EQ(CVI(lib(), bstr(image)), v);
    }
    for (const std::int32_t v : {0, 65536, -1, INT32_MIN, 0x01020304}) {
        const std::string image = take(MKL(lib(), v));
        ASSERT_EQ(image.size(), 4u);
        EXPECT_EQ(CVL(lib(), bstr(image)), v);
    }
    // CVI reads the first two of the bytes CVL reads.
    EXPECT_EQ(CVI(lib(), bstr("\x01\x02\x03\x04")), 0x0201);
}

TEST_F(NumericConversion, SingleImagesRoundTripThroughTheResultArea) {
    const float value = 1.5f;
    const FarPtr single = data(std::string(reinterpret_cast<const char*>(&value), 4));
    const std::string image = take(MKS(lib(), single));
    EXPECT_EQ(image, "\0\0\xC0\x3F"s);
    const FarPtr area = host().alloc_data(4);
    const ResultArea returned = CVS(lib(), bstr(image), ResultArea{area.offset()});
    EXPECT_EQ(returned.offset, area.offset());
    EXPECT_EQ(memory().read_u32(area), 0x3FC00000u);

    // Any bit pattern goes through unchanged, NUL bytes, -0, NaN payloads
    // and denormals included; the result area's neighbours stay untouched.
    const FarPtr guarded = host().alloc_data(8);
    for (const std::uint32_t bits : {0x00000000u, 0x80000000u, 0xC0200000u, 0x7FC00001u, 0x00000001u, 0xFF800000u}) {
        SCOPED_TRACE(bits);
        const FarPtr in = data(std::string(reinterpret_cast<const char*>(&bits), 4));
        const std::string bytes = take(MKS(lib(), in));
        ASSERT_EQ(bytes.size(), 4u);
        std::uint32_t out = 0;
        std::memcpy(&out, bytes.data(), 4);
        EXPECT_EQ(out, bits);
        memory().write_u32(guarded, 0xAAAAAAAAu);
        memory().write_u32(guarded.plus(4), 0xCCCCCCCCu);
        CVS(lib(), bstr(bytes), ResultArea{guarded.plus(2).offset()});
        EXPECT_EQ(memory().read_u16(guarded), 0xAAAAu);
        EXPECT_EQ(memory().read_u32(guarded.plus(2)), bits);
        EXPECT_EQ(memory().read_u16(guarded.plus(6)), 0xCCCCu);
    }
}

TEST_F(NumericConversion, ShortTextsNeverReadPastTheirSegment) {
    // Two bytes at the very end of a segment: the missing bytes read as 0.
    const FarPtr tail = host().alloc_huge(2);
    memory().write(tail, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x01\x02"), 2));
    EXPECT_EQ(CVL(lib(), tail), 0x0201);
    EXPECT_EQ(CVI(lib(), tail), 0x0201);
    EXPECT_EQ(CVI(lib(), bstr("A")), 0x41);  // the terminating NUL is the second byte
    EXPECT_EQ(CVL(lib(), FarPtr{}), 0);
    EXPECT_EQ(CVI(lib(), FarPtr(0x7777, 0)), 0);  // a bad address faults
    EXPECT_EQ(host().faults().size(), 1u);
}

TEST_F(NumericConversion, AddressParts) {
    const FarPtr variable = host().alloc_data(4);
    EXPECT_EQ(static_cast<std::uint16_t>(VARPTR(lib(), variable)), variable.offset());
    EXPECT_EQ(static_cast<std::uint16_t>(VARSEG(lib(), variable)), variable.selector());

    const HostString s = str("text");
    const FarPtr text_at = host().deref(s).address;
    EXPECT_EQ(static_cast<std::uint16_t>(SADD(lib(), s)), text_at.offset());
    EXPECT_EQ(static_cast<std::uint16_t>(SSEG(lib(), s)), text_at.selector());
    // A String variable's own address is its handle, not its text.
    const FarPtr handle = FarPtr::from_raw(s.value);
    EXPECT_EQ(static_cast<std::uint16_t>(VARPTR(lib(), handle)), handle.offset());
    EXPECT_NE(FarPtr(static_cast<std::uint16_t>(VARSEG(lib(), handle)), static_cast<std::uint16_t>(VARPTR(lib(), handle))),
              FarPtr(static_cast<std::uint16_t>(SSEG(lib(), s)), static_cast<std::uint16_t>(SADD(lib(), s))));

    const HostString empty = str();
    EXPECT_EQ(SADD(lib(), empty), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(SSEG(lib(), empty)), host().data_segment());
}

TEST_F(NumericConversion, ValLongReadsDecimalTexts) {
    struct Case {
        std::string text;
        std::int32_t value;
        int code;
    } cases[] = {
        {"  -1,234", -1234, 0},
        {"12abc", 12, 0},
        {"abc", 0, 0},
        {"1 2", 1, 0},
        {"+-5", 0, 0},
        {"- 5", -5, 0},
        {"5-", 5, 0},
        {",,1,,0", 10, 0},
        {"-2147483648", INT32_MIN, 0},
        {"2147483647", INT32_MAX, 0},
        {"2147483648", 0, -1},
        {"-2147483649", 0, -1},
        {"99999999999", 0, -1},
        {"0000000000000000000042", 42, 0},
        {"", 0, 0},
        {"\t5", 0, 0},        // only blanks are skipped
        {"7\xB0", 7, 0},      // bytes above '9' end the number
        {"-", 0, 0},
        {"-0", 0, 0},
    };
    for (const auto& c : cases) {
        lib().set_error_code(33);
        EXPECT_EQ(QZVALLONG(lib(), str(c.text)), c.value) << c.text;
        EXPECT_EQ(lib().error_code(), c.code) << c.text;
    }
}

TEST_F(NumericConversion, UnsignedAndLowHalves) {
    Record v = record(2);
    v.set16(0, -1);
    EXPECT_EQ(QZCVUI(lib(), v.address()), 65535);
    v.set16(0, 0x7FFF);
    EXPECT_EQ(QZCVUI(lib(), v.address()), 32767);
    EXPECT_EQ(QZPARTLONGLOW(lib(), 65537), 1);
    EXPECT_EQ(QZPARTLONGLOW(lib(), -1), -1);
    EXPECT_EQ(QZPARTLONGLOW(lib(), 0x12348000), static_cast<std::int16_t>(0x8000));
}

TEST_F(NumericConversion, SelectorBumpFollowsTheDescriptorTable) {
    const FarPtr huge = host().alloc_huge(100000);  // two selectors
    const std::uint16_t first = huge.selector();
    EXPECT_EQ(static_cast<std::uint16_t>(QZSELECTORBUMP(lib(), static_cast<std::int16_t>(first))), first + 8);
    // Find a selector whose successor is not mapped.
    std::uint16_t lonely = first;
    while (memory().is_valid_selector(static_cast<std::uint16_t>(lonely + 8))) lonely = static_cast<std::uint16_t>(lonely + 8);
    EXPECT_EQ(QZSELECTORBUMP(lib(), static_cast<std::int16_t>(lonely)), -1);
    EXPECT_EQ(QZSELECTORBUMP(lib(), 0), -1);
}

TEST_F(NumericConversion, OnlyValLongTouchesTheErrorCode) {
    lib().set_error_code(44);
    take(MKI(lib(), 1));
    CVL(lib(), bstr("abcd"));
    QZCVUI(lib(), record(2).address());
    QZSELECTORBUMP(lib(), 0);
    EXPECT_EQ(lib().error_code(), 44);
}

}  // namespace
}  // namespace qz::testing
