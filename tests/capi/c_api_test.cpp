// The C ABI: its header against the export table, a C program, and the
// services around the exports, on the process-wide instance (configured
// afresh, with one temporary drive C:, for every test).
#include "qzutil/qzutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "frame/default_instance.h"
#include "exports/export_table.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_environment.h"

extern "C" int qz_c_program(void);

namespace {

// Every export of the table is declared in the header with the C types of
// its kinds: a declaration that is missing or differs does not compile.
#define QZ_CT_I16 std::int16_t
#define QZ_CT_I32 std::int32_t
#define QZ_CT_BSTR const char*
#define QZ_CT_HSTR qzutil_string
#define QZ_CT_CTL qzutil_control
#define QZ_CT_REF qzutil_far
#define QZ_CT_FARV qzutil_far
#define QZ_CT_AREA qzutil_area
#define QZ_CT_STR qzutil_string
#define QZ_CT_VOID void
#define QZ_CT_SGL qzutil_area
#define QZ_CT_LIST_0()
#define QZ_CT_LIST_1(a) QZ_CT_##a
#define QZ_CT_LIST_2(a, b) QZ_CT_##a, QZ_CT_##b
#define QZ_CT_LIST_3(a, b, c) QZ_CT_LIST_2(a, b), QZ_CT_##c
#define QZ_CT_LIST_4(a, b, c, d) QZ_CT_LIST_3(a, b, c), QZ_CT_##d
#define QZ_CT_LIST_5(a, b, c, d, e) QZ_CT_LIST_4(a, b, c, d), QZ_CT_##e
#define QZ_CT_LIST_6(a, b, c, d, e, f) QZ_CT_LIST_5(a, b, c, d, e), QZ_CT_##f
#define QZ_CT_LIST_7(a, b, c, d, e, f, g) QZ_CT_LIST_6(a, b, c, d, e, f), QZ_CT_##g
#define QZ_EXPORT(name, family, entry, result, fail, ...)                                             \
    static_assert(std::is_same_v<decltype(&::name),                                                \
                                 QZ_CT_##result (*)(QZ_CAT(QZ_CT_LIST_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__))>, \
                  #name " is declared with other types");                                  \
    static_assert(std::is_same_v<decltype(&::qzutil_##name), decltype(&::name)>,                       \
                  "qzutil_" #name " is declared with other types");
#include "qzutil/exports.def"
#undef QZ_EXPORT

TEST(CHeader, DeclaresExactlyTheExportsOfTheTable) {
    std::ifstream in(QZ_SOURCE_DIR "/include/qzutil/qzutil.h");
    ASSERT_TRUE(in) << "the header is not found";
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    const std::regex declaration(R"(QZUTIL_API [^;(]*?\b([A-Z][A-Z0-9]*)\()");
    std::set<std::string> declared;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    std::set<std::string> table;
    for (const qz::ExportInfo& e : qz::export_table()) table.insert(std::string(e.name));
    EXPECT_EQ(declared, table);
}

class CApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qzutil_shutdown(), QZUTIL_OK);
        ASSERT_EQ(qzutil_config_reset(0), QZUTIL_OK);
        ASSERT_EQ(qzutil_config_drive('C', drive.path().c_str(), 0), QZUTIL_OK);
        ASSERT_EQ(qzutil_config_current_drive('C'), QZUTIL_OK);
    }
    void TearDown() override { qzutil_shutdown(); }

    std::string text_of(qzutil_string s) {
        std::string out(static_cast<std::size_t>(std::max(qzutil_string_length(s), 0)), '\0');
        qzutil_string_read(s, out.data(), out.size());
        return out;
    }

    qz::testing::TempDir drive;
};

TEST_F(CApiTest, AProgramInC) {
    EXPECT_EQ(qz_c_program(), 0);
    EXPECT_EQ(drive.read_file("NOTES.TXT"), "first line\r\n");
}

TEST_F(CApiTest, ConfigurationIsRefusedOnceStartedAndTakenAfresh) {
    ASSERT_EQ(qzutil_config_dos_version(3, 30), QZUTIL_OK);
    EXPECT_EQ(qzutil_started(), 0);
    EXPECT_EQ(QZUTILVERSION(), 103);
    EXPECT_EQ(qzutil_started(), 1);
    EXPECT_EQ(qz::default_instance().library.dos_version(), 0x031E);
    for (int status : {qzutil_config_dos_version(5, 0), qzutil_config_sharing(0), qzutil_config_memory_budget(1 << 20),
                       qzutil_config_dialog_answers("cancel"), qzutil_config_drive('D', "/", 0), qzutil_config_reset(0)})
        EXPECT_EQ(status, QZUTIL_E_STARTED);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_STARTED);
    EXPECT_EQ(qz::default_instance().library.dos_version(), 0x031E);

