// Directory searches: find records, attribute rules, wildcards, labels.
#include <algorithm>
#include <ctime>

#include "platform/dos/dos_time.h"

#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

using Names = std::vector<std::string>;

class FindTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        write_c("PLAIN.TXT", "12345");
        write_c("ReadOnly.txt", "");
        write_c("HIDDEN.TXT", "");
        write_c("SYSTEM.TXT", "");
        write_c("BOTH.TXT", "");
        write_c(".dotfile", "");
        write_c("NOEXT", "");
        std::filesystem::create_directory(c_dir_ / "SUBDIR");
        ASSERT_TRUE(dos().set_attributes("READONLY.TXT", kAttrReadOnly).ok());
        ASSERT_TRUE(dos().set_attributes("HIDDEN.TXT", kAttrHidden).ok());
        ASSERT_TRUE(dos().set_attributes("SYSTEM.TXT", kAttrSystem).ok());
        ASSERT_TRUE(dos().set_attributes("BOTH.TXT", kAttrHidden | kAttrSystem).ok());
    }
};

TEST_F(FindTest, AttributeMaskRules) {
    struct Case {
        std::uint16_t mask;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"NOEXT", "PLAIN.TXT", "READONLY.TXT"}},
        {kAttrReadOnly | kAttrArchive, {"NOEXT", "PLAIN.TXT", "READONLY.TXT"}},
        {kAttrHidden, {"DOTFIL~1", "HIDDEN.TXT", "NOEXT", "PLAIN.TXT", "READONLY.TXT"}},
        {kAttrSystem, {"NOEXT", "PLAIN.TXT", "READONLY.TXT", "SYSTEM.TXT"}},
        {kAttrHidden | kAttrSystem,
         {"DOTFIL~1", "BOTH.TXT", "HIDDEN.TXT", "NOEXT", "PLAIN.TXT", "READONLY.TXT", "SYSTEM.TXT"}},
        {kAttrDirectory, {"NOEXT", "PLAIN.TXT", "READONLY.TXT", "SUBDIR"}},
        {kAttrVolume, {"SYSTEMDI.SK1"}},
        {0xFFFF,
         {"SYSTEMDI.SK1", "DOTFIL~1", "BOTH.TXT", "HIDDEN.TXT", "NOEXT", "PLAIN.TXT", "READONLY.TXT", "SUBDIR",
          "SYSTEM.TXT"}},
    };
    for (const auto& c : cases) {
        auto got = names("C:\\*.*", c.mask);
        // The label comes first; the rest in the order of their native names.
        EXPECT_EQ(got, c.expected) << "mask " << c.mask;
    }
}

TEST_F(FindTest, FindRecordLayout) {
    ASSERT_TRUE(dos().find_first("C:\\PLAIN.TXT", 0).ok());
    const Found f = record();
    EXPECT_EQ(f.name, "PLAIN.TXT");
    EXPECT_EQ(f.size, 5u);
    EXPECT_EQ(f.attributes, kAttrArchive);
    const Handle h = open_ok("C:\\PLAIN.TXT", kAccessRead);
    const FileTime when = dos().get_file_time(h).value;
    EXPECT_EQ(f.when.time, when.time);
    EXPECT_EQ(f.when.date, when.date);
    const auto bytes = memory().span(dta_, kFindRecordSize);
    EXPECT_EQ(bytes[kFindName + 9], 0);  // NUL after the name
    EXPECT_EQ(dos().find_next().error, kNoMoreFiles);
}

TEST_F(FindTest, WildcardsAndMissesGiveDosErrors) {
    EXPECT_EQ(names("C:\\*", 0), (Names{"NOEXT"}));
    EXPECT_EQ(names("C:\\*.TXT", 0), (Names{"PLAIN.TXT", "READONLY.TXT"}));
    EXPECT_EQ(names("C:\\P?AIN.*", 0), (Names{"PLAIN.TXT"}));
    EXPECT_EQ(names("c:/plain.txt", 0), (Names{"PLAIN.TXT"}));
    std::uint8_t error = 0;
    EXPECT_TRUE(find_all("C:\\*.XYZ", 0, &error).empty());
    EXPECT_EQ(error, kNoMoreFiles);
    EXPECT_TRUE(find_all("C:\\MISSING.TXT", 0, &error).empty());
    EXPECT_EQ(error, kFileNotFound);
    EXPECT_TRUE(find_all("C:\\NODIR\\*.*", 0, &error).empty());
    EXPECT_EQ(error, kPathNotFound);
    EXPECT_TRUE(find_all("Q:\\*.*", 0, &error).empty());
    EXPECT_EQ(error, kInvalidDrive);
    // A hidden file is not found by its name without the hidden bit.
    EXPECT_TRUE(find_all("C:\\HIDDEN.TXT", 0, &error).empty());
    EXPECT_EQ(error, kFileNotFound);
}

