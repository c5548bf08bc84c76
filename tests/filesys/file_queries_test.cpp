// File queries: existence of files and directories, attributes, the file
// information record, dates and times of last write and their text forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/filesys/filesys_fixture.h"

namespace qz::testing {
namespace {

constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;
constexpr std::uint16_t kDate_1993_03_05 = 6757;
constexpr std::uint16_t kTime_13_15_00 = 27104;

struct Query {
    const char* path;
    std::int16_t result;
    std::int16_t error_code;
};

class FileQueriesTest : public FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        put("A.TXT", "alpha");
        put("SA.TXT");
        make_dir("SUB");
        put("SUB/INNER.DAT");
    }

    // Stamps a file with a packed date and time through DOS.
    void stamp(std::string_view dos_path, std::uint16_t date, std::uint16_t time) {
        const auto opened = lib().dos().open(dos_path, dos::kAccessReadWrite);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(lib().dos().set_file_time(opened.value, {time, date}).ok());
        ASSERT_TRUE(lib().dos().close(opened.value).ok());
    }
};

TEST_F(FileQueriesTest, FileExistsAnswersFilesOnly) {
    const Query cases[] = {
        {"C:\\A.TXT", kTrue, 0},          {"c:\\a.txt", kTrue, 0},
        {"C:\\*.TXT", kTrue, 0},          {"C:\\SUB\\*.*", kTrue, 0},
        {"C:\\SUB", kFalse, 0},           {"C:\\MISSING.TXT", kFalse, 0},
        {"C:\\*.ZZZ", kFalse, 0},         {"C:\\NODIR\\X.TXT", kFalse, 259},
        {"Q:\\X.TXT", kFalse, 0x100 + 15}, {"", kFalse, -1},
        {"C:\\A.TXT\\", kTrue, 0},        {"C:\\", kFalse, 0},
    };
    for (const Query& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(QZFILEEXISTS(lib(), path(c.path)), c.result) << c.path;
        EXPECT_EQ(ecode(), c.error_code) << c.path;
    }
    EXPECT_EQ(QZFILEEXISTS(lib(), FarPtr{}), kFalse);  // a null ByVal String is empty
    EXPECT_EQ(ecode(), -1);
}

TEST_F(FileQueriesTest, FileExistsFindsHiddenAndSystemFiles) {
    if (!keeps_hidden_bits()) GTEST_SKIP() << "no extended attributes on this file system";
    put("H.SYS");
    set_attributes("C:\\H.SYS", dos::kAttrHidden | dos::kAttrSystem | dos::kAttrReadOnly);
    EXPECT_EQ(QZFILEEXISTS(lib(), path("C:\\H.SYS")), kTrue);
}

TEST_F(FileQueriesTest, DirectoryExistsAnswersDirectoriesAndDriveRoots) {
    const Query cases[] = {
        {"C:\\SUB", kTrue, 0},           {"c:\\sub", kTrue, 0},
        {"C:\\SUB\\", kTrue, 0},         {"C:\\S*", kTrue, 0},  // SA.TXT comes first and is passed over
        {"C:\\A.TXT", kFalse, 0},        {"C:\\SUB\\INNER.DAT", kFalse, 0},
        {"C:\\NODIR\\SUB", kFalse, 259}, {"C:\\MISSING", kFalse, 0},
        {"\\", kTrue, 0},                {"C:\\", kTrue, 0},
        {"c:x", kTrue, 0},               {"Q:\\", kFalse, 0},
        {"1:\\", kFalse, 0},             {"", kFalse, -1},
        {"C:\\SUB\\NUL", kFalse, 0},     // the device entry is no directory
    };
    for (const Query& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(QZDIRECTORYEXISTS(lib(), path(c.path)), c.result) << c.path;
        EXPECT_EQ(ecode(), c.error_code) << c.path;
    }
}

TEST_F(FileQueriesTest, TrailingBackslashIsCutInTheCallersText) {
    const FarPtr text = path("C:\\SUB\\");
    EXPECT_EQ(QZDIRECTORYEXISTS(lib(), text), kTrue);
    EXPECT_EQ(memory().read_u8(text.plus(6)), 0);
    EXPECT_EQ(memory().read_u8(text.plus(5)), 'B');
    const FarPtr file = path("C:\\A.TXT\\");
    EXPECT_EQ(QZFILEEXISTS(lib(), file), kTrue);
    EXPECT_EQ(memory().read_u8(file.plus(8)), 0);
    // A drive root keeps its backslash: it is tested as a drive.
    const FarPtr root = path("C:\\");
    EXPECT_EQ(QZDIRECTORYEXISTS(lib(), root), kTrue);
    EXPECT_EQ(memory().read_u8(root.plus(2)), '\\');
}

