#include <string>

#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

using namespace std::string_literals;

class StringTransform : public LibraryTest {};

TEST_F(StringTransform, TrimsSkipNulTabAndBlankOnly) {
    const std::string t = "\t ab c\0 "s;
    const HostString s = str(t);
    EXPECT_EQ(take(QZLRTRIMM(lib(), s)), "ab c");
    EXPECT_EQ(take(QZLTRIMM(lib(), s)), "ab c\0 "s);
    EXPECT_EQ(take(QZRTRIMM(lib(), s)), "\t ab c");
    EXPECT_EQ(text(s), t);  // the caller's string stays
    EXPECT_EQ(take(QZLTRIMM(lib(), str("   "))), "");
    EXPECT_EQ(take(QZRTRIMM(lib(), str("\0\0"s))), "");
    EXPECT_EQ(take(QZLRTRIMM(lib(), str("\r\nx\n"))), "\r\nx\n");  // CR and LF are not white space
}

TEST_F(StringTransform, TrimsKeepTextsLongerThanTheScratchBufferWhole) {
    const std::string body(20000, 'q');
    EXPECT_EQ(take(QZLRTRIMM(lib(), str("  " + body + "  "))), body);
}

class ReplaceStr : public StringTransform {
protected:
    // Result text, count written (or the preset -99 when not written), code.
    struct Outcome {
        std::string text;
        int count;
        int code;
    };
    Outcome replace(std::string_view t, std::string_view f, std::string_view r) {
        Record count = record(2);
        count.set16(0, -99);
        lib().set_error_code(123);
        std::string out = take(QZREPLACESTR(lib(), count.address(), str(t), str(f), str(r)));
        return {out, count.i16(0), lib().error_code()};
    }
};

TEST_F(ReplaceStr, CaseInsensitiveNonOverlappingScan) {
    struct Case {
        std::string text, find, replacement, result;
        int count;
    } cases[] = {
        {"aAbAB", "ab", "x", "axx", 2},
        {"aab", "ab", "x", "ax", 1},       // the failed candidate is copied
        {"aaaa", "aa", "b", "bb", 2},      // no overlap
        {"aaa", "AA", "", "a", 1},
        {"Hello", "xyz", "q", "Hello", 0},
        {"ab", "abc", "q", "ab", 0},       // find longer than what is left
        {"[{", "{", "(", "[(", 1},         // '{' never matches '['
        {"x\0y"s, "\0"s, "--", "x--y", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.find);
        const Outcome o = replace(c.text, c.find, c.replacement);
        EXPECT_EQ(o.text, c.result);
        EXPECT_EQ(o.count, c.count);
        EXPECT_EQ(o.code, 0);
    }
}

TEST_F(ReplaceStr, EmptyFindOrTextLeavesTheCountAlone) {
    const std::string long_text(10000, 'z');  // returned whole, past the scratch size
    Outcome o = replace(long_text, "", "x");
    EXPECT_EQ(o.text, long_text);
    EXPECT_EQ(o.count, -99);
    EXPECT_EQ(o.code, 0);
    o = replace("", "a", "x");
    EXPECT_EQ(o.text, "");
    EXPECT_EQ(o.count, -99);
}

TEST_F(ReplaceStr, OutputStopsAt8192Bytes) {
    // 4,096 replacements fill the buffer; the 4,097th is counted but not written.
    Outcome o = replace(std::string(5000, 'a'), "a", "bb");
    EXPECT_EQ(o.text, std::string(8192, 'b'));
    EXPECT_EQ(o.count, 4097);
    EXPECT_EQ(o.code, -1);
    // Bytes copied as they are stop at the limit too.
    o = replace(std::string(9000, 'x'), "q", "r");
    EXPECT_EQ(o.text, std::string(8192, 'x'));
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.code, -1);
    // Exactly 8,192 bytes fit.
    o = replace(std::string(8191, 'x') + "q", "Q", "r");
    EXPECT_EQ(o.text, std::string(8191, 'x') + "r");
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(o.code, 0);
}

TEST_F(StringTransform, ReplaceCharIsExactAndCutsAt8192) {
    lib().set_error_code(5);
    EXPECT_EQ(take(QZREPLACECHAR(lib(), str("aAa\0"s), 97, 0x162)), "bAb\0"s);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(take(QZREPLACECHAR(lib(), str(std::string(9000, 'c')), 99, 100)), std::string(8192, 'd'));
    EXPECT_EQ(lib().error_code(), -1);
    EXPECT_EQ(take(QZREPLACECHAR(lib(), str(), 1, 2)), "");
    EXPECT_EQ(lib().error_code(), 0);
}

TEST_F(StringTransform, UpperCaseInPlaceAsciiOnly) {
    const HostString s = str("az{`\xE9\xFF AZ@[");
    QZUPPERCASE(lib(), s);
    EXPECT_EQ(text(s), "AZ{`\xE9\xFF AZ@[");
    const HostString empty = str();
    QZUPPERCASE(lib(), empty);
    EXPECT_EQ(text(empty), "");
}

TEST_F(StringTransform, CharacterCodes) {
    const HostString s = str("A\xFFz");
    EXPECT_EQ(QZASCIILEFT(lib(), s), 65);
    EXPECT_EQ(QZASCIIRIGHT(lib(), s), 122);
    EXPECT_EQ(QZASCIILEFT(lib(), str()), -1);
    EXPECT_EQ(QZASCIIRIGHT(lib(), str()), -1);
    struct Case {
        int position, code;
    } cases[] = {{0, -1}, {1, 65}, {2, 255}, {3, 122}, {4, -1}, {-1, -1}};
    for (const auto& c : cases) EXPECT_EQ(QZASCIIMID(lib(), s, static_cast<std::int16_t>(c.position)), c.code);
    EXPECT_EQ(QZASCIIMID(lib(), str(), 1), -1);
    // Positions above 32,768 are refused even inside a longer text.
    std::string big(40000, 'a');
    big[32767] = 'M';
    big[32768] = 'N';
    const HostString b = str(big);
    EXPECT_EQ(QZASCIIMID(lib(), b, static_cast<std::int16_t>(32768)), 'M');
    EXPECT_EQ(QZASCIIMID(lib(), b, static_cast<std::int16_t>(32769)), -1);
}

