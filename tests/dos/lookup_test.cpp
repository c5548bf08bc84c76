// Which entry a DOS name names, when the lookup looks at one spelling
// first and when it reads the directory: case variants of one name,
// aliases that shadow a spelling, a first look in a fresh process and a
// look at a listing kept, changes made by another process, and the table
// of kept searches.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>

#include "platform/dos/name_cache.h"
#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

using namespace std::chrono_literals;

// Runs `act` in a child process, as another program on the machine would.
void in_another_process(const std::function<bool()>& act) {
    const pid_t child = fork();
    if (child == 0) _exit(act() ? 0 : 1);
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
}

bool make_file(const std::string& path, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const std::string bytes(size, 'x');
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

class LookupTest : public DosTest {
protected:
    // What one lookup sees: through a search (the name reported and the
    // size of the entry found) and through an open (the size read).
    struct Seen {
        std::string name;  // empty: not found
        std::uint32_t size = 0;
        std::size_t read = 0;
        bool operator==(const Seen&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
            return out << "{\"" << s.name << "\", size " << s.size << ", read " << s.read << "}";
        }
    };
    Seen look(std::string_view path) {
        Seen seen;
        if (dos().find_first(path, 0).ok()) {
            const Found f = record();
            seen.name = f.name;
            seen.size = f.size;
        }
        const auto h = dos().open(path, kAccessRead);
        if (h.ok()) {
            seen.read = read(h.value, 64).size();
            EXPECT_TRUE(dos().close(h.value).ok());
        }
        return seen;
    }
    // A fresh layer over the same drives: a process that has looked at
    // nothing yet.
    void restart() {
        machine_.reset();
        SetUp();
    }
    static void settle() { std::this_thread::sleep_for(150ms); }
};

// Each name is found in a fresh process (first look, nothing kept), then
// again once the directory's listing is kept.
TEST_F(LookupTest, CaseVariantsAndAliasesNameTheEntryTheRulesSay) {
    const struct {
        const char* host;
        std::size_t size;
    } files[] = {
        {"Makefile", 1},        {"makefile", 2},     {"report one.txt", 3},
        {"REPORT~2.TXT", 4},    {"report~3.txt", 5}, {"Report~3.txt", 6},
        {"lower.txt", 7},
    };
    for (const auto& f : files) ASSERT_TRUE(make_file(c(f.host), f.size));
    const struct {
        const char* name;
        Seen expected;
    } cases[] = {
        // The exact native name first; the upper-case spelling of a name with
        // two case variants is the short name of the first in byte order.
        {"MAKEFILE", {"MAKEFILE", 1, 1}},
        {"Makefile", {"MAKEFILE", 1, 1}},
        {"makefile", {"MAKEFI~1", 2, 2}},
        {"mAKEFILE", {"MAKEFILE", 1, 1}},
        {"MAKEFI~1", {"MAKEFI~1", 2, 2}},
        // Aliases, and real names that look like aliases (never taken by one).
        {"REPORT~1.TXT", {"REPORT~1.TXT", 3, 3}},
        {"report~1.txt", {"REPORT~1.TXT", 3, 3}},
        {"REPORT~2.TXT", {"REPORT~2.TXT", 4, 4}},
        {"report~2.txt", {"REPORT~2.TXT", 4, 4}},
        {"REPORT~3.TXT", {"REPORT~3.TXT", 6, 6}},
        {"report~3.txt", {"REPORT~4.TXT", 5, 5}},
        {"Report~3.txt", {"REPORT~3.TXT", 6, 6}},
        {"REPORT~4.TXT", {"REPORT~4.TXT", 5, 5}},
        // The native name in any case.
        {"Report One.TXT", {"REPORT~1.TXT", 3, 3}},
        // One spelling only: found in any case.
        {"LOWER.TXT", {"LOWER.TXT", 7, 7}},
        {"lower.txt", {"LOWER.TXT", 7, 7}},
        {"Lower.Txt", {"LOWER.TXT", 7, 7}},
        {"MISSING.TXT", {}},
        {"missing.txt", {}},
    };
    settle();
    for (const auto& c : cases) {
        restart();
        EXPECT_EQ(look(std::string("C:\\") + c.name), c.expected) << c.name << ", first look";
    }
    for (const auto& c : cases) EXPECT_EQ(look(std::string("C:\\") + c.name), c.expected) << c.name << ", kept";
}

// Native names in UTF-8 are found by their code page spelling, or by their
// alias when the code page cannot spell them; so is a folder on the way.
TEST_F(LookupTest, NativeNamesInOtherLettersAreFoundAsDosSpellsThem) {
    std::filesystem::create_directories(c("donn\u00e9es"));
    const struct {
        const char* host;
        std::size_t size;
    } files[] = {
        {"caf\u00e9.txt", 1}, {"\u5831\u544a.txt", 2}, {"caf\xe9.dat", 3}, {"donn\u00e9es/in.txt", 4},
    };
    for (const auto& f : files) ASSERT_TRUE(make_file(c(f.host), f.size));
    const struct {
        const char* name;
        Seen expected;
    } cases[] = {
        {"CAF\xe9.TXT", {"CAF\xe9.TXT", 1, 1}},
        {"caf\xe9.txt", {"CAF\xe9.TXT", 1, 1}},
        {"caf\u00e9.txt", {"CAF\xe9.TXT", 1, 1}},  // the host's own spelling still names it
        {"__~1.TXT", {"__~1.TXT", 2, 2}},
        {"CAF\xe9.DAT", {"CAF\xe9.DAT", 3, 3}},  // a name a DOS program made in its code page
        {"DONN\xe9" "ES\\IN.TXT", {"IN.TXT", 4, 4}},
    };
    settle();
    for (const auto& c : cases) {
        restart();
        EXPECT_EQ(look(std::string("C:\\") + c.name), c.expected) << c.name << ", first look";
    }
    for (const auto& c : cases) EXPECT_EQ(look(std::string("C:\\") + c.name), c.expected) << c.name << ", kept";
    EXPECT_EQ(names("C:\\*.*", kAttrDirectory),
              (std::vector<std::string>{"CAF\xe9.TXT", "CAF\xe9.DAT", "DONN\xe9" "ES", "__~1.TXT"}));
    const Result<std::string> truename = dos().truename("C:\\donn\xe9" "es\\in.txt");
    ASSERT_TRUE(truename.ok());
    EXPECT_EQ(truename.value, "C:\\DONN\xe9" "ES\\IN.TXT");
}

// The same in a subdirectory, whose stamp the path's resolution takes.
TEST_F(LookupTest, ASubdirectoryFollowsTheSameRules) {
    std::filesystem::create_directories(c("Sub/deeper"));
    ASSERT_TRUE(make_file(c("Sub/deeper/Makefile"), 1));
    ASSERT_TRUE(make_file(c("Sub/deeper/makefile"), 2));
    settle();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) restart();
        EXPECT_EQ(look("C:\\SUB\\DEEPER\\MAKEFILE"), (Seen{"MAKEFILE", 1, 1})) << pass;
        EXPECT_EQ(look("C:\\sub\\deeper\\makefile"), (Seen{"MAKEFI~1", 2, 2})) << pass;
        EXPECT_EQ(look("C:\\Sub\\.\\deeper\\..\\deeper\\MAKEFI~1"), (Seen{"MAKEFI~1", 2, 2})) << pass;
    }
}

