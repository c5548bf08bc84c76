// A machine set-up from C++ and from a scenario file's text: the same
// description gives the same machine, and a faulty file names the place
// of its fault.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/user/window_manager.h"
#include "qzutil/exports.h"
#include "tests/support/fixture.h"
#include "tools/scenario/scenario.h"

namespace qz::testing {
namespace {

using scenario::MachineSetup;
using scenario::ScenarioInstance;

FarPtr text_in(ScenarioInstance& m, std::string_view text) {
    const FarPtr at = m.host().alloc_huge(static_cast<std::uint32_t>(text.size() + 1));
    m.machine().memory().write(at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return at;
}

MachineSetup form_in_code(const TempDir& dir) {
    MachineSetup s;
    s.dos.drives = {{'C', dir.path().string(), "", false}};
    s.libraries = {{"C:\\GAUGE.VBX", "GAUGE", {{7, std::string(576, 'b')}}}};
    scenario::FormSetup form;
    form.title = "Form2";
    form.controls.push_back({host::text_box_model(), "", {{0, {scenario::PropertyValue::Type::Text, 0, "Text1"}}}});
    host::ModelDescription gauge;
    gauge.class_name = "Gauge";
    gauge.bitmap = 7;
    gauge.properties = {host::StandardEntry{0}};
    form.controls.push_back({gauge, "", {}});
    s.forms = {form};
    s.keyboard = {{0x2D, 1}};
    s.error_text = MachineSetup::ErrorText::Missing;
    return s;
}

TEST(ScenarioTest, CodeAndFileDescribeTheSameMachine) {
    TempDir dir;
    const std::string json = R"({
        "dos": {"drives": {"C": ")" + dir.path().string() + R"("}},
        "libraries": [{"file": "C:\\GAUGE.VBX", "module": "GAUGE", "bitmaps": {"7": {"hex": ")" +
                             [] {
                                 std::string hex;
                                 for (int i = 0; i < 576; ++i) hex += "62";
                                 return hex;
                             }() + R"("}}}],
        "forms": [{"title": "Form2", "controls": [
            {"model": "TextBox", "values": {"0": {"text": "Text1"}}},
            {"model": {"class": "Gauge", "bitmap": 7, "properties": [0]}}]}],
        "keyboard": {"0x2D": 1},
        "error_text": "missing"})";
    std::vector<std::string> files;
    for (const MachineSetup& setup : {form_in_code(dir), scenario::parse_scenario(json)}) {
        ScenarioInstance m(setup);
        const auto form = static_cast<std::int16_t>(m.form("Form2"));
        ASSERT_NE(form, 0);
        EXPECT_EQ(QZPROPC(m.library(), text_in(m, "C:\\FORM.DSC"), form, text_in(m, "C:\\GAUGE.VBX")), 0);
        files.push_back(dir.read_file("FORM.DSC"));
        EXPECT_NE(files.back().find(std::string(576, 'b')), std::string::npos) << "the custom control's bitmap";
        EXPECT_EQ(m.host().text(QZTORVELERRORTEXT(m.library(), 258)), "") << "no error text table";
        user::KeyboardState keys{};
        m.machine().user().get_keyboard_state(keys);
        EXPECT_EQ(keys[0x2D], 1);
    }
    EXPECT_EQ(files[0], files[1]);
}

TEST(ScenarioTest, FaultsNameTheirPlace) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"[1]", "scenario: expected an object"},
        {"{\"dos\": {\"version\": \"five\"}}", "scenario.dos.version: a DOS version is MAJOR.MINOR, such as \"5.0\""},
        {"{\"forms\": [{\"controls\": [{\"model\": {\"class\": \"X\", \"properties\": [300]}}]}]}",
         "scenario.forms[0].controls[0].model.properties[0]: 300 is outside 0 to 255"},
        {"{\"keyboard\": {\"key\": 1}}", "scenario.keyboard.key: expected a number, not \"key\""},
        {"{\"list_boxes\": [{\"class\": \"Button\"}]}", "scenario.list_boxes[0].class: ListBox or ComboBox"},
        {"{\"dialog_answers\": \"maybe\"}", "scenario.dialog_answers: answers that cannot be read"},
        {"{\"error_text\": \"gone\"}", "scenario.error_text: present, missing or unlockable"},
        {"{\"libraries\": [{\"file\": \"C:\\\\A.VBX\", \"bitmaps\": {\"1\": {\"hex\": \"ABC\"}}}]}",
         "scenario.libraries[0].bitmaps.1: hex is pairs of hex digits"},
        {"{\"dos\": {\"failures\": [{\"service\": \"fly\", \"error\": 5}]}}",
         "scenario.dos.failures[0].service: no DOS service \"fly\" fails on demand"},
        {"{\"dos\": {\"failures\": [{\"service\": \"read\", \"full_disk\": true}]}}",
         "scenario.dos.failures[0]: only a write meets a full disk"},
        {"{\"dos\": {\"drives\": {\"M\": {\"label\": \"RAM\"}}}}",
         "scenario.dos.drives.M: a drive is a \"path\" or kept in \"memory\""},
        {"{\"dos\": {\"drives\": {\"M\": {\"memory\": {\"A/B\": \"x\", \"A/B/C\": \"y\"}}}}}",
         "scenario.dos.drives.M.memory.A/B/C: a file of the drive is in the way"},
        {"{\"dos\": {\"drives\": {\"M\": {\"memory\": {\"../OUT.TXT\": \"x\"}}}}}",
         "scenario.dos.drives.M.memory.../OUT.TXT: a file's path has no \".\" or \"..\" name and no NUL"},
        {"{\"dos\": {\"drives\": {\"M\": {\"memory\": {\"A.TXT\": 1}}}}}",
         "scenario.dos.drives.M.memory.A.TXT: expected a text"},
        {"{", "not JSON"},
    };
    for (const auto& c : cases) {
        try {
            scenario::parse_scenario(c.json);
            ADD_FAILURE() << c.json << " was taken";
        } catch (const scenario::ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A read-only drive is honoured, never ignored: every change on it fails
// with "write-protected".
TEST(ScenarioTest, ReadOnlyDrivesAreHonoured) {
    TempDir c_dir;
    TempDir d_dir;
    d_dir.write_file("KEEP.TXT", "kept");
    MachineSetup s;
    s.dos.drives = {{'C', c_dir.path().string(), "", false}, {'D', d_dir.path().string(), "", true}};
    ScenarioInstance m(s);
    Library::CriticalErrorGuard guard(m.library());
    EXPECT_EQ(m.machine().dos().create("D:\\NEW.TXT", 0).error, dos::kWriteProtected);
    EXPECT_EQ(m.machine().dos().remove("D:\\KEEP.TXT").error, dos::kWriteProtected);
    EXPECT_EQ(d_dir.read_file("KEEP.TXT"), "kept");
    EXPECT_TRUE(m.machine().dos().create("C:\\NEW.TXT", 0).ok());
}

// A drive's letter may be written in either case: "c" maps C: exactly as
// "C" does.
TEST(ScenarioTest, ADriveLetterInLowerCaseMapsTheSameDrive) {
    for (const char* letter : {"C", "c"}) {
        SCOPED_TRACE(letter);
        TempDir dir;
        const MachineSetup setup = scenario::parse_scenario(std::string(R"({"dos": {"drives": {")") + letter +
                                                            R"(": ")" + dir.path().string() + R"("}}})");
        ASSERT_EQ(setup.dos.drives.size(), 1u);
        EXPECT_EQ(setup.dos.drives[0].letter, 'C');
        ScenarioInstance m(setup);
        Library::CriticalErrorGuard guard(m.library());
        const auto made = m.machine().dos().create("C:\\MADE.TXT", 0);
        ASSERT_TRUE(made.ok());
        (void)m.machine().dos().close(made.value);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "MADE.TXT"));
    }
}

