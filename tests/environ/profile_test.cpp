// Profile strings and section key lists from INI files on drive C:.
#include "tests/support/fixture.h"
#include "platform/dos/forwarding_dos.h"

namespace qz::testing {
namespace {

constexpr std::string_view kAppIni =
    "; settings of the test program\r\n"
    "[Colors]\r\n"
    "Background = Blue  \r\n"
    "  foreground\t=\tYellow\r\n"
    "Quoted = \" two blanks  \"\r\n"
    "Single='x'\r\n"
    "Doubled=''kept''\r\n"
    "Unbalanced=\"open\r\n"
    "Mixed=\"abc'\r\n"
    "MixedBack='abc\"\r\n"
    "Empty=\r\n"
    "; a comment = not a key\r\n"
    "not an entry\r\n"
    "Background=second\r\n"
    "\r\n"
    "[ keys ]\r\n"
    "A=1\r\n"
    "b=2\r\n"
    "C=3\r\n"
    "[Unix]\n"
    "Line=ends with LF only\n"
    "[colors]\r\n"
    "Late=a second section of the same name is not read\r\n"
    "[Last]\r\n"
    "NoNewline=end";

class ProfileTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }
    void SetUp() override {
        dir_.make_directories("WINDOWS");
        dir_.make_directories("APP");
        dir_.write_file("APP/APP.INI", kAppIni);
        LibraryTest::SetUp();
    }

    std::string profile(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view default_text = "none") {
        return take(qz::QZGETPRIVATEPROFILESTRING(lib(), bstr(file), bstr(section), bstr(key), bstr(default_text)));
    }

    MemoryDir dir_;
};

struct ValueCase {
    std::string_view section, key, value;
};

class ProfileValueTest : public ProfileTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ProfileValueTest, ValueOfAKey) {
    const ValueCase c = GetParam();
    EXPECT_EQ(profile("C:\\APP\\APP.INI", c.section, c.key), c.value) << c.section << "/" << c.key;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileValueTest,
    ::testing::Values(ValueCase{"Colors", "Background", "Blue"},        // blanks trimmed; first line wins
                      ValueCase{"COLORS", "BACKGROUND", "Blue"},        // names in any case
                      ValueCase{"colors", "Foreground", "Yellow"},      // blanks and tabs around the key
                      ValueCase{"Colors", "Quoted", " two blanks  "},   // quotes keep blanks
                      ValueCase{"Colors", "Single", "x"},
                      ValueCase{"Colors", "Doubled", "'kept'"},         // one pair of quotes comes off
                      ValueCase{"Colors", "Unbalanced", "\"open"},
                      ValueCase{"Colors", "Mixed", "\"abc'"},            // quotes that do not match stay
                      ValueCase{"Colors", "MixedBack", "'abc\""},
                      ValueCase{"Colors", "Empty", ""},                 // present but empty: not the default
                      ValueCase{"Colors", "Late", "none"},              // only the first [colors] counts
                      ValueCase{"Colors", "; a comment", "none"},
                      ValueCase{"Colors", "not an entry", "none"},
                      ValueCase{"Colors", "Missing", "none"},
                      ValueCase{"Colors", "", "none"},
                      ValueCase{"keys", "b", "2"},                      // "[ keys ]" names the section keys
                      ValueCase{"Unix", "Line", "ends with LF only"},
                      ValueCase{"Last", "NoNewline", "end"},
                      ValueCase{"Nowhere", "A", "none"}));

TEST_F(ProfileTest, MissingFileGivesTheDefaultWithoutTrailingBlanks) {
    EXPECT_EQ(profile("C:\\APP\\NONE.INI", "Colors", "Background", "fallback  "), "fallback");
    EXPECT_EQ(profile("C:\\NODIR\\APP.INI", "Colors", "Background", "  lead"), "  lead");
    EXPECT_EQ(take(qz::QZGETPRIVATEPROFILESTRING(lib(), bstr("C:\\APP\\NONE.INI"), bstr("Colors"), bstr("A"),
                                                FarPtr{})),
              "")
        << "a null default is empty";
}

TEST_F(ProfileTest, AFileNameWithoutADirectoryIsInTheWindowsDirectory) {
    dir_.write_file("WINDOWS/MYAPP.INI", "[Start]\r\nMode=windows dir\r\n");
    dir_.write_file("MYAPP.INI", "[Start]\r\nMode=current dir\r\n");
    EXPECT_EQ(profile("MYAPP.INI", "Start", "Mode"), "windows dir");
    EXPECT_EQ(profile("myapp.ini", "start", "mode"), "windows dir");
    EXPECT_EQ(profile("C:\\MYAPP.INI", "Start", "Mode"), "current dir");
    EXPECT_EQ(profile("C:MYAPP.INI", "Start", "Mode"), "current dir") << "a drive is not the Windows directory";
}