TEST_F(FileQueriesTest, GetAndSetAttributes) {
    const FarPtr attributes = host().alloc_data(2);
    memory().write_u16(attributes, dos::kAttrReadOnly);
    EXPECT_EQ(QZSETFILEATTR(lib(), path("C:\\A.TXT"), attributes), 0);
    EXPECT_EQ(ecode(), 0);
    memory().write_u16(attributes, 0x7777);
    EXPECT_EQ(QZGETFILEATTR(lib(), path("C:\\A.TXT"), attributes), 0);
    EXPECT_EQ(memory().read_u16(attributes) & dos::kAttrReadOnly, dos::kAttrReadOnly);
    EXPECT_EQ(memory().read_u16(attributes) & 0xFF00, 0);

    memory().write_u16(attributes, 0);
    EXPECT_EQ(QZSETFILEATTR(lib(), path("C:\\A.TXT"), attributes), 0);
    EXPECT_EQ(attributes_of("C:\\A.TXT") & dos::kAttrReadOnly, 0);
    EXPECT_EQ(QZGETFILEATTR(lib(), path("C:\\SUB"), attributes), 0);
    EXPECT_EQ(memory().read_u16(attributes) & dos::kAttrDirectory, dos::kAttrDirectory);
}

TEST_F(FileQueriesTest, AttributeFailuresLeaveTheArgument) {
    struct Case {
        const char* path;
        bool set;
        std::uint16_t value;
        std::int16_t error_code;
    };
    const Case cases[] = {
        {"", false, 0, 258},
        {"", true, 0, 258},
        {"C:\\MISSING.TXT", false, 0, 258},
        {"C:\\NODIR\\A.TXT", false, 0, 259},
        {"C:\\MISSING.TXT", true, 0, 258},
        {"C:\\A.TXT", true, dos::kAttrDirectory, 261},  // DOS refuses the directory bit
    };
    const FarPtr attributes = host().alloc_data(2);
    for (const Case& c : cases) {
        memory().write_u16(attributes, c.set ? c.value : 0x5A5A);
        lib().set_error_code(-5);
        const FarPtr name = path(c.path);
        EXPECT_EQ(c.set ? QZSETFILEATTR(lib(), name, attributes) : QZGETFILEATTR(lib(), name, attributes), -1)
            << c.path;
        EXPECT_EQ(ecode(), c.error_code) << c.path;
        EXPECT_EQ(memory().read_u16(attributes), c.set ? c.value : 0x5A5A) << c.path;
    }
    EXPECT_EQ(attributes_of("C:\\A.TXT"), dos::kAttrArchive);
}

TEST_F(FileQueriesTest, AttributeNames) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "Normal"},
        {33, "Read only Archive"},
        {16, "Directory"},
        {8, "Volume"},
        {64, "Unusual"},
        {39, "Read only Hidden System Archive"},
        {256, "Unusual"},
        {0x8001, "Read only Unusual"},
        {0xFFFF, "Read only Hidden System Volume Directory Archive Unusual"},
    };
    for (const auto& [value, names] : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(take(QZFILEATTRIBUTESFULL(lib(), static_cast<std::int16_t>(value))), names) << value;
        EXPECT_EQ(ecode(), -5);
    }
}

TEST_F(FileQueriesTest, FileInformationFillsTheRecord) {
    put("A.B", "12345");
    stamp("C:\\A.B", kDate_1993_03_05, kTime_13_15_00);
    Record info = record(32);
    info.set_bytes(0, std::string(32, '\xAA'));
    info.set16(0, 0);
    EXPECT_EQ(QZFILEINFORMATION(lib(), info.address(), path("c:\\a.b")), 0);
    EXPECT_EQ(ecode(), 0);
    EXPECT_EQ(info.u16(0), dos::kAttrArchive);
    EXPECT_EQ(info.u16(2), kTime_13_15_00);
    EXPECT_EQ(info.u16(4), 0);
    EXPECT_EQ(info.u16(6), kDate_1993_03_05);
    EXPECT_EQ(info.i32(8), 5);
    const std::vector<std::uint8_t> bytes = info.bytes();
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 24), "A.B         ");
    EXPECT_EQ(std::string(bytes.begin() + 24, bytes.end()), std::string(8, '\xAA'));  // beyond the record

    // A twelve-character name fills the field with no NUL.
    put("ABCDEFGH.TXT");
    EXPECT_EQ(QZFILEINFORMATION(lib(), info.set16(0, 0).address(), path("C:\\ABCDEFGH.TXT")), 0);
    const std::vector<std::uint8_t> full = info.bytes();
    EXPECT_EQ(std::string(full.begin() + 12, full.begin() + 24), "ABCDEFGH.TXT");
}