    // Ended, the instance takes the configuration as it is now.
    QZECODESET(-5);
    ASSERT_EQ(qzutil_shutdown(), QZUTIL_OK);
    EXPECT_EQ(qzutil_started(), 0);
    ASSERT_EQ(qzutil_config_dos_version(6, 22), QZUTIL_OK);
    EXPECT_EQ(QZECODE(), 0) << "a new instance";
    EXPECT_EQ(qz::default_instance().library.dos_version(), 0x0616);
}

// A drive mapped over the environment's C: gets nothing written into it:
// the library's own folder moves to W:, with the program's file.
TEST_F(CApiTest, ADriveMappedOverTheEnvironmentsCGetsNothingWritten) {
    qz::testing::TempDir home;
    qz::testing::ScopedEnvironment env;
    env.unset_all("QZUTIL_");
    env.unset("XDG_DATA_HOME");
    env.set("HOME", home.path().string());
    ASSERT_EQ(qzutil_config_reset(1), QZUTIL_OK);
    ASSERT_EQ(qzutil_config_drive('C', drive.path().c_str(), 0), QZUTIL_OK);
    qzutil_string windows = QZWINDIR();
    EXPECT_EQ(text_of(windows), "W:\\WINDOWS");
    qzutil_string_free(windows);
    EXPECT_EQ(QZSHAREINSTALLED(), -1) << "the program's file, in the own folder";
    EXPECT_TRUE(std::filesystem::is_empty(drive.path()));
    EXPECT_TRUE(std::filesystem::exists(home / ".qzutil" / "drive_c" / "VBAPP" / "PROGRAM.EXE"));
}