// Devices are no profiles: CON would read the keyboard and wait.
// Counts the reads that reach DOS.
class CountingReadsDos : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        ++reads;
        return dos::ForwardingDos::read(handle, into);
    }
    int reads = 0;
};

TEST_F(ProfileTest, ADeviceNameGivesTheDefault) {
    const CountingReadsDos& counted = machine().wrap_dos<CountingReadsDos>();
    EXPECT_EQ(profile("C:\\APP\\CON", "S", "K"), "none");
    EXPECT_EQ(profile("NUL.INI", "S", "K"), "none");
    EXPECT_EQ(counted.reads, 0) << "a device is never read (CON would wait on the keyboard)";
}

TEST_F(ProfileTest, TheProfileIsReadAfreshEachCall) {
    EXPECT_EQ(profile("C:\\APP\\APP.INI", "keys", "A"), "1");
    dir_.write_file("APP/APP.INI", "[keys]\r\nA=changed\r\n");
    EXPECT_EQ(profile("C:\\APP\\APP.INI", "keys", "A"), "changed");
}

TEST_F(ProfileTest, TextAfterCtrlZIsNotRead) {
    dir_.write_file("APP/EOF.INI", std::string("[S]\r\nA=1\r\n\x1a[S]\r\nB=2\r\n"));
    EXPECT_EQ(profile("C:\\APP\\EOF.INI", "S", "A"), "1");
    EXPECT_EQ(profile("C:\\APP\\EOF.INI", "S", "B"), "none");
}

TEST_F(ProfileTest, AValueLongerThanTheBufferIsCut) {
    const std::string long_value(9000, 'v');
    dir_.write_file("APP/LONG.INI", "[S]\r\nK=" + long_value + "\r\n");
    EXPECT_EQ(profile("C:\\APP\\LONG.INI", "S", "K"), long_value.substr(0, Library::kScratchSize - 1));
}

// A null key asks the service for the key list; the String holds it as the
// service gave it, keys apart by NULs.
TEST_F(ProfileTest, ANullKeyGivesTheKeyList) {
    const std::string list = take(
        qz::QZGETPRIVATEPROFILESTRING(lib(), bstr("C:\\APP\\APP.INI"), bstr("keys"), FarPtr{}, bstr("none")));
    EXPECT_EQ(list, std::string("A\0b\0C\0", 6));
}

TEST_F(ProfileTest, ProfileStringsLeaveTheErrorCodeAlone) {
    lib().set_error_code(-9);
    profile("C:\\APP\\NONE.INI", "S", "K");
    profile("C:\\APP\\APP.INI", "keys", "A");
    take(qz::QZGETPROFILESTRING(lib(), bstr("windows"), bstr("device"), bstr("")));
    const FarPtr array = host().new_string_array({"", ""});
    qz::QZGETALLPRIVATEPROFILEKEYS(lib(), bstr("C:\\APP\\NONE.INI"), bstr("keys"), array, 2);
    EXPECT_EQ(lib().error_code(), -9);
}

TEST_F(ProfileTest, SystemProfileIsWinIniInTheWindowsDirectory) {
    dir_.write_file("WINDOWS/WIN.INI", "[windows]\r\ndevice=Generic,TTY,LPT1:\r\n[intl]\r\nsCountry=Canada\r\n");
    EXPECT_EQ(take(qz::QZGETPROFILESTRING(lib(), bstr("Windows"), bstr("Device"), bstr("none"))),
              "Generic,TTY,LPT1:");
    EXPECT_EQ(take(qz::QZGETPROFILESTRING(lib(), bstr("intl"), bstr("iDate"), bstr("0 "))), "0");
    dir_.remove("WINDOWS/WIN.INI");
    EXPECT_EQ(take(qz::QZGETPROFILESTRING(lib(), bstr("intl"), bstr("sCountry"), bstr("none"))), "none");
}

// --- the key list of a section ---

struct KeysCase {
    std::string_view file, section;
    std::int16_t maximum;
    std::int16_t stored;
    std::vector<std::string> elements;  // the four elements after the call
};