// Another process changes the directory while this one keeps its listing:
// the next lookup sees the change, in the drive's root, below it, and in a
// directory reached through a link.
TEST_F(LookupTest, ChangesByAnotherProcessAreSeenAtOnce) {
    std::filesystem::create_directory(c("target"));
    std::filesystem::create_directory_symlink("target", c("linked"));
    for (const std::string dir : {"", "sub/", "linked/"}) {
        SCOPED_TRACE("in C:\\" + dir);
        std::string dos_dir = "C:\\" + dir;
        if (dos_dir.back() == '/') dos_dir.back() = '\\';
        if (dir == "sub/") std::filesystem::create_directory(c(dir));
        ASSERT_TRUE(make_file(c(dir + "notes.txt"), 1));
        settle();
        restart();
        EXPECT_EQ(look(dos_dir + "NOTES.TXT"), (Seen{"NOTES.TXT", 1, 1}));
        EXPECT_EQ(look(dos_dir + "NEW.TXT"), Seen{});
        settle();  // the listing is kept and trusted from here on
        EXPECT_EQ(look(dos_dir + "NOTES.TXT"), (Seen{"NOTES.TXT", 1, 1}));

        const struct {
            const char* what;
            std::function<bool()> change;
            const char* name;
            Seen expected;
        } steps[] = {
            {"a new file", [&] { return make_file(c(dir + "new.txt"), 2); }, "NEW.TXT", {"NEW.TXT", 2, 2}},
            {"a case variant that sorts first takes the short name",
             [&] { return make_file(c(dir + "Notes.txt"), 3); }, "NOTES.TXT", {"NOTES.TXT", 3, 3}},
            {"the first one has an alias now", [] { return true; }, "notes.txt", {"NOTES~1.TXT", 1, 1}},
            {"the exact name wins", [&] { return make_file(c(dir + "NOTES.TXT"), 4); }, "NOTES.TXT",
             {"NOTES.TXT", 4, 4}},
            {"the exact name removed", [&] { return ::unlink(c(dir + "NOTES.TXT").c_str()) == 0; }, "NOTES.TXT",
             {"NOTES.TXT", 3, 3}},
            {"the variants removed",
             [&] { return ::unlink(c(dir + "Notes.txt").c_str()) == 0 && ::unlink(c(dir + "notes.txt").c_str()) == 0; },
             "NOTES.TXT", {}},
            {"the new file removed", [&] { return ::unlink(c(dir + "new.txt").c_str()) == 0; }, "new.txt", {}},
        };
        for (const auto& step : steps) {
            in_another_process(step.change);
            EXPECT_EQ(look(dos_dir + step.name), step.expected) << step.what;
        }
    }
}