TEST_F(CApiTest, BadSettingsAreRefusedAndChangeNothing) {
    EXPECT_EQ(qzutil_config_drive('1', "/", 0), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(qzutil_config_current_drive('Q'), QZUTIL_E_ARGUMENT) << "not mapped";
    EXPECT_EQ(qzutil_config_dos_version(1, 0), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(qzutil_config_dos_version(3, 256), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(qzutil_config_memory_budget(100), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(qzutil_config_dialog_answers("ok color=nonsense"), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(QZFILEEXISTS("C:\\"), 0);
    EXPECT_EQ(qz::default_instance().library.dos_version(), 0x0616);
}

TEST_F(CApiTest, ADriveFolderThatIsNotThereIsRefusedAndNothingMakesIt) {
    drive.write_file("NOTE.TXT", "x");
    const std::string missing = (drive.path() / "not" / "there").string();
    const std::string a_file = (drive.path() / "NOTE.TXT").string();
    for (const std::string& folder : {missing, a_file}) {
        EXPECT_EQ(qzutil_config_drive('D', folder.c_str(), 0), QZUTIL_E_NO_FOLDER) << folder;
        EXPECT_EQ(qzutil_config_drive('C', folder.c_str(), 0), QZUTIL_E_NO_FOLDER) << folder;
    }
    EXPECT_STREQ(qzutil_error_message(QZUTIL_E_NO_FOLDER),
                 "the drive's folder does not exist or is no folder (nothing makes it)");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(QZFILEEXISTS("C:\\NOTE.TXT"), -1) << "C: is still the drive mapped before";
    EXPECT_EQ(QZFILEEXISTS("D:\\NOTE.TXT"), 0) << "D: is not mapped";
}

TEST_F(CApiTest, TheVersionIsTheHeadersAndTheProjects) {
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", QZUTIL_VERSION_MAJOR, QZUTIL_VERSION_MINOR,
                  QZUTIL_VERSION_PATCH);
    EXPECT_STREQ(qzutil_version(), version);
    EXPECT_STREQ(qzutil_version(), QZUTIL_VERSION_STRING);
}

TEST_F(CApiTest, AReadOnlyDriveRefusesEveryChangeWithWriteProtect) {
    qz::testing::TempDir data;
    data.write_file("KEEP.TXT", "kept");
    ASSERT_EQ(qzutil_shutdown(), QZUTIL_OK);
    ASSERT_EQ(qzutil_config_drive('R', data.path().c_str(), 1), QZUTIL_OK);
    EXPECT_EQ(QZFILESIZE("R:\\KEEP.TXT"), 4);
    EXPECT_NE(QZKILLFILES(0, "R:\\*.*"), 0);
    EXPECT_EQ(QZECODE(), 0x100 + 19);
    EXPECT_EQ(data.read_file("KEEP.TXT"), "kept");
}

TEST_F(CApiTest, DialogAnswersComeFromTheConfiguration) {
    ASSERT_EQ(qzutil_config_dialog_answers("ok color=&HFF"), QZUTIL_OK);
    const qzutil_far record = qzutil_data_alloc(32);
    EXPECT_EQ(QZCHOOSECOLOR(0, 0, record, 0), 0xFF);
    EXPECT_EQ(QZCHOOSECOLOR(0, 0, record, 0), 0) << "no answer left: cancelled";
}

// What keeps the dialogs from working reaches a C program as the trace and
// standard error tell it: nothing, then a module that is no library.
TEST_F(CApiTest, TheDialogsProblemIsReadFromC) {
    char text[512] = "left over";
    EXPECT_EQ(qzutil_dialog_problem(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(qzutil_dialog_problem(nullptr, 4), QZUTIL_E_ARGUMENT);

    qz::testing::TempDir home;
    qz::testing::ScopedEnvironment env;
    env.unset_all("QZUTIL_");
    env.unset("XDG_DATA_HOME");
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    env.set("HOME", home.path().string());
    env.set("QZUTIL_DIALOGS", "desktop");
    drive.write_file("NOTALIB.SO", "not a shared object");
    env.set("QZUTIL_DIALOG_MODULE", (drive.path() / "NOTALIB.SO").string());
    ASSERT_EQ(qzutil_shutdown(), QZUTIL_OK);
    ASSERT_EQ(qzutil_config_reset(1), QZUTIL_OK);
    ASSERT_EQ(qzutil_config_drive('C', drive.path().c_str(), 0), QZUTIL_OK);
    const qzutil_far record = qzutil_data_alloc(32);
    EXPECT_EQ(QZCHOOSECOLOR(0, 0, record, 0), 0) << "no desktop to answer";
    const std::int32_t length = qzutil_dialog_problem(nullptr, 0);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, static_cast<std::int32_t>(sizeof text));
    EXPECT_EQ(qzutil_dialog_problem(text, sizeof text), length);
    EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(length));
    EXPECT_NE(std::string(text).find("QZUTIL_DIALOG_MODULE"), std::string::npos) << text;
    char cut[6];
    EXPECT_EQ(qzutil_dialog_problem(cut, sizeof cut), length) << "the whole length, the text cut";
    EXPECT_EQ(std::string(cut), std::string(text, 5));
}

TEST_F(CApiTest, StringsAreMadeReadAssignedAndReleased) {
    const std::int32_t before = qzutil_string_count();
    const qzutil_string s = qzutil_string_new("abc\0def", 7);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(qzutil_string_length(s), 7);
    char part[3];
    EXPECT_EQ(qzutil_string_read(s, part, sizeof part), 7) << "the whole length, the bytes that fit";
    EXPECT_EQ(std::string(part, 3), "abc");
    ASSERT_EQ(qzutil_string_assign(s, "xy", 2), QZUTIL_OK);
    EXPECT_EQ(text_of(s), "xy");
    EXPECT_EQ(qzutil_string_count(), before + 1);
    ASSERT_EQ(qzutil_string_free(s), QZUTIL_OK);
    EXPECT_EQ(qzutil_string_count(), before);

    // Misuse: each a status, nothing changed.
    EXPECT_EQ(qzutil_string_free(s), QZUTIL_E_HANDLE) << "released twice";
    EXPECT_EQ(qzutil_string_length(s), QZUTIL_E_HANDLE);
    EXPECT_EQ(qzutil_string_assign(s, "z", 1), QZUTIL_E_HANDLE);
    EXPECT_EQ(qzutil_string_read(0x12345678, part, sizeof part), QZUTIL_E_HANDLE);
    EXPECT_EQ(qzutil_string_new(nullptr, 5), 0u);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_ARGUMENT);
    const std::string too_long(0x10000, 'x');
    EXPECT_EQ(qzutil_string_new(too_long.data(), too_long.size()), 0u);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_TOO_LONG);
    EXPECT_EQ(qzutil_string_count(), before);
    EXPECT_EQ(qzutil_string_length(0), 0) << "handle 0 is the empty string";
}

TEST_F(CApiTest, CallerMemoryIsReachedOnlyThroughCheckedViews) {
    const qzutil_far record = qzutil_data_alloc(190);
    ASSERT_NE(record, 0u);
    const std::uint8_t five[2] = {5, 0};
    ASSERT_EQ(qzutil_write(record + 0x90, five, 2), QZUTIL_OK);
    auto* view = static_cast<std::uint8_t*>(qzutil_view(record, 190));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0x90], 5);

    // A huge block is one view across its selectors.
    const qzutil_far huge = qzutil_huge_alloc(0x18000);
    ASSERT_NE(huge, 0u);
    std::vector<std::uint8_t> bytes(0x18000, 7);
    ASSERT_EQ(qzutil_write(huge, bytes.data(), 0x18000), QZUTIL_OK);
    EXPECT_EQ(static_cast<std::uint8_t*>(qzutil_view(huge + (8u << 16), 0x8000))[0x7FFF], 7);
    EXPECT_EQ(qzutil_view(huge, 0x18001), nullptr);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_ADDRESS);
    EXPECT_EQ(qzutil_huge_free(huge), QZUTIL_OK);
    EXPECT_EQ(qzutil_huge_free(huge), QZUTIL_E_ADDRESS);
    EXPECT_EQ(qzutil_read(huge, bytes.data(), 1), QZUTIL_E_ADDRESS);

    EXPECT_EQ(qzutil_view(0, 1), nullptr);
    EXPECT_EQ(qzutil_write(record, nullptr, 2), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(qzutil_data_alloc(0), 0u);
    EXPECT_EQ(qzutil_data_alloc(0x10000), 0u);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_ARGUMENT);
    while (qzutil_data_alloc(4096) != 0) {
    }
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_NO_MEMORY) << "the data segment is full";
}

