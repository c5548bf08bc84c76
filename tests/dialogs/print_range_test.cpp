// The print dialog's page range and default printer on first use, and the
// Help button pressed while a dialog is open, as a desktop person presses it.
#include <memory>
#include <string>
#include <vector>

#include "qzutil/exports.h"
#include "tests/dialogs/dialog_fixture.h"
#include "platform/trace_channels.h"
#include "tests/support/fault_injection.h"

namespace qz::testing {
namespace {

using commdlg::Answer;
using namespace win31::printdlg;

class PrintRangeTest : public DialogTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }
    void SetUp() override {
        dir_.make_directories("WINDOWS");
        dir_.write_file("WINDOWS/WIN.INI", "[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\n");
        DialogTest::SetUp();
    }
    // PRINTDLGINFO: From 1 To 9 of pages 1 to 9, one copy.
    Record print_info(std::uint32_t flags) {
        Record r = record(22);
        r.set16(0, form_).set32(8, static_cast<std::int32_t>(flags)).set16(12, 1).set16(14, 9).set16(16, 1).set16(18, 9);
        r.set16(20, 1);
        return r;
    }
    void answer_text(std::string_view text) {
        const auto parsed = commdlg::parse_answers(text);
        ASSERT_TRUE(parsed) << text;
        for (const Answer& a : *parsed) answer(a);
    }
    MemoryDir dir_;
};

TEST_F(PrintRangeTest, TheChosenRangeSetsTheFlagsAndFromTo) {
    struct Row {
        const char* answer;
        std::uint32_t flags_in;
        std::uint32_t flags_out;
        std::uint16_t from, to;
    } rows[] = {
        {"ok from=3 to=5", 0, PD_PAGENUMS, 3, 5},                       // pages chosen without PD_PAGENUMS passed in
        {"ok from=3 to=5", PD_PAGENUMS, PD_PAGENUMS, 3, 5},
        {"ok from=3 to=5", PD_SELECTION, PD_PAGENUMS, 3, 5},            // pages replace the selection
        {"ok all", PD_PAGENUMS, PD_ALLPAGES, 1, 9},                     // All clears it, From and To as passed
        {"ok all", PD_SELECTION, PD_ALLPAGES, 1, 9},
        {"ok selection", PD_PAGENUMS, PD_SELECTION, 1, 9},
        {"ok selection", PD_NOSELECTION, PD_NOSELECTION, 1, 9},         // not offered: nothing chosen
        {"ok from=3 to=5", PD_NOPAGENUMS, PD_NOPAGENUMS, 1, 9},
        {"ok copies=2", PD_PAGENUMS, PD_PAGENUMS, 1, 9},                // no choice: as the dialog opened
        {"ok copies=2", 0, 0, 1, 9},
    };
    for (const Row& r : rows) {
        answer_text(r.answer);
        Record info = print_info(r.flags_in);
        ASSERT_EQ(qz::QZPRINTDLG(lib(), info.address()), 0) << r.answer;
        EXPECT_EQ(static_cast<std::uint32_t>(info.i32(8)), r.flags_out) << r.answer << " over " << r.flags_in;
        EXPECT_EQ(info.u16(12), r.from) << r.answer;
        EXPECT_EQ(info.u16(14), r.to) << r.answer;
    }
}