// A drive kept in memory holds the files written inline, under the names
// DOS gives them, and what the program writes there stays in memory.
TEST(ScenarioTest, ADriveKeptInMemoryHoldsItsInlineFiles) {
    const MachineSetup setup = scenario::parse_scenario(R"({"dos": {"drives": {"M": {"label": "RAM", "memory": {
        "README.TXT": "hello", "A long name.txt": "long", "SUB/NOTES.TXT": "notes", "EMPTY/": ""}}}}})");
    ScenarioInstance m(setup);
    Library::CriticalErrorGuard guard(m.library());
    dos::Dos& dos = m.machine().dos();
    EXPECT_EQ(dos.truename("M:\\A long name.txt").value, "M:\\ALONGN~1.TXT");
    for (const char* path : {"M:\\README.TXT", "M:\\ALONGN~1.TXT", "M:\\SUB\\NOTES.TXT"}) {
        const auto opened = dos.open(path, dos::kAccessRead);
        ASSERT_TRUE(opened.ok()) << path;
        std::uint8_t bytes[16];
        const auto read = dos.read(opened.value, bytes);
        EXPECT_GT(read.value, 0u) << path;
        (void)dos.close(opened.value);
    }
    EXPECT_EQ(dos.get_attributes("M:\\EMPTY").value, dos::kAttrDirectory);
    const auto made = dos.create("M:\\EMPTY\\NEW.TXT", 0);
    ASSERT_TRUE(made.ok());
    (void)dos.close(made.value);
    EXPECT_TRUE(m.machine().dos().settings()->drives().memory(12)->exists("EMPTY/NEW.TXT"));
    EXPECT_FALSE(m.machine().dos().native_paths()->native_path_of("M:\\README.TXT"));
}

}  // namespace
}  // namespace qz::testing