TEST_F(CApiTest, StringArraysHoldTheirOwnStrings) {
    const qzutil_far first = qzutil_string_array_new(3);
    ASSERT_NE(first, 0u);
    const qzutil_string second = qzutil_string_array_get(first, 1);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, qzutil_string_array_get(first, 0));
    ASSERT_EQ(qzutil_string_assign(second, "two", 3), QZUTIL_OK);
    EXPECT_EQ(text_of(qzutil_string_array_get(first, 1)), "two");
    EXPECT_EQ(qzutil_string_array_new(0), 0u);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_ARGUMENT);
}

TEST_F(CApiTest, TheGenerationCountsTheInstancesEnded) {
    const std::uint32_t before = qzutil_generation();
    const qzutil_string kept = qzutil_string_new("old", 3);
    EXPECT_EQ(qzutil_generation(), before) << "making things ends nothing";
    ASSERT_EQ(qzutil_shutdown(), QZUTIL_OK);
    EXPECT_EQ(qzutil_generation(), before + 1);
    ASSERT_EQ(qzutil_shutdown(), QZUTIL_OK);
    EXPECT_EQ(qzutil_generation(), before + 1) << "no instance was running";
    EXPECT_EQ(*qzutil_generation_word(), before + 1) << "the word a binding reads without a call";
    // The next instance gives out the same handle: only the generation
    // tells a binding that the one it kept is void.
    const qzutil_string next = qzutil_string_new("new", 3);
    EXPECT_EQ(next, kept);
    EXPECT_EQ(qzutil_generation(), before + 1);
}

TEST_F(CApiTest, AStringArrayTooLargeForOneBlockIsRefusedAtOnce) {
    const std::int32_t strings = qzutil_string_count();
    EXPECT_EQ(qzutil_string_array_new(0x3FFFFFFF), 0u);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_NO_MEMORY);
    EXPECT_EQ(qzutil_string_count(), strings);
}