// Pages the dialog cannot print are turned down on OK as the dialog turns
// down a person's: the reason goes to the dialogs trace, the dialog stays
// open for the next answer, and with none it is closed (a cancel) leaving
// the record as it was.
class PrintRefusalTest : public PrintRangeTest {
protected:
    MachineConfig machine_config() const override {
        MachineConfig config = PrintRangeTest::machine_config();
        config.trace.dialogs = true;
        config.trace.sink = [lines = traced_](std::string_view line) { lines->emplace_back(line); };
        return config;
    }
    std::vector<std::string> refusals() const {
        std::vector<std::string> found;
        for (const std::string& line : *traced_)
            if (const auto at = line.find("dialog refuses the answer: "); at != std::string::npos)
                found.push_back(line.substr(at + 27));
        return found;
    }
    std::shared_ptr<std::vector<std::string>> traced_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(PrintRefusalTest, PagesOutsideTheLimitsOrBackwardsAreTurnedDown) {
    struct Row {
        const char* answers;
        std::uint32_t flags_in;
        std::uint16_t max_page;  // of pages 1 to it; 0: no limits
        std::int16_t result;
        std::uint16_t from, to;  // what the record holds after
        std::vector<std::string> refused;
    } rows[] = {
        {"ok from=5 to=3", 0, 9, -1, 1, 9, {"the From page (5) is after the To page (3)"}},
        {"ok from=0 to=5", 0, 9, -1, 1, 9, {"page 0 is not within the pages 1 to 9"}},
        {"ok from=3 to=12", PD_PAGENUMS, 9, -1, 1, 9, {"page 12 is not within the pages 1 to 9"}},
        {"ok to=10", PD_PAGENUMS, 9, -1, 1, 9, {"page 10 is not within the pages 1 to 9"}},  // From as passed in
        {"ok from=5 to=3; ok from=2 to=4", 0, 9, 0, 2, 4, {"the From page (5) is after the To page (3)"}},
        {"ok from=9 to=9", 0, 9, 0, 9, 9, {}},
        {"ok from=100 to=200", 0, 0, 0, 100, 200, {}},
        {"ok from=200 to=100", 0, 0, -1, 1, 9, {"the From page (200) is after the To page (100)"}},
        {"ok all", PD_PAGENUMS, 9, 0, 1, 9, {}},  // no pages chosen: nothing to check
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answers);
        traced_->clear();
        const auto parsed = commdlg::parse_answers(r.answers);
        ASSERT_TRUE(parsed);
        for (const Answer& a : *parsed) machine().commdlg().setup()->queue(a);
        Record info = print_info(r.flags_in);
        info.set16(18, r.max_page);
        if (r.max_page == 0) info.set16(16, 0);
        EXPECT_EQ(qz::QZPRINTDLG(lib(), info.address()), r.result);
        EXPECT_EQ(lib().error_code(), 0);  // a refusal is no failure
        EXPECT_EQ(info.u16(12), r.from);
        EXPECT_EQ(info.u16(14), r.to);
        if (r.result != 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(info.i32(8)), r.flags_in);
        }
        EXPECT_EQ(refusals(), r.refused);
        EXPECT_EQ(machine().commdlg().setup()->queued(), 0u);
    }
}