class ExpandTab : public StringTransform {
protected:
    std::string expand(std::string_view t, int width) {
        lib().set_error_code(9);
        return take(QZEXPANDEDTAB(lib(), str(t), static_cast<std::int16_t>(width)));
    }
};

TEST_F(ExpandTab, ColumnsCountFromTheStartOfTheWholeText) {
    struct Case {
        std::string text;
        int width;
        std::string result;
    } cases[] = {
        {"a\tbc\td", 4, "a   bc  d"},
        {"\tx", 0, "        x"},
        {"\tx", -3, "        x"},
        {"abc\r\n\tx", 8, "abc\r\n   x"},  // CR and LF are columns too
        {"\t\t", 1, "  "},
        {"abcd\t", 4, "abcd    "},
        {"", 4, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.text, c.width), c.result) << c.text;
        EXPECT_EQ(lib().error_code(), 0);
    }
}

TEST_F(ExpandTab, ResultStaysBelow8192Bytes) {
    // A plain byte that reaches 8,192 is written, then the expansion stops.
    EXPECT_EQ(expand(std::string(8192, 'a') + "zz", 8), std::string(8192, 'a'));
    EXPECT_EQ(lib().error_code(), -1);
    // A tab that would reach 8,192 writes nothing.
    EXPECT_EQ(expand(std::string(8190, 'a') + "\tz", 8), std::string(8190, 'a'));
    EXPECT_EQ(lib().error_code(), -1);
    EXPECT_EQ(expand(std::string(8183, 'a') + "\t", 8), std::string(8184, 'a').replace(8183, 1, " "));
    EXPECT_EQ(lib().error_code(), 0);
    // -32,768 is a width of 32,768: no tab ever fits.
    EXPECT_EQ(expand("ab\tc", -32768), "ab");
    EXPECT_EQ(lib().error_code(), -1);
}

class RemoveToken : public StringTransform {
protected:
    struct Outcome {
        std::string token, rest;
        int code;
    };
    Outcome remove(const std::string& t, std::string_view delimiters) {
        lib().set_error_code(50);
        const HostString s = str(t);
        std::string token = take(QZREMOVETOKEN(lib(), s, str(delimiters)));
        return {token, text(s), lib().error_code()};
    }
};

TEST_F(RemoveToken, BracketsDelimitersAndWhiteSpace) {
    struct Case {
        std::string text, delimiters, token, rest;
    } cases[] = {
        {"  alpha, beta", ",", "alpha", " beta"},
        {" beta", ",", "beta", ""},
        {"(a b),c", ",", "a b", ",c"},
        {",c", ",", "", "c"},
        {"ab(cd)", ",", "ab", "(cd)"},
        {"(ab", ",", "(ab", ""},
        {"\"q,x\" r", ",", "q,x", " r"},
        {"[]x", ",", "", "x"},
        {"{a(b}c", ",", "a(b", "c"},          // brackets do not nest
        {"(,a", ",(", "(", "a"},              // unclosed opener is a token start even as a delimiter
        {"a b ,c", ",", "a b ", "c"},         // white space inside and at the end stays
        {"a;b,c", ",;", "a", "b,c"},
        {"\t\0 x"s, ",", "x", ""},
        {"   ", ",", "", ""},
        {"", ",", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome o = remove(c.text, c.delimiters);
        EXPECT_EQ(o.token, c.token);
        EXPECT_EQ(o.rest, c.rest);
        EXPECT_EQ(o.code, 0);
    }
}

TEST_F(RemoveToken, RefusalsLeaveTheTextAsItWas) {
    Outcome o = remove("abc", "");
    EXPECT_EQ(o.token, "");
    EXPECT_EQ(o.rest, "abc");
    EXPECT_EQ(o.code, -1);
    const std::string too_long = std::string(4097, 'a') + ",x";
    o = remove(too_long, ",");
    EXPECT_EQ(o.token, "");
    EXPECT_EQ(o.rest, too_long);
    EXPECT_EQ(o.code, -2);
    o = remove("(" + std::string(4097, 'a') + ")", ",");
    EXPECT_EQ(o.code, -2);
    o = remove(std::string(4096, 'a') + ",x", ",");
    EXPECT_EQ(o.token, std::string(4096, 'a'));
    EXPECT_EQ(o.rest, "x");
    EXPECT_EQ(o.code, 0);
}

TEST_F(RemoveToken, TextsLongerThanHalfTheScratchBufferAreSplitWhole) {
    const std::string tail(10000, 'b');
    const Outcome o = remove("a," + tail, ",");
    EXPECT_EQ(o.token, "a");
    EXPECT_EQ(o.rest, tail);
    EXPECT_EQ(o.code, 0);
}

TEST_F(RemoveToken, RepeatedCallsWalkTheText) {
    const HostString s = str("one, (two, three) ,four");
    const HostString d = str(",");
    std::vector<std::string> tokens;
    while (!text(s).empty()) tokens.push_back(take(QZREMOVETOKEN(lib(), s, d)));
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two, three", "", "four"}));
}

}  // namespace
}  // namespace qz::testing
