// Short names, aliases and wildcard matching.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dos/dos_names.h"

namespace qz::dos {
namespace {

TEST(ShortForm, AcceptsDosNamesInAnyCaseAndRefusesOthers) {
    struct Case {
        const char* name;
        const char* expected;  // nullptr: not an 8.3 name
    } cases[] = {
        {"readme.txt", "README.TXT"}, {"A", "A"},           {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
        {"foo.", "FOO"},              {"$x_{1}~.@!#", "$X_{1}~.@!#"},
        {"ABCDEFGHI", nullptr},       {"A.BCDE", nullptr},  {"A.B.C", nullptr},
        {".bashrc", nullptr},         {"a b.txt", nullptr}, {"a+b", nullptr},
        {"", nullptr},                {"x.", "X"},          {"A..", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = short_form(c.name);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.name;
        } else {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, c.expected) << c.name;
        }
    }
}

std::string short_name_of(const std::vector<NamedEntry>& entries, const std::string& host) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.native_name == host; });
    return it == entries.end() ? "<missing>" : it->short_name;
}

TEST(NameDirectory, GivesStableUniqueAliases) {
    const std::vector<std::string> names = {"readme.txt",     "README.TXT",  "Long File Name.text", "CMakeLists.txt",
                                            "CMakeCache.txt", "a+b.c",       ".bashrc",             "LONGFI~1.TEX",
                                            "foo.",           "archive.tar.gz"};
    const auto entries = name_directory(names);
    EXPECT_EQ(short_name_of(entries, "README.TXT"), "README.TXT");  // its own spelling wins
    EXPECT_EQ(short_name_of(entries, "readme.txt"), "README~1.TXT");
    EXPECT_EQ(short_name_of(entries, "LONGFI~1.TEX"), "LONGFI~1.TEX");  // a real name is never taken by an alias
    EXPECT_EQ(short_name_of(entries, "Long File Name.text"), "LONGFI~2.TEX");
    EXPECT_EQ(short_name_of(entries, "CMakeCache.txt"), "CMAKEC~1.TXT");
    EXPECT_EQ(short_name_of(entries, "CMakeLists.txt"), "CMAKEL~1.TXT");
    EXPECT_EQ(short_name_of(entries, "a+b.c"), "A_B~1.C");
    EXPECT_EQ(short_name_of(entries, ".bashrc"), "BASHRC~1");
    EXPECT_EQ(short_name_of(entries, "foo."), "FOO~1");
    EXPECT_EQ(short_name_of(entries, "archive.tar.gz"), "ARCHIV~1.GZ");

    // The same contents in another order give the same names.
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    const auto again = name_directory(reversed);
    for (const auto& name : names) EXPECT_EQ(short_name_of(again, name), short_name_of(entries, name)) << name;
}

TEST(CodePageSpelling, TurnsUtf8NamesIntoTheCodePage) {
    struct Case {
        const char* host;
        const char* spelt;
        bool complete;
    } cases[] = {
        {"readme.txt", "readme.txt", true},
        {"caf\u00e9.txt", "caf\xe9.txt", true},
        {"\u20ac \u017e\u0178.txt", "\x80 \x9e\x9f.txt", true},  // the code page's own 80h-9Fh
        {"\u0142\u00f3d\u017a.txt", "_\xf3" "d_.txt", false},         // Polish letters it has no code for
        {"\u5831\u544a.txt", "__.txt", false},
        {"\U0001F600", "_", false},
        {"caf\xe9.txt", "caf\xe9.txt", true},          // not UTF-8: code page bytes as a DOS program wrote them
        {"\xc0\xaf.txt", "\xc0\xaf.txt", true},        // an overlong form is no UTF-8 either
        {"\xed\xa0\x80", "\xed\xa0\x80", true},        // nor a surrogate
        {"ab\xc3", "ab\xc3", true},                     // nor a character cut short
    };
    for (const auto& c : cases) {
        const CodePageSpelling got = code_page_spelling(c.host);
        EXPECT_EQ(got.text, c.spelt) << c.host;
        EXPECT_EQ(got.complete, c.complete) << c.host;
    }
}