TEST_F(CApiTest, FaultsEndTheExportInItsFailureResultAndAreRecorded) {
    EXPECT_EQ(qzutil_fault_count(), 0);
    qzutil_fault fault;
    EXPECT_EQ(qzutil_last_fault(&fault), 0);
    EXPECT_EQ(QZHUGESTRINGINFO(0x7FF80000), -1) << "no such selector";
    EXPECT_EQ(qzutil_last_error(), QZUTIL_OK) << "an export's own failure is its result";
    ASSERT_EQ(qzutil_last_fault(&fault), 1);
    EXPECT_STREQ(fault.export_name, "QZHUGESTRINGINFO");
    EXPECT_EQ(fault.address >> 16, 0x7FF8u) << "a slot of the record";

    // A ByVal text longer than the caller's memory can hold never reaches
    // the export: its failure result, and the refusal recorded.
    const std::string too_long(0x10000, 'A');
    EXPECT_EQ(QZFILESIZE(too_long.c_str()), -1);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_E_TOO_LONG);
    EXPECT_EQ(qzutil_fault_count(), 2);
    ASSERT_EQ(qzutil_last_fault(&fault), 1);
    EXPECT_STREQ(fault.export_name, "QZFILESIZE");
    EXPECT_EQ(qzutil_last_fault(nullptr), QZUTIL_E_ARGUMENT);
}

// Each call's texts take the place of the last call's: a short text reads
// zeros past its NUL, never the earlier text's bytes.
TEST_F(CApiTest, AShortTextAfterALongOneReadsZerosPastItsEnd) {
    const qzutil_far record = qzutil_data_alloc(8);
    ASSERT_NE(record, 0u);
    const auto area = static_cast<qzutil_area>(record & 0xFFFF);
    const auto single_read = [&](const char* text) {
        EXPECT_EQ(CVS(text, area), area);
        std::uint8_t bytes[4] = {};
        EXPECT_EQ(qzutil_read(record, bytes, 4), QZUTIL_OK);
        return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
               std::uint32_t{bytes[3]} << 24;
    };
    struct Case {
        const char* name;
        std::function<std::uint32_t(const char*)> convert;
    };
    const Case cases[] = {
        {"CVL", [](const char* text) { return static_cast<std::uint32_t>(CVL(text)); }},
        {"CVI", [](const char* text) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(CVI(text))); }},
        {"CVS", single_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.convert("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), c.name == std::string("CVI") ? 0xFFFFu : 0xFFFFFFFFu);
        EXPECT_EQ(c.convert("AB"), 0x4241u);
        EXPECT_EQ(c.convert("ABCDEFGH"), c.name == std::string("CVI") ? 0x4241u : 0x44434241u);
        EXPECT_EQ(c.convert("A"), 0x41u);
        EXPECT_EQ(c.convert(""), 0u);
    }
}

// The status after an export is that export's own: a refusal of one call
// does not linger into the next.
TEST_F(CApiTest, AnExportAfterOneThatFaultedLeavesTheLastErrorAtZero) {
    const std::string too_long(0x10000, 'A');
    std::ofstream(drive.path() / "FOUR.TXT") << "four";
    EXPECT_EQ(QZFILESIZE(too_long.c_str()), -1);
    ASSERT_EQ(qzutil_last_error(), QZUTIL_E_TOO_LONG);
    EXPECT_EQ(QZFILESIZE("C:\\FOUR.TXT"), 4);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_OK) << "after a ByVal text refused";

    EXPECT_EQ(QZFILESIZE(too_long.c_str()), -1);
    ASSERT_EQ(qzutil_last_error(), QZUTIL_E_TOO_LONG);
    EXPECT_EQ(CVL("AB"), 0x4241) << "an export with no text to place";
    EXPECT_EQ(qzutil_last_error(), QZUTIL_OK);

    EXPECT_EQ(qzutil_string_new(nullptr, 5), 0u);
    ASSERT_EQ(qzutil_last_error(), QZUTIL_E_ARGUMENT);
    EXPECT_EQ(QZPARTLONGLOW(0x12345678), 0x5678);
    EXPECT_EQ(qzutil_last_error(), QZUTIL_OK) << "after a service refused";
}

TEST_F(CApiTest, CallsFromManyThreadsAreSerialised) {
    const std::int32_t before = qzutil_string_count();
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const qzutil_string s = QZTORVELERRORTEXT(258);
                if (text_of(s) != "File not found") ++wrong[t];
                qzutil_string_free(s);
                const qzutil_far v = qzutil_huge_alloc(64);
                qzutil_huge_free(v);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(qzutil_string_count(), before);
}

}  // namespace
