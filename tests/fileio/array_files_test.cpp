#include <vector>

#include "platform/dos/dos.h"
#include "platform/memory/address_space.h"
#include "tests/fileio/fileio_fixture.h"

namespace qz::testing {
namespace {

constexpr std::uint16_t kCount = 0x90;
constexpr std::uint16_t kSize = 0x92;
using Lines = std::vector<std::string>;

class ArrayFiles : public FileIoTest {
protected:
    Record params(std::int32_t count, std::int32_t size) {
        Record r = record();
        r.set16(kCount, count).set16(kSize, size);
        return r;
    }
    std::int16_t write_strings(const Lines& texts, std::string_view file, std::int32_t count = -1) {
        Record r = params(count < 0 ? static_cast<std::int32_t>(texts.size()) : count, -1);
        const std::int16_t result = QZWRITEARRAYFILEVB(lib(), r.address(), host().new_string_array(texts), name(file));
        last_count = r.u16(kCount);
        return result;
    }
    // Reads into a String array of `elements`; its texts afterwards.
    Lines read_strings(std::string_view file, std::size_t elements) {
        const FarPtr array = host().new_string_array(Lines(elements, "old"));
        Record r = params(static_cast<std::int32_t>(elements), -1);
        last_result = QZREADARRAYFILEVB(lib(), r.address(), array, name(file));
        last_count = r.u16(kCount);
        return host().string_array(array, elements);
    }