// A name the code page spells keeps that spelling as its short name; one
// it cannot spell is reached by an alias in letters DOS has.
TEST(NameDirectory, SpellsNativeNamesInTheCodePage) {
    const auto entries = name_directory({"caf\u00e9.txt", "r\u00e9sum\u00e9.doc", "\u5831\u544a.txt",
                                         "\u0142\u00f3d\u017a.txt", "caf\xe9.dat", "Caf\u00e9 au lait.txt"});
    EXPECT_EQ(short_name_of(entries, "caf\u00e9.txt"), "CAF\xe9.TXT");
    EXPECT_EQ(short_name_of(entries, "r\u00e9sum\u00e9.doc"), "R\xe9SUM\xe9.DOC");
    EXPECT_EQ(short_name_of(entries, "\u5831\u544a.txt"), "__~1.TXT");
    EXPECT_EQ(short_name_of(entries, "\u0142\u00f3d\u017a.txt"), "_\xf3" "D_~1.TXT");
    EXPECT_EQ(short_name_of(entries, "caf\xe9.dat"), "CAF\xe9.DAT");
    EXPECT_EQ(short_name_of(entries, "Caf\u00e9 au lait.txt"), "CAF\xe9" "AU~1.TXT");
    // A name and a code page name spelt alike: the first in byte order keeps the spelling.
    const auto twins = name_directory({"caf\xe9.txt", "caf\u00e9.txt"});
    EXPECT_EQ(short_name_of(twins, "caf\u00e9.txt"), "CAF\xe9.TXT");
    EXPECT_EQ(short_name_of(twins, "caf\xe9.txt"), "CAF\xe9~1.TXT");
}

TEST(NameDirectory, RemembersTheAliasesItGaveWhileTheirEntriesStay) {
    AliasMemory memory;
    const auto first = name_directory({"report one.txt", "report two.txt"}, &memory);
    EXPECT_EQ(short_name_of(first, "report two.txt"), "REPORT~2.TXT");
    // "report one" goes, "report a" comes: each name handed out keeps its file.
    const auto later = name_directory({"report a.txt", "report two.txt"}, &memory);
    EXPECT_EQ(short_name_of(later, "report two.txt"), "REPORT~2.TXT");
    EXPECT_EQ(short_name_of(later, "report a.txt"), "REPORT~1.TXT");
    EXPECT_EQ(memory, (AliasMemory{{"report a.txt", "REPORT~1.TXT"}, {"report two.txt", "REPORT~2.TXT"}}));
    // A real name takes its own spelling before a remembered alias.
    const auto claimed = name_directory({"REPORT~2.TXT", "report two.txt"}, &memory);
    EXPECT_EQ(short_name_of(claimed, "REPORT~2.TXT"), "REPORT~2.TXT");
    EXPECT_EQ(short_name_of(claimed, "report two.txt"), "REPORT~1.TXT");
}

TEST(NameDirectory, NumbersBeyondNineShortenTheStem) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("longname" + std::to_string(100 + i) + ".dat");
    const auto entries = name_directory(names);
    EXPECT_EQ(short_name_of(entries, "longname100.dat"), "LONGNA~1.DAT");
    EXPECT_EQ(short_name_of(entries, "longname108.dat"), "LONGNA~9.DAT");
    EXPECT_EQ(short_name_of(entries, "longname109.dat"), "LONGN~10.DAT");
}

TEST(Wildcards, FollowDosRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.TXT", true}, {"*.*", "MAKEFILE", true},  {"*", "MAKEFILE", true},
        {"*", "README.TXT", false},  {"*.TXT", "A.TXT", true},   {"*.TXT", "A.TX", false},
        {"A?.TXT", "AB.TXT", true},  {"A?.TXT", "A.TXT", true},  {"A?.TXT", "ABC.TXT", false},
        {"A*B.C", "AXYZ.C", true},   {"*.T*", "X.TMP", true},    {"read*.txt", "README.TXT", true},
        {"*.*", ".", true},          {"*.*", "..", true},        {"*.TXT", ".", false},
        {"????????.???", "X", true}, {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(name_form(c.pattern), c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(Labels, ReportedWithADotAfterTheEighthCharacter) {
    EXPECT_EQ(label_as_name("SYSTEMDISK1"), "SYSTEMDI.SK1");
    EXPECT_EQ(label_as_name("DATA       "), "DATA");
}

}  // namespace
}  // namespace qz::dos