TEST_F(FindTest, SubdirectoriesListDotEntries) {
    write_c("SUBDIR/INNER.DAT", "");
    EXPECT_EQ(names("C:\\SUBDIR\\*.*", kAttrDirectory), (Names{".", "..", "INNER.DAT"}));
    EXPECT_EQ(names("C:\\SUBDIR\\*.*", 0), (Names{"INNER.DAT"}));
    EXPECT_EQ(names("C:\\SUBDIR\\..", kAttrDirectory), (Names{".."}));
    const auto entries = find_all("C:\\SUBDIR\\*.*", kAttrDirectory);
    EXPECT_EQ(entries[0].attributes, kAttrDirectory);
    EXPECT_EQ(entries[1].attributes, kAttrDirectory);
    // A search goes on from its own listing when the drive map changes.
    ASSERT_TRUE(dos().find_first("C:\\SUBDIR\\*.*", kAttrDirectory).ok());
    settings().drives().map(kC, DriveConfig{});
    ASSERT_TRUE(dos().find_next().ok());
    EXPECT_EQ(record().name, "..");
    settings().drives().map(kC, DriveConfig{c_dir_.path().string(), "", false, {}});
    // The root has none.
    const auto root = names("C:\\*.*", kAttrDirectory);
    EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);
    EXPECT_EQ(std::count(root.begin(), root.end(), ".."), 0);
}

TEST_F(FindTest, DotEntriesAreDirectoriesWhateverTheirDirectoriesAreMarked) {
    // "." and ".." are entries of their own, made with the directory: marking
    // a directory hidden or system changes only its entry in its parent.
    std::filesystem::create_directory(c_dir_ / "SUBDIR" / "DEEP");
    ASSERT_TRUE(dos().set_attributes("C:\\SUBDIR", kAttrSystem | kAttrReadOnly).ok());
    ASSERT_TRUE(dos().set_attributes("C:\\SUBDIR\\DEEP", kAttrHidden).ok());
    if (dos().get_attributes("C:\\SUBDIR\\DEEP").value != (kAttrDirectory | kAttrHidden))
        GTEST_SKIP() << "no extended attributes on this file system";
    const auto deep = find_all("C:\\SUBDIR\\DEEP\\*.*", kAttrDirectory);
    ASSERT_EQ(deep.size(), 2u);
    EXPECT_EQ(deep[0].name, ".");
    EXPECT_EQ(deep[1].name, "..");
    EXPECT_EQ(deep[0].attributes, kAttrDirectory);
    EXPECT_EQ(deep[1].attributes, kAttrDirectory);
    // The hidden DEEP itself is listed only when asked for.
    EXPECT_EQ(names("C:\\SUBDIR\\*.*", kAttrDirectory), (Names{".", ".."}));
    EXPECT_EQ(names("C:\\SUBDIR\\*.*", kAttrDirectory | kAttrHidden), (Names{".", "..", "DEEP"}));
}

TEST_F(FindTest, DeviceNamesWithoutWildcardsAreFoundAsDevices) {
    // As DOS 3 and later: attribute 40h, size 0, the current date and time,
    // in any directory that exists.
    struct Case {
        const char* pattern;
        std::uint16_t mask;
        const char* name;  // nullptr: the search fails with `error`
        std::uint8_t error;
    } cases[] = {
        {"C:\\SUBDIR\\NUL", 0xC7, "NUL", kOk},
        {"con", 0, "CON", kOk},
        {"C:\\prn.txt", 0xFFFF, "PRN.TXT", kOk},
        {"C:\\NODIR\\NUL", 0xC7, nullptr, kPathNotFound},
        {"C:\\NUL*", 0xFFFF, nullptr, kNoMoreFiles},
    };
    for (const auto& c : cases) {
        const FileTime before = pack_time(std::time(nullptr));
        const Status s = dos().find_first(c.pattern, c.mask);
        const FileTime after = pack_time(std::time(nullptr));
        if (c.name == nullptr) {
            EXPECT_EQ(s.error, c.error) << c.pattern;
            continue;
        }
        ASSERT_TRUE(s.ok()) << c.pattern << " error " << int(s.error);
        const Found f = record();
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.attributes, 0x40) << c.pattern;
        EXPECT_EQ(f.size, 0u);
        EXPECT_TRUE(f.when.date == before.date || f.when.date == after.date) << c.pattern;
        EXPECT_EQ(dos().find_next().error, kNoMoreFiles) << c.pattern;
    }
    EXPECT_FALSE(exists_c("SUBDIR/NUL"));
    EXPECT_EQ(settings().searches_kept(), 0u);
}

