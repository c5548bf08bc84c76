#include <random>
#include <string>

#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

using namespace std::string_literals;

class StringSearch : public LibraryTest {
protected:
    std::int16_t fwd_ns(int start, std::string_view t, std::string_view f) {
        return QZFWDINSTRNS(lib(), static_cast<std::int16_t>(start), str(t), str(f));
    }
    std::int16_t fwd_s(int start, std::string_view t, std::string_view f) {
        return QZFWDINSTRS(lib(), static_cast<std::int16_t>(start), str(t), str(f));
    }
    std::int16_t bkwd_ns(int start, std::string_view t, std::string_view f) {
        return QZBKWDINSTRNS(lib(), static_cast<std::int16_t>(start), str(t), str(f));
    }
};

struct SubstringCase {
    int start;
    std::string text, find;
    int forward_folded, forward_exact, backward_folded;
};

TEST_F(StringSearch, SubstringStartRulesAndCase) {
    const SubstringCase cases[] = {
        {1, "Hello World", "WORLD", 7, 0, 7},
        {1, "Hello World", "World", 7, 7, 7},
        {8, "abcabc", "a", 0, 0, 0},          // start beyond the text
        {0, "abcabc", "b", 2, 2, 5},          // 0 counts as 1
        {-1, "abcabc", "a", 0, 0, 0},         // unsigned: a huge start
        {1, "abcabc", "BC", 2, 0, 5},
        {2, "abcabc", "BC", 2, 0, 2},         // backward: last byte left out
        {3, "abcabc", "bc", 5, 5, 2},
        {5, "abcabc", "cabc", 0, 0, 0},       // longer than what is left
        {1, "abc", "", 0, 0, 0},
        {1, "", "a", 0, 0, 0},
        {1, "{", "[", 0, 0, 0},               // 0x5B-0x60 never fold
        {1, "\xC0" "B", "\xE0" "b", 0, 0, 0}, // nor bytes above 0x7F
        {1, "a\0b\0c"s, "\0C"s, 4, 0, 4},     // NUL is an ordinary byte
        {1, "aaa", "aaaa", 0, 0, 0},
        {1, "abab", "ABAB", 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " '" << c.text << "' '" << c.find << "'");
        EXPECT_EQ(fwd_ns(c.start, c.text, c.find), c.forward_folded);
        EXPECT_EQ(fwd_s(c.start, c.text, c.find), c.forward_exact);
        EXPECT_EQ(bkwd_ns(c.start, c.text, c.find), c.backward_folded);
    }
}

// Plain byte-by-byte scans, as the reference for the fast ones.
int naive_forward(std::size_t s, const std::string& t, const std::string& f, bool fold) {
    auto eq = [&](char a, char b) {
        auto lower = [](char x) { return static_cast<char>(x >= 'A' && x <= 'Z' ? x | 0x20 : x); };
        return fold ? lower(a) == lower(b) : a == b;
    };
    if (t.empty() || f.empty() || s >= t.size() || t.size() - s < f.size()) return 0;
    for (std::size_t p = s; p + f.size() <= t.size(); ++p) {
        std::size_t i = 0;
        while (i < f.size() && eq(t[p + i], f[i])) ++i;
        if (i == f.size()) return static_cast<int>(p + 1);
    }
    return 0;
}

int naive_backward(std::size_t s, const std::string& t, const std::string& f) {
    if (t.empty() || f.empty() || s >= t.size() || t.size() - s < f.size()) return 0;
    int found = 0;
    const std::string head = t.substr(0, t.size() - s);
    for (std::size_t from = 0; (from = static_cast<std::size_t>(naive_forward(from, head, f, true))) != 0;)
        found = static_cast<int>(from);
    return found;
}

TEST_F(StringSearch, MatchesByteScanOnRandomTexts) {
    std::mt19937 rng(12345);
    const std::string alphabet = "aAbB[{@`\0z"s;
    auto random_text = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string t = random_text(rng() % 90);
        const std::string f = random_text(1 + rng() % 4);
        const int start = static_cast<int>(rng() % 8);
        const std::size_t s = start == 0 ? 0 : static_cast<std::size_t>(start - 1);
        SCOPED_TRACE(::testing::Message() << round);
        ASSERT_EQ(fwd_ns(start, t, f), naive_forward(s, t, f, true));
        ASSERT_EQ(fwd_s(start, t, f), naive_forward(s, t, f, false));
        ASSERT_EQ(bkwd_ns(start, t, f), naive_backward(s, t, f));
    }
}