TEST_F(FileQueriesTest, FileInformationSearchesWithTheCallersMask) {
    Record info = record(24);
    info.set16(0, 0);
    EXPECT_EQ(QZFILEINFORMATION(lib(), info.address(), path("C:\\SUB")), -1);
    EXPECT_EQ(ecode(), 258);
    EXPECT_EQ(info.u16(0), 0);  // the record is not changed
    EXPECT_EQ(info.u16(12), 0);
    info.set16(0, dos::kAttrDirectory);
    EXPECT_EQ(QZFILEINFORMATION(lib(), info.address(), path("C:\\SUB")), 0);
    EXPECT_EQ(info.u16(0), dos::kAttrDirectory);
    EXPECT_EQ(info.i32(8), 0);
    EXPECT_EQ(info.bytes()[12], 'S');
}

TEST_F(FileQueriesTest, FileInformationFailures) {
    Record info = record(24);
    info.set16(0, 0x27).set16(2, 0x1234);
    lib().set_error_code(-5);
    EXPECT_EQ(QZFILEINFORMATION(lib(), info.address(), path("")), -1);
    EXPECT_EQ(ecode(), -1);
    EXPECT_EQ(QZFILEINFORMATION(lib(), info.address(), path("C:\\NODIR\\*.*")), -1);
    EXPECT_EQ(ecode(), 259);
    EXPECT_EQ(info.u16(0), 0x27);
    EXPECT_EQ(info.u16(2), 0x1234);
    // A record that runs off its segment is refused before the search.
    const FarPtr tail = host().alloc_huge(16);
    EXPECT_EQ(QZFILEINFORMATION(lib(), tail, path("C:\\A.TXT")), -1);
    EXPECT_FALSE(host().faults().empty());
}

TEST_F(FileQueriesTest, FileDateAndTime) {
    stamp("C:\\A.TXT", kDate_1993_03_05, kTime_13_15_00);
    lib().set_error_code(-5);
    EXPECT_EQ(take(QZFILEDATE(lib(), path("C:\\A.TXT"))), "03-05-1993");
    EXPECT_EQ(ecode(), 0);
    EXPECT_EQ(take(QZFILETIME(lib(), path("C:\\A.TXT"))), " 1:15:00 pm");
    // Directories have dates too: every kind of entry is searched.
    EXPECT_EQ(take(QZFILEDATE(lib(), path("C:\\SUB"))).size(), 10u);
    EXPECT_EQ(take(QZFILETIME(lib(), path("C:\\SUB"))).size(), 11u);
}

TEST_F(FileQueriesTest, FileDateAndTimeFailures) {
    const Query cases[] = {{"", 0, -1}, {"C:\\MISSING.TXT", 0, 258}, {"C:\\NODIR\\A.TXT", 0, 259}};
    for (const Query& c : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(take(QZFILEDATE(lib(), path(c.path))), "") << c.path;
        EXPECT_EQ(ecode(), c.error_code);
        lib().set_error_code(-5);
        EXPECT_EQ(take(QZFILETIME(lib(), path(c.path))), "") << c.path;
        EXPECT_EQ(ecode(), c.error_code);
    }
}

TEST_F(FileQueriesTest, PackedDateTexts) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {6757, "03-05-1993"}, {0x8021, "01-01-2044"}, {0, "00-00-1980"}, {0xFFFF, "15-31-2107"}, {0x0021, "01-01-1980"},
    };
    for (const auto& [packed, text] : cases) {
        lib().set_error_code(-5);
        EXPECT_EQ(take(QZFILEINTTODATE(lib(), static_cast<std::int16_t>(packed))), text) << packed;
        EXPECT_EQ(ecode(), -5);
    }
}