// The layer keeps 64 searches; beyond that the least recently used one
// ends, a search used by find-next counting as recent.
TEST_F(LookupTest, TheLeastRecentlyUsedSearchEnds) {
    for (const char* name : {"a1.txt", "a2.txt", "a3.txt"}) ASSERT_TRUE(make_file(c(name), 1));
    constexpr std::size_t kKept = 64;
    std::vector<std::vector<std::uint8_t>> records;
    auto saved = [&] {
        const auto bytes = memory().span(dta_, kFindRecordSize);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    auto next_of = [&](std::size_t search) {
        memory().write(dta_, records[search]);
        const Status s = dos().find_next();
        records[search] = saved();
        return s;
    };
    for (std::size_t i = 0; i < kKept; ++i) {
        ASSERT_TRUE(dos().find_first("C:\\A*.TXT", 0).ok());
        records.push_back(saved());
    }
    EXPECT_EQ(settings().searches_kept(), kKept);
    ASSERT_TRUE(next_of(0).ok());  // the oldest is used again
    ASSERT_TRUE(dos().find_first("C:\\A*.TXT", 0).ok());
    records.push_back(saved());
    EXPECT_EQ(settings().searches_kept(), kKept);
    EXPECT_EQ(next_of(1).error, kNoMoreFiles);  // the least recently used ended
    EXPECT_TRUE(next_of(0).ok());
    EXPECT_EQ(record().name, "A3.TXT");
    EXPECT_TRUE(next_of(2).ok());
    EXPECT_TRUE(next_of(kKept).ok());
    // A search that ran out is no longer kept, and its slot serves the next.
    EXPECT_EQ(next_of(0).error, kNoMoreFiles);
    EXPECT_EQ(settings().searches_kept(), kKept - 1);
    // A record of an ended search names none, even when its slot is in use
    // again.
    ASSERT_TRUE(dos().find_first("C:\\A*.TXT", 0).ok());
    ASSERT_TRUE(dos().find_first("C:\\A*.TXT", 0).ok());
    EXPECT_EQ(next_of(0).error, kNoMoreFiles);
    EXPECT_EQ(next_of(1).error, kNoMoreFiles);
}

TEST(ShortSpelling, IsTheSpellingDosReports) {
    const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"README.TXT", true}, {"A~1", true},        {"12345678.123", true}, {"$X_{1}", true},
        {"readme.txt", false}, {"Readme.TXT", false}, {"FOO.", false},       {"NINECHARS", false},
        {"A.B.C", false},     {"", false},           {"A B", false},         {".PROFILE", false},
        {"CAF\xc9.TXT", false},  // another native name may be spelt so
    };
    for (const auto& c : cases) EXPECT_EQ(is_short_spelling(c.name), c.expected) << c.name;
}

// A large listing's indexes against a plain scan of its entries in order.
TEST(DirectoryListingIndex, FindsWhatAScanInOrderFinds) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i % 3 == 0 ? "File%04d.Txt" : i % 3 == 1 ? "FILE%04d.TXT" : "file %04d.text",
                      i / 3 * 2);
        names.push_back(name);
    }
    const std::vector<NamedEntry> named = name_directory(names);
    const DirectoryListing listing(named, std::vector<unsigned char>(named.size(), DT_REG));
    ASSERT_EQ(listing.entries().size(), named.size());
    for (const auto& entry : listing.entries()) {
        ASSERT_EQ(listing.by_native_name(entry.native_name), &entry) << entry.native_name;
        ASSERT_EQ(listing.by_short_name(entry.short_name), &entry) << entry.short_name;
        const std::string folded = upper_ascii(entry.native_name);
        const auto first = std::find_if(listing.entries().begin(), listing.entries().end(),
                                        [&](const auto& e) { return upper_ascii(e.native_name) == folded; });
        ASSERT_EQ(listing.by_name_any_case(folded), &*first) << entry.native_name;
    }
    EXPECT_EQ(listing.by_native_name("FILE0001.TXT"), nullptr);
    EXPECT_EQ(listing.by_short_name("FILE0001.TXT"), nullptr);
    EXPECT_EQ(listing.by_name_any_case("file0001.txt"), nullptr);
}

}  // namespace
}  // namespace qz::dos::testing
