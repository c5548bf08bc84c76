// QZPARSEVB and QZSTRIPVB: texts split into the caller's String arrays.
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

using Texts = std::vector<std::string>;

// Output arrays are pre-filled with a marker so that untouched elements show.
constexpr const char* kUntouched = "~";

class ParseTest : public LibraryTest {
protected:
    FarPtr output(std::size_t count, bool huge = false) { return host().new_string_array(Texts(count, kUntouched), huge); }
    std::int16_t ecode() { return lib().error_code(); }
};

// --- QZPARSEVB ---

class Parse : public ParseTest {
protected:
    struct Outcome {
        std::int16_t result;
        Texts tokens;  // the elements written (up to the first untouched one)
        std::int16_t code;
    };
    Outcome parse(std::string_view text, std::string_view delimiters, std::int16_t capacity = 8) {
        const FarPtr out = output(10);
        lib().set_error_code(77);
        const std::int16_t result = QZPARSEVB(lib(), capacity, out, str(text), str(delimiters));
        Texts written = host().string_array(out, 10);
        std::size_t n = 0;
        while (n < written.size() && written[n] != kUntouched) ++n;
        written.resize(n);
        return {result, written, ecode()};
    }
};

TEST_F(Parse, TokensTable) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::int16_t result;
        Texts tokens;
    };
    const Case cases[] = {
        {"a, b ,c", ",", 3, {"a", "b ", "c"}},
        {",x", ",", 2, {"", "x"}},
        {"x,", ",", 1, {"x"}},
        {"x,,y", ",", 3, {"x", "", "y"}},
        {"f(a,b)", ",", 2, {"f", "a,b"}},
        {"(ab", ",", 1, {"(ab"}},
        {"\"a b\",x", ",", 3, {"a b", "", "x"}},
        {"[1] {2}", ",", 2, {"1", "2"}},
        {"()", ",", 1, {""}},
        {"  \t", ",", 0, {}},
        {"a b;c", " ;", 3, {"a", "b", "c"}},
        {"x\"y\"", ",", 2, {"x", "y"}},  // an opening character ends an ordinary token
        {"a(b,c", ",", 3, {"a", "(b", "c"}},  // never closed: ordinary tokens
        {"[a[b]c]", ",", 2, {"a[b", "c]"}},  // brackets do not nest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome o = parse(c.text, c.delimiters);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.tokens, c.tokens);
        EXPECT_EQ(o.code, 0);
    }
}

TEST_F(Parse, NulAndTabAreBlanksBeforeAToken) {
    const Outcome o = parse(std::string("\0\t a,\0b", 7), ",");
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.tokens, (Texts{"a", "b"}));
}

TEST_F(Parse, CapacityStopsWithTheTokensStoredSoFar) {
    Outcome o = parse("a, b ,c", ",", 3);
    EXPECT_EQ(o.result, 3);
    o = parse("a, b ,c", ",", 2);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(o.tokens, (Texts{"a", "b "}));
    o = parse("a", ",", 0);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, -1);
    EXPECT_TRUE(o.tokens.empty());
    // A negative capacity allows nothing rather than everything.
    o = parse("a", ",", -1);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, -1);
    EXPECT_TRUE(o.tokens.empty());
}

TEST_F(Parse, Refusals) {
    Outcome o = parse("a,b", "");
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, -2);
    o = parse("", ",");
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.tokens.empty());
    o = parse("a," + std::string(8193, 'x') + ",b", ",");
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, -4);
    EXPECT_EQ(o.tokens, (Texts{"a"}));
    o = parse(std::string(8192, 'x'), ",");
    EXPECT_EQ(o.result, 1);
    ASSERT_EQ(o.tokens.size(), 1u);
    EXPECT_EQ(o.tokens[0].size(), 8192u);
}

TEST_F(Parse, TextThatIsAlsoAnOutputElement) {
    // The text variable is the first output element: it is overwritten by
    // the first token while the rest of the text is still to be read.
    const FarPtr out = host().new_string_array({"alpha,beta,gamma", kUntouched, kUntouched});
    const HostString text = lib().handle_at(out);
    EXPECT_EQ(QZPARSEVB(lib(), 3, out, text, str(",")), 3);
    EXPECT_EQ(host().string_array(out, 3), (Texts{"alpha", "beta", "gamma"}));
}

TEST_F(Parse, OutputArrayContinuesIntoTheNextSegment) {
    // 16,384 handles fill a segment; the token after them lands beyond it.
    const FarPtr out = output(16386, /*huge=*/true);
    std::string text(16385, ',');
    text += "last";
    EXPECT_EQ(QZPARSEVB(lib(), 16386, out, str(text), str(",")), 16386);
    const Texts written = host().string_array(out, 16386);
    EXPECT_EQ(written[16384], "");
    EXPECT_EQ(written[16385], "last");
}

// --- QZSTRIPVB ---