TEST_F(FileQueriesTest, PackedTimeTexts) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {27104, " 1:15:00 pm"},
        {0, "12:00:00 am"},
        {0x6000, "12:00:00 pm"},          // 12:00
        {0xBF7D, "11:59:58 pm"},          // 23:59:58
        {0xFFFF, " 8:04:02 am"},          // 31:63:62 counted on, not validated
    };
    const FarPtr packed_time = host().alloc_data(2);
    for (const auto& [packed, text] : cases) {
        memory().write_u16(packed_time, packed);
        lib().set_error_code(-5);
        EXPECT_EQ(take(QZFILEINTTOTIME(lib(), packed_time)), text) << packed;
        EXPECT_EQ(ecode(), -5);
        EXPECT_EQ(memory().read_u16(packed_time), packed);
    }
}

// A native file larger than 4 GB - 1 has no DOS size: every export that
// would report it or copy it answers "access denied" (261), and nothing is
// written in its name.
// A sparse file exists only among this computer's files.
class FileQueriesOnDiskTest : public FileQueriesTest {
protected:
    FileQueriesOnDiskTest() { on_disk_ = true; }
};

TEST_F(FileQueriesOnDiskTest, AFileTooLargeForDosFailsWhereItsSizeWouldShow) {
    constexpr std::int16_t kDenied = 0x0100 + dos::kAccessDenied;
    if (!disk().make_sparse("BIG.DAT", 5'000'000'000)) GTEST_SKIP() << "the file system here makes no sparse files";
    put("OLD.DAT", "the old copy");
    Record info = record(24);
    info.set16(0, 0x27);
    const std::vector<std::uint8_t> info_before = info.bytes();
    Record listing = record(8 * 32);
    Record params = record();
    params.set16(0x90, 4).set16(0x92, 1);
    const FarPtr array = data("four");
    const struct {
        const char* what;
        std::function<std::int32_t()> call;
        std::int32_t result;
        std::int16_t code;
    } cases[] = {
        {"QZCOPYFILE onto a file", [&] { return QZCOPYFILE(lib(), path("C:\\BIG.DAT"), path("C:\\OLD.DAT")); }, -1,
         kDenied},
        {"QZCOPYFILE to a new name", [&] { return QZCOPYFILE(lib(), path("C:\\BIG.DAT"), path("C:\\NEW.DAT")); }, -1,
         kDenied},
        {"QZLZEXPAND", [&] { return QZLZEXPAND(lib(), path("C:\\BIG.DAT"), path("C:\\OLD.DAT"), 0); }, -1, -1},
        {"QZFILESIZE", [&] { return QZFILESIZE(lib(), path("C:\\BIG.DAT")); }, -1, kDenied},
        {"QZFILEINFORMATION", [&] { return QZFILEINFORMATION(lib(), info.address(), path("C:\\BIG.DAT")); }, -1,
         kDenied},
        {"QZREADDIRECTORYVB", [&] { return QZREADDIRECTORYVB(lib(), path("C:\\*.DAT"), 0, listing.address(), 8); },
         -1, kDenied},
        {"QZMATCHINGFILES", [&] { return QZMATCHINGFILES(lib(), path("C:\\*.DAT"), 0); }, -1, kDenied},
        {"QZOPENREAD", [&] { return QZOPENREAD(lib(), 0, path("C:\\BIG.DAT")); }, -1, kDenied},
        {"QZREADARRAYFILEVB", [&] { return QZREADARRAYFILEVB(lib(), params.address(), array, path("C:\\BIG.DAT")); },
         -1, kDenied},
    };
    for (const auto& c : cases) {
        lib().set_error_code(0);
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(ecode(), c.code) << c.what;
    }
    EXPECT_EQ(contents("OLD.DAT"), "the old copy");
    EXPECT_FALSE(exists("NEW.DAT"));
    EXPECT_EQ(info.bytes(), info_before);
    EXPECT_EQ(memory().read_u32(array), 0x72756F66u) << "the array is not filled";
    EXPECT_EQ(std::filesystem::file_size(disk() / "BIG.DAT"), 5'000'000'000u);

    // A file that grows past it while the program holds it open.
    const std::int16_t handle = QZOPENREAD(lib(), 0, path("C:\\OLD.DAT"));
    ASSERT_GE(handle, 5);
    ASSERT_TRUE(disk().make_sparse("OLD.DAT", 5'000'000'000));
    EXPECT_EQ(QZOPENFILESIZE(lib(), handle), -1);
    EXPECT_EQ(ecode(), kDenied);
    EXPECT_EQ(QZCLOSEFILEM(lib(), handle), 0);
}

}  // namespace
}  // namespace qz::testing