TEST_F(StringSearch, LongTextsFindTheNeedleAtTheEndOnly) {
    std::string t(60000, 'x');
    for (std::size_t i = 0; i < t.size(); i += 7) t[i] = 'n';
    t.replace(1000, 6, "neXdle");  // both ends match, the inside does not
    t.replace(t.size() - 6, 6, "Needle");
    // Positions above 32,767 come back as the 16-bit pattern of the Integer.
    auto position = [](std::int16_t result) { return static_cast<std::uint16_t>(result); };
    EXPECT_EQ(position(fwd_ns(1, t, "nEEDLE")), 59995);
    EXPECT_EQ(position(fwd_s(1, t, "Needle")), 59995);
    EXPECT_EQ(fwd_s(1, t, "needle"), 0);
    EXPECT_EQ(position(bkwd_ns(1, t, "NEEDLE")), 59995);
    EXPECT_EQ(bkwd_ns(2, t, "NEEDLE"), 0);
    EXPECT_EQ(fwd_ns(1, t, "NEXDLE"), 1001);
}

TEST_F(StringSearch, CharacterSearches) {
    const HostString t = str("abcabc");
    struct Case {
        int start, character, forward, backward;
    } cases[] = {
        {3, 98, 5, 2}, {1, 98, 2, 5}, {0, 98, 2, 5}, {7, 98, 0, 0}, {6, 99, 6, 0},
        {6, 97, 0, 1}, {-1, 97, 0, 0}, {1, 0x162, 2, 5} /* low byte only */, {1, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " " << c.character);
        EXPECT_EQ(QZFWDINSTRCHAR(lib(), static_cast<std::int16_t>(c.start), static_cast<std::int16_t>(c.character), t),
                  c.forward);
        EXPECT_EQ(QZBKWDINSTRCHAR(lib(), static_cast<std::int16_t>(c.start), static_cast<std::int16_t>(c.character), t),
                  c.backward);
    }
    EXPECT_EQ(QZFWDINSTRCHAR(lib(), 1, 0, str("ab\0c"s)), 3);
    EXPECT_EQ(QZBKWDINSTRCHAR(lib(), 1, 97, str()), 0);
}

TEST_F(StringSearch, CharacterSetSearchReportsTheListIndexByReference) {
    Record which = record(2);
    const HostString list = str(",;");
    const HostString text = str("ab;c,d");
    struct Case {
        int which_in, result, which_out;
    } cases[] = {{1, 3, 2}, {0, 3, 2}, {4, 5, 1}, {6, 0, 6}, {7, 0, 7}, {-1, 0, -1}};
    for (const auto& c : cases) {
        which.set16(0, c.which_in);
        EXPECT_EQ(QZINSTRLIST(lib(), which.address(), list, text), c.result) << c.which_in;
        EXPECT_EQ(which.i16(0), c.which_out) << c.which_in;
    }
    which.set16(0, 1);
    EXPECT_EQ(QZINSTRLIST(lib(), which.address(), str(";;,x"), str("ab,;")), 3);
    EXPECT_EQ(which.i16(0), 3);  // the first occurrence in the list
    which.set16(0, 1);
    EXPECT_EQ(QZINSTRLIST(lib(), which.address(), str(), text), 0);
    EXPECT_EQ(which.i16(0), 1);
}

TEST_F(StringSearch, LeaveTheErrorCodeAlone) {
    lib().set_error_code(77);
    fwd_ns(1, "abc", "b");
    bkwd_ns(1, "abc", "b");
    QZFWDINSTRCHAR(lib(), 1, 98, str("abc"));
    EXPECT_EQ(lib().error_code(), 77);
}

TEST_F(StringSearch, BadHandleIsAFaultNotACrash) {
    EXPECT_EQ(QZFWDINSTRS(lib(), 1, HostString{0x12345678}, str("a")), 0);
    EXPECT_EQ(QZINSTRLIST(lib(), FarPtr(0x7777, 0), str("a"), str("a")), 0);
    EXPECT_EQ(host().faults().size(), 2u);
}

}  // namespace
}  // namespace qz::testing