TEST_F(FindTest, AliasesAreReportedAndTheListingIsKept) {
    write_c("Quarterly Report.xlsx", "q");
    auto found = names("C:\\Q*.*", 0);
    EXPECT_EQ(found, (Names{"QUARTE~1.XLS"}));
    EXPECT_EQ(read(open_ok("C:\\QUARTE~1.XLS", kAccessRead), 4), "q");
    // A name that sorts before it, made later, does not take its alias.
    write_c("Quarterly Budget.xlsx", "b");
    EXPECT_EQ(read(open_ok("C:\\QUARTE~1.XLS", kAccessRead), 4), "q");
    EXPECT_EQ(read(open_ok("C:\\QUARTE~2.XLS", kAccessRead), 4), "b");

    // Find-next works from the listing of its search: entries made after
    // find-first are not in it, entries removed meanwhile are passed over.
    ASSERT_TRUE(dos().find_first("C:\\*.TXT", 0).ok());
    EXPECT_EQ(record().name, "PLAIN.TXT");
    write_c("PLAIN2.TXT", "");
    std::filesystem::remove(c_dir_ / "ReadOnly.txt");
    EXPECT_EQ(dos().find_next().error, kNoMoreFiles);
    EXPECT_EQ(settings().searches_kept(), 0u);
}

TEST_F(FindTest, DeletingWhatASearchReportsDeletesThoseFilesOnly) {
    // As a delete by pattern does: find, delete the name found, find next.
    write_c("report a.txt", "");
    write_c("report b.txt", "");
    write_c("report c.txt", "");
    ASSERT_TRUE(dos().set_attributes("C:\\REPORT~3.TXT", kAttrHidden).ok());
    Names deleted;
    Status s = dos().find_first("C:\\REPORT*.TXT", 0);
    while (s.ok()) {
        deleted.push_back(record().name);
        ASSERT_TRUE(dos().remove("C:\\" + deleted.back()).ok()) << deleted.back();
        s = dos().find_next();
    }
    EXPECT_EQ(s.error, kNoMoreFiles);
    EXPECT_EQ(deleted, (Names{"REPORT~1.TXT", "REPORT~2.TXT"}));
    EXPECT_FALSE(exists_c("report a.txt"));
    EXPECT_FALSE(exists_c("report b.txt"));
    EXPECT_TRUE(exists_c("report c.txt"));  // hidden: not found, not deleted
}

TEST_F(FindTest, InterleavedSearchesKeepTheirOwnState) {
    const FarPtr second = FarPtr(memory().map_block(64), 0);
    ASSERT_TRUE(dos().find_first("C:\\*.TXT", 0).ok());  // first DTA
    EXPECT_EQ(record().name, "PLAIN.TXT");
    dos().set_dta(second);
    ASSERT_TRUE(dos().find_first("C:\\*", kAttrDirectory).ok());
    dos().set_dta(dta_);
    ASSERT_TRUE(dos().find_next().ok());
    EXPECT_EQ(record().name, "READONLY.TXT");
    // A record that no search wrote ends at once.
    dos().set_dta(FarPtr(memory().map_block(64), 0));
    EXPECT_EQ(dos().find_next().error, kNoMoreFiles);
}

TEST_F(FindTest, ABadTransferAddressIsAMemoryFault) {
    dos().set_dta(FarPtr(0x1234, 0));
    EXPECT_THROW((void)dos().find_first("C:\\*.*", 0), mem::MemoryFault);
    dos().set_dta(FarPtr(dta_.selector(), 60));  // 43 bytes do not fit
    EXPECT_THROW((void)dos().find_first("C:\\*.*", 0), mem::MemoryFault);
}

}  // namespace
}  // namespace qz::dos::testing