    std::int16_t last_result = 0;
    std::uint16_t last_count = 0;
};

TEST_F(ArrayFiles, StringArrayFileFormatAndRoundTrip) {
    EXPECT_EQ(write_strings({"a", "", "bc"}, "S.TXT"), 0);
    EXPECT_EQ(last_count, 3);
    EXPECT_EQ(contents("S.TXT"), std::string("a\r\n\r\nbc\r\n\x1A", 10));
    EXPECT_EQ(read_strings("S.TXT", 3), (Lines{"a", "", "bc"}));
    EXPECT_EQ(last_result, 0);
    EXPECT_EQ(last_count, 3);
}

TEST_F(ArrayFiles, MoreLinesThanElements) {
    put("S.TXT", std::string("a\r\n\r\nbc\r\n\x1A", 10));
    EXPECT_EQ(read_strings("S.TXT", 2), (Lines{"a", ""}));
    EXPECT_EQ(last_result, -1);
    EXPECT_EQ(ecode(), -4);
    EXPECT_EQ(last_count, 2);
}

TEST_F(ArrayFiles, TextFileContentsIntoStringArrays) {
    const std::string k8191(8191, 'k');
    const std::string j8191(8191, 'j');
    struct Case {
        const char* what;
        std::string contents;
        std::size_t elements;
        Lines expected;
        std::int16_t code;
        std::uint16_t count;
    };
    const Case cases[] = {
        {"last line without CR", "x\r\ny", 3, {"x", "y", "old"}, 0, 2},
        {"empty file", "", 2, {"old", "old"}, 0, 0},
        {"CR only drops a byte", "ab\rcd\r", 3, {"ab", "d", "old"}, 0, 2},
        {"data after Ctrl-Z unseen", "p\r\n\x1Aq\r\n", 3, {"p", "old", "old"}, 0, 1},
        {"line of 8191 then CR LF", k8191 + "\r\nz\r\n", 2, {k8191, "z"}, 0, 2},
        {"CR as last byte of a later piece", "a\r\n" + j8191 + "\r\nb", 3, {"a", j8191, "b"}, 0, 3},
        {"line of 8192 without CR", std::string(8192, 'q') + "\r\n", 2, {"old", "old"}, -1, 0},
        {"long line after a short one", "s\r\n" + std::string(9000, 'q'), 2, {"s", "old"}, -1, 1},
        {"Ctrl-Z in a full piece", "m\r\n" + std::string(5000, 'n') + "\x1A" + std::string(4000, 'o'), 3,
         {"m", std::string(5000, 'n'), "old"}, 0, 2},
    };
    for (const Case& c : cases) {
        put("T.TXT", c.contents);
        EXPECT_EQ(read_strings("T.TXT", c.elements), c.expected) << c.what;
        EXPECT_EQ(ecode(), c.code) << c.what;
        EXPECT_EQ(last_result, c.code == 0 ? 0 : -1) << c.what;
        EXPECT_EQ(last_count, c.count) << c.what;
    }
}

TEST_F(ArrayFiles, BadElementHandleStillClosesTheFile) {
    put("B.TXT", "a\r\nb\r\nc\r\n");
    const auto probe = lib().dos().open("C:\\B.TXT", dos::kAccessRead);
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(lib().dos().close(probe.value).ok());
    const FarPtr array = host().new_string_array(Lines(3, "old"));
    memory().write_u32(array.plus(4), 0x77770000);
    Record r = params(3, -1);
    EXPECT_EQ(QZREADARRAYFILEVB(lib(), r.address(), array, name("B.TXT")), -1);
    EXPECT_EQ(host().faults().size(), 1u);
    // The handle the export used is free again: DOS gives the same number.
    const auto again = lib().dos().open("C:\\B.TXT", dos::kAccessRead);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value, probe.value);
    EXPECT_TRUE(lib().dos().close(again.value).ok());
}

TEST_F(ArrayFiles, FileOfExactlyOnePiece) {
    std::string exact;
    while (exact.size() < 8192 - 10) exact += "0123456\r\n";
    exact += std::string(8192 - exact.size() - 2, 'e') + "\r\n";
    ASSERT_EQ(exact.size(), 8192u);
    put("X.TXT", exact);
    const Lines lines = read_strings("X.TXT", 1000);
    EXPECT_EQ(last_result, 0);
    EXPECT_EQ(last_count, 911);
    EXPECT_EQ(lines[909], "0123456");
    EXPECT_EQ(lines[910], std::string(8192 - 910 * 9 - 2, 'e'));
}

TEST_F(ArrayFiles, IntegerArrayIsItsRawBytes) {
    const FarPtr array = host().alloc_data(20);
    for (std::uint16_t i = 0; i < 10; ++i) memory().write_u16(array.plus(i * 2), static_cast<std::uint16_t>(0x0101 * i + 1));
    Record w = params(10, 2);
    EXPECT_EQ(QZWRITEARRAYFILEVB(lib(), w.address(), array, name("I.DAT")), 0);
    EXPECT_EQ(w.u16(kCount), 10);
    const std::string file = contents("I.DAT");
    ASSERT_EQ(file.size(), 20u);
    EXPECT_EQ(file.substr(0, 4), std::string("\x01\x00\x02\x01", 4));

    put("F.DAT", std::string(15, 'f'));
    const FarPtr into = host().alloc_data(20);
    Record r = params(10, 2);
    EXPECT_EQ(QZREADARRAYFILEVB(lib(), r.address(), into, name("F.DAT")), 0);
    EXPECT_EQ(r.u16(kCount), 7);
    EXPECT_EQ(memory().read_u8(into.plus(14)), 'f');
    EXPECT_EQ(memory().read_u8(into.plus(15)), 0);  // nothing past the file's bytes
}

TEST_F(ArrayFiles, BinaryFileLongerThanTheArray) {
    put("L.DAT", "abcdefghij");
    const FarPtr into = host().alloc_data(8);
    Record r = params(2, 3);
    EXPECT_EQ(QZREADARRAYFILEVB(lib(), r.address(), into, name("L.DAT")), -1);
    EXPECT_EQ(ecode(), -4);
    EXPECT_EQ(r.u16(kCount), 2);
    EXPECT_EQ(memory().read_u8(into.plus(5)), 'f');
    EXPECT_EQ(memory().read_u8(into.plus(6)), 0);
}

TEST_F(ArrayFiles, HugeBinaryArrayRoundTrip) {
    constexpr std::uint16_t kElements = 5000;
    constexpr std::uint16_t kElementSize = 40;  // 200,000 bytes over four selectors
    const FarPtr array = host().alloc_huge(kElements * kElementSize);
    auto bytes = memory().huge_span(array, kElements * kElementSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 253);
    Record w = params(kElements, kElementSize);
    EXPECT_EQ(QZWRITEARRAYFILEVB(lib(), w.address(), array, name("H.DAT")), 0);
    const FarPtr back = host().alloc_huge(kElements * kElementSize);
    Record r = params(kElements, kElementSize);
    EXPECT_EQ(QZREADARRAYFILEVB(lib(), r.address(), back, name("H.DAT")), 0);
    EXPECT_EQ(r.u16(kCount), kElements);
    const auto again = memory().huge_span(back, kElements * kElementSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), again.begin()));
}

TEST_F(ArrayFiles, RefusedArgumentsLeaveFilesAlone) {
    put("K.DAT", "keep");
    const FarPtr array = host().alloc_data(8);
    struct Case {
        std::int32_t count, size;
        bool empty_name;
        std::int16_t code;
    };
    const Case cases[] = {{0, 2, false, -3}, {4, 0, false, -3}, {4, 2, true, 258}};
    for (const Case& c : cases) {
        Record r = params(c.count, c.size);
        EXPECT_EQ(QZWRITEARRAYFILEVB(lib(), r.address(), array, c.empty_name ? bstr("") : name("K.DAT")), -1);
        EXPECT_EQ(ecode(), c.code);
        EXPECT_EQ(r.u16(kCount), 0);
    }
    Record missing = params(4, 2);
    EXPECT_EQ(QZREADARRAYFILEVB(lib(), missing.address(), array, name("NONE.DAT")), -1);
    EXPECT_EQ(ecode(), 258);
    // An array that runs outside the caller's memory faults before the
    // file is created.
    Record big = params(100, 2);
    EXPECT_EQ(QZWRITEARRAYFILEVB(lib(), big.address(), host().alloc_huge(16), name("K.DAT")), -1);
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(contents("K.DAT"), "keep");
}

}  // namespace
}  // namespace qz::testing