class ProfileKeysTest : public ProfileTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(ProfileKeysTest, KeysAreStoredInFileOrderUpToTheMaximum) {
    const KeysCase c = GetParam();
    const FarPtr array = host().new_string_array({"w", "x", "y", "z"});
    EXPECT_EQ(qz::QZGETALLPRIVATEPROFILEKEYS(lib(), bstr(c.file), bstr(c.section), array, c.maximum), c.stored);
    EXPECT_EQ(host().string_array(array, 4), c.elements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileKeysTest,
    ::testing::Values(
        KeysCase{"C:\\APP\\APP.INI", "keys", 2, 2, {"A", "b", "y", "z"}},
        KeysCase{"C:\\APP\\APP.INI", "KEYS", 3, 3, {"A", "b", "C", "z"}},
        KeysCase{"C:\\APP\\APP.INI", "keys", 0, 0, {"w", "x", "y", "z"}},
        KeysCase{"C:\\APP\\APP.INI", "keys", -1, 0, {"w", "x", "y", "z"}},
        KeysCase{"C:\\APP\\APP.INI", "Nowhere", 4, 0, {"w", "x", "y", "z"}},
        KeysCase{"C:\\APP\\NONE.INI", "keys", 4, 0, {"w", "x", "y", "z"}},
        // Comments, lines without '=' and the later section of the same name are no keys.
        KeysCase{"C:\\APP\\APP.INI", "colors", 4, 4, {"Background", "foreground", "Quoted", "Single"}}));

TEST_F(ProfileTest, KeysWithAMaximumAboveTheirNumber) {
    const FarPtr array = host().new_string_array(std::vector<std::string>(10, "old"));
    EXPECT_EQ(qz::QZGETALLPRIVATEPROFILEKEYS(lib(), bstr("C:\\APP\\APP.INI"), bstr("keys"), array, 10), 3);
    std::vector<std::string> expected(10, "old");
    expected[0] = "A";
    expected[1] = "b";
    expected[2] = "C";
    EXPECT_EQ(host().string_array(array, 10), expected);
}

TEST_F(ProfileTest, KeysOfASectionWhoseListOverflowsTheBuffer) {
    // 1,000 keys of 10 characters and a NUL: 11,000 bytes, more than 8,192.
    std::string text = "[Big]\r\n";
    for (int i = 0; i < 1000; ++i) text += "KEY" + std::to_string(1000000 + i) + "=v\r\n";
    dir_.write_file("APP/BIG.INI", text);
    const FarPtr array = host().new_string_array(std::vector<std::string>(1000, ""));
    // The list is cut to 8,190 bytes: 744 whole keys and 6 bytes of the
    // next, which is stored as it stands.
    EXPECT_EQ(qz::QZGETALLPRIVATEPROFILEKEYS(lib(), bstr("C:\\APP\\BIG.INI"), bstr("Big"), array, 1000), 745);
    const std::vector<std::string> keys = host().string_array(array, 746);
    EXPECT_EQ(keys.front(), "KEY1000000");
    EXPECT_EQ(keys[743], "KEY1000743");
    EXPECT_EQ(keys[744], "KEY100");
    EXPECT_EQ(keys[745], "");
}

// A String array of more than 64 KB: the element after the one at the end
// of the first segment is the first of the next, not the array's first.
TEST_F(ProfileTest, KeysRunOnAcrossTheSegmentsOfAHugeArray) {
    constexpr std::size_t kLast = 0xFFFC / 4;  // the element at offset FFFCh
    const FarPtr array = host().new_string_array(std::vector<std::string>(kLast + 4, "old"), /*huge=*/true);
    const FarPtr passed = huge_add(array, static_cast<std::uint32_t>((kLast - 1) * 4));
    EXPECT_EQ(qz::QZGETALLPRIVATEPROFILEKEYS(lib(), bstr("C:\\APP\\APP.INI"), bstr("keys"), passed, 3), 3);
    EXPECT_EQ(host().string_array(passed, 4), (std::vector<std::string>{"A", "b", "C", "old"}));
    EXPECT_EQ(host().string_array(array, 1), std::vector<std::string>{"old"});
}

TEST_F(ProfileTest, KeysIntoAnArrayTooShortForThemAssignNone) {
    // Two elements at the very end of their segment, three keys asked for.
    const FarPtr array = host().alloc_huge(8);
    const HostString first = str("w");
    const HostString second = str("x");
    memory().write_u32(array, first.value);
    memory().write_u32(array.plus(4), second.value);
    EXPECT_EQ(qz::QZGETALLPRIVATEPROFILEKEYS(lib(), bstr("C:\\APP\\APP.INI"), bstr("keys"), array, 3), 0);
    EXPECT_EQ(text(first), "w");
    EXPECT_EQ(text(second), "x");
    EXPECT_EQ(host().faults().size(), 1u);
    host().release(first);
    host().release(second);
}

}  // namespace
}  // namespace qz::testing