// A machine used for the first time has no device= line: its first printer
// becomes the default, written to WIN.INI with the rest kept.
TEST_F(PrintRangeTest, FirstUseWritesTheFirstPrinterAsTheDefault) {
    struct Row {
        const char* ini;  // null: no WIN.INI at all
        const char* kept;
    } rows[] = {
        {nullptr, ""},
        {"[windows]\r\nload=\r\n", "load=\r\n"},
        {"[intl]\r\nsCountry=Canada\r\n", "[intl]\r\nsCountry=Canada\r\n"},
    };
    for (const Row& r : rows) {
        dir_.remove("WINDOWS/WIN.INI");
        if (r.ini != nullptr) dir_.write_file("WINDOWS/WIN.INI", r.ini);
        answer_text("ok copies=2");
        Record info = print_info(0);
        ASSERT_EQ(qz::QZPRINTDLG(lib(), info.address()), 0) << (r.ini ? r.ini : "no WIN.INI");
        EXPECT_EQ(info.u16(20), 2);
        const std::string ini = dir_.read_file("WINDOWS/WIN.INI");
        EXPECT_NE(ini.find("device=HP LaserJet III,HPPCL,LPT1:\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find(r.kept), std::string::npos) << ini;
        EXPECT_TRUE(dialogs().problem().empty()) << dialogs().problem();
    }
}

// Without a default printer the dialog fails with PDERR_NODEFAULTPRN, and
// the reason is in the dialogs trace and in the library's problem.
TEST(PrintDefault, NoDefaultPrinterSaysWhy) {
    struct Row {
        const char* ini;
        bool full_disk;
        const char* why;
    } rows[] = {
        {"[windows]\r\ndevice=\r\n", false, "names none"},
        {"[windows]\r\n", true, "cannot take the device= line"},
    };
    for (const Row& r : rows) {
        MemoryDir dir;
        dir.make_directories("WINDOWS");
        dir.write_file("WINDOWS/WIN.INI", r.ini);
        MachineConfig config = config_with_drive_c(dir);
        std::vector<std::string> lines;
        config.trace.dialogs = true;
        config.trace.sink = [&lines](std::string_view line) { lines.emplace_back(line); };
        Environment env(config);
        env.machine.install(std::unique_ptr<user::User>(std::make_unique<user::WindowManager>(&env.machine.memory())));
        if (r.full_disk) env.machine.wrap_dos<FaultInjectingDos>().room = 0;
        const FarPtr info = env.host.alloc_data(22);
        EXPECT_EQ(qz::QZPRINTDLG(env.lib, info), -1);
        EXPECT_EQ(env.lib.error_code(), 0x1008);
        auto& dialogs = dynamic_cast<commdlg::DialogLibrary&>(
            dynamic_cast<trace::TracingDialogs&>(env.machine.commdlg()).inner());
        EXPECT_NE(dialogs.problem().find(r.why), std::string::npos) << dialogs.problem();
        bool traced = false;
        for (const std::string& line : lines) traced = traced || line.find("dialog problem: no default printer") != std::string::npos;
        EXPECT_TRUE(traced) << r.ini;
        EXPECT_EQ(dir.read_file("WINDOWS/WIN.INI"), r.ini);
    }
}

// A desktop person presses Help while the dialog is open, once.
class HelpPresser final : public commdlg::DialogUser {
public:
    std::optional<Answer> answer(const commdlg::DialogView& view) override {
        if (view.press_help) view.press_help();
        Answer a;
        a.file = "C:\\NEW.TXT";
        return a;
    }
};

TEST_F(PrintRangeTest, HelpPressedWhileOpenReachesTheOwnerWhereTheFlagsAskForIt) {
    dialogs().set_person(std::make_unique<HelpPresser>());
    const Record custom = record(64);
    Record font = record(50);
    font.set_bytes(18, "Arial");
    struct Row {
        const char* dialog;
        bool with_flag;
    } rows[] = {{"color", true}, {"color", false}, {"font", true}, {"font", false},
                {"print", true}, {"print", false}, {"open", true}, {"open", false}};
    int expected = 0;
    for (const Row& r : rows) {
        const std::string which = r.dialog;
        if (which == "color") {
            qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), r.with_flag ? 0x08 : 0);
        } else if (which == "font") {
            Record info = record(42);
            info.set16(0, form_).set32(10, 0x41 | (r.with_flag ? 0x04 : 0));
            qz::QZCHOOSEFONT(lib(), font.address(), info.address());
        } else if (which == "print") {
            Record info = print_info(r.with_flag ? PD_SHOWHELP : 0);
            qz::QZPRINTDLG(lib(), info.address());
        } else {
            Record info = record(32);
            info.set16(0, form_).set32(6, str("").value).set32(10, str("").value).set32(14, str("C:\\").value);
            info.set32(18, str("").value).set32(24, r.with_flag ? 0x10 : 0);
            Record list = record(8);
            take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address()));
        }
        if (r.with_flag) ++expected;
        EXPECT_EQ(help_keys(form_), expected) << r.dialog << (r.with_flag ? " with" : " without") << " its SHOWHELP flag";
    }
}

}  // namespace
}  // namespace qz::testing