class Strip : public ParseTest {
protected:
    struct Outcome {
        std::int16_t result;
        Texts literals;
        std::int16_t literal_count;
        Texts pieces;
        std::vector<std::int16_t> codes;
    };
    Outcome strip(std::string_view text, std::string_view delimiters, std::int16_t capacity = 4) {
        const FarPtr literals = output(6);
        const FarPtr count = host().alloc_data(2);
        memory().write_i16(count, 99);
        const FarPtr pieces = output(8);
        const FarPtr codes = host().alloc_data(16);
        for (std::uint16_t k = 0; k < 8; ++k) memory().write_i16(codes.plus(2 * k), -7);
        lib().set_error_code(77);
        const std::int16_t result = QZSTRIPVB(lib(), capacity, str(text), literals, count, pieces, codes, str(delimiters));
        EXPECT_EQ(ecode(), 77) << "the library error code is never touched";
        Outcome o{result, host().string_array(literals, 6), memory().read_i16(count), host().string_array(pieces, 8), {}};
        for (std::uint16_t k = 0; k < 8; ++k) o.codes.push_back(memory().read_i16(codes.plus(2 * k)));
        // Keep only the elements written.
        auto written = [](Texts& t) {
            std::size_t n = 0;
            while (n < t.size() && t[n] != kUntouched) ++n;
            t.resize(n);
        };
        written(o.literals);
        written(o.pieces);
        o.codes.resize(o.pieces.size());
        return o;
    }
};

TEST_F(Strip, LinesTable) {
    struct Case {
        std::string text;
        const char* delimiters;
        std::int16_t result;
        Texts literals;
        Texts pieces;
        std::vector<std::int16_t> codes;
    };
    const Case cases[] = {
        {"x = 1 'comment", "=", 2, {}, {"x ", "1 "}, {61, 0}},
        {"Print \"Hi\"; y", " ;", 3, {"Hi"}, {"Print", "", "y"}, {32, 59, 0}},
        {"a = b Rem c", "=", 2, {}, {"a ", "b "}, {61, 0}},
        {"a = Remark", "=", 2, {}, {"a ", "Remark"}, {61, 0}},
        {"a = bRem", "=", 2, {}, {"a ", "bRem"}, {61, 0}},     // Rem as the last bytes is text
        {"a = ItemRem_x", "=", 2, {}, {"a ", "ItemRem_x"}, {61, 0}},
        {"a = ItemRem.x", "=", 2, {}, {"a ", "Item"}, {61, 0}},  // also at the end of a longer word
        {"a = rem x", "=", 2, {}, {"a ", "rem x"}, {61, 0}},   // only Rem spelt so
        {"a;;", ";", 1, {}, {"a", ""}, {59, 59}},
        {"a;; ", ";", 1, {}, {"a", ""}, {59, 59}},
        {"a;", ";", 1, {}, {"a"}, {59}},
        {"'all comment", ";", 0, {}, {""}, {0}},
        {"x=\"a\"", "", 0, {"a"}, {}, {}},                       // the bytes before a quote are dropped
        {"\"open", "", 0, {"open"}, {}, {}},                     // a literal runs to the end
        {"a \"\" b", " ", 2, {""}, {"a", "b"}, {32, 0}},
        {"\t a b", "", 1, {}, {"a b"}, {0}},
        {"  ", ";", 0, {}, {}, {}},
        {"x 'it\"s", " ", 1, {}, {"x", ""}, {32, 0}},  // a quote inside a comment is comment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome o = strip(c.text, c.delimiters);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.literals, c.literals);
        EXPECT_EQ(o.literal_count, static_cast<std::int16_t>(c.literals.size()));
        EXPECT_EQ(o.pieces, c.pieces);
        EXPECT_EQ(o.codes, c.codes);
    }
}

TEST_F(Strip, EmptyTextStoresNothing) {
    const Outcome o = strip("", ";");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.literal_count, 0);
    EXPECT_TRUE(o.pieces.empty());
}

TEST_F(Strip, FullLiteralArray) {
    Outcome o = strip("a \"one\" b \"two\" c", " ", 1);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.literal_count, 1);
    EXPECT_EQ(o.literals, (Texts{"one"}));
    EXPECT_EQ(o.pieces, (Texts{"a", "b"})) << "pieces before the failure stay written";
    o = strip("\"x\"", " ", 0);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.literal_count, 0);
    o = strip("\"x\"", " ", -5);
    EXPECT_EQ(o.result, -1) << "a negative capacity allows no literal";
    EXPECT_TRUE(o.literals.empty());
}

TEST_F(Strip, PieceLongerThanTheScratchBufferIsStoredWhole) {
    const std::string word(20000, 'w');
    const Outcome o = strip(word + ";z", ";");
    EXPECT_EQ(o.result, 2);
    ASSERT_EQ(o.pieces.size(), 2u);
    EXPECT_EQ(o.pieces[0], word);
    EXPECT_EQ(o.pieces[1], "z");
}

TEST_F(Strip, CodeArrayEndingAtItsSegmentEndFaultsInsteadOfWrapping) {
    const FarPtr block = host().alloc_huge(0x10000);
    const FarPtr codes = block.with_offset(0xFFFE);  // room for one code
    memory().write_u16(block, 0x5555);
    const FarPtr pieces = output(4);
    const FarPtr count = host().alloc_data(2);
    QZSTRIPVB(lib(), 1, str("a;b;c"), output(1), count, pieces, codes, str(";"));
    EXPECT_EQ(memory().read_u16(codes), 59u);
    EXPECT_EQ(memory().read_u16(block), 0x5555u) << "no code written at the segment's start";
    EXPECT_EQ(host().faults().size(), 1u);
}

TEST_F(Strip, TextThatIsAlsoAPieceElement) {
    const FarPtr pieces = host().new_string_array({"one;two;three", kUntouched, kUntouched});
    const FarPtr codes = host().alloc_data(6);
    const FarPtr count = host().alloc_data(2);
    EXPECT_EQ(QZSTRIPVB(lib(), 1, lib().handle_at(pieces), output(1), count, pieces, codes, str(";")), 3);
    EXPECT_EQ(host().string_array(pieces, 3), (Texts{"one", "two", "three"}));
}

}  // namespace
}  // namespace qz::testing
