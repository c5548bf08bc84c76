// The trace: the lines of a small session read one by one, the setting a
// user gives, picking calls, and every export traced without a crash.
#include <random>
#include <regex>

#include "frame/trace_setting.h"
#include "platform/commdlg/dialog_library.h"
#include "platform/machine_config.h"
#include "platform/trace_channels.h"
#include "platform/user/window_manager.h"
#include "host/reference_program.h"
#include "tests/support/fixture.h"
#include "tests/support/random_calls.h"

namespace qz::testing {
namespace {

// A machine whose trace lines are kept, the time taken masked.
struct TracedEnvironment {
    explicit TracedEnvironment(const TempDir& dir, trace::TraceConfig trace) {
        MachineConfig config = config_with_drive_c(dir);
        trace.sink = [this](std::string_view line) {
            lines.push_back(std::regex_replace(std::string(line), std::regex("time [0-9]+us"), "time _"));
        };
        config.trace = std::move(trace);
        env = std::make_unique<Environment>(config);
    }
    FarPtr bstr(std::string_view text) {
        const FarPtr at = env->host.alloc_data(static_cast<std::uint16_t>(text.size() + 1));
        auto bytes = env->machine.memory().span(at, static_cast<std::uint32_t>(text.size() + 1));
        std::copy(text.begin(), text.end(), bytes.begin());
        bytes[text.size()] = 0;
        return at;
    }
    std::vector<std::string> lines;
    std::unique_ptr<Environment> env;
};

trace::TraceConfig channels(std::string_view setting) { return frame::parse_trace_setting(setting); }

// Bytes outside the printable range, DEL among them, show as \xHH.
TEST(Trace, TextsShowUnprintableBytesInHex) {
    struct Case {
        std::string_view text, shown;
    };
    using namespace std::string_view_literals;
    for (const Case c : {Case{"a\x7F" "b"sv, "a\\x7Fb"}, Case{"~"sv, "~"}, Case{" "sv, " "},
                         Case{"\x1F\x80\xFF"sv, "\\x1F\\x80\\xFF"}, Case{"\0"sv, "\\x00"},
                         Case{"\\\"\r\n\t"sv, "\\\\\\\"\\r\\n\\t"}}) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(trace::escaped(bytes), c.shown) << c.shown;
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(Trace, FileAndHugeStringSessionLineByLine) {
    TempDir dir;
    TracedEnvironment t(dir, channels("relay,dos,global"));
    Library& lib = t.env->lib;
    host::ReferenceHost& host = t.env->host;
    t.lines.clear();  // start-up is not part of the session

    const std::int16_t h = QZOPENWRITE(lib, 0, 0, t.bstr("C:\\NOTE.TXT"));
    QZWRITEFILESTRING(lib, h, host.new_string("tab\there \"quoted\""));
    QZCLOSEFILEM(lib, h);
    Record rec(t.env->machine.memory(), host.alloc_data(190), 190);
    rec.set16(0xaa, 1).set16(0x92, 10).set32(0xba, 4096);
    QZHUGESTRINGDIMBEST(lib, rec.address());
    rec.set16(0x90, 3);
    QZHUGESTRINGSTORE(lib, host.new_string(std::string(70, 'x')), rec.address());
    host.release(QZHUGESTRINGFETCH(lib, rec.address()));
    QZHUGESTRINGRELEASEARRAY(lib, rec.address());
    QZPEEKWORDVB(lib, FarPtr(0x7FF8, 0));  // no such selector: a memory fault

    const std::vector<std::string> expected = {
        "Call QZOPENWRITE(0, 0, 000F:0010 \"C:\\\\NOTE.TXT\")",
        "  dos 30h version = 6.22",
        "  dos 3Ch create \"C:\\\\NOTE.TXT\" attributes 0x00 = handle 5",
        "  dos 3Eh close handle 5 = ok",
        "  dos 3Dh open \"C:\\\\NOTE.TXT\" mode 0x01 = handle 5",
        "Ret  QZOPENWRITE = 5 ecode 0 time _",
        "Call QZWRITEFILESTRING(5, 0x00370008 \"tab\\there \\\"quoted\\\"\")",
        "  dos 40h write handle 5 count 17 = 17",
        "  dos 40h write handle 5 count 2 = 2",
        "Ret  QZWRITEFILESTRING = 0 ecode 0 time _",
        "Call QZCLOSEFILEM(5)",
        "  dos 3Eh close handle 5 = ok",
        "Ret  QZCLOSEFILEM = 0 ecode 0 time _",
        "Call QZHUGESTRINGDIMBEST(000F:001C [65508 bytes])",
        "  global alloc 80 bytes flags 0x0042 = handle 0x003E",
        "  global alloc 4112 bytes flags 0x0042 = handle 0x0046",
        "Ret  QZHUGESTRINGDIMBEST = 0 ecode 0 time _",
        "Call QZHUGESTRINGSTORE(0x00370010 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"...+22, 000F:001C [65508 bytes])",
        "Ret  QZHUGESTRINGSTORE = 0 ecode 0 time _",
        "Call QZHUGESTRINGFETCH(000F:001C [65508 bytes])",
        "Ret  QZHUGESTRINGFETCH = \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"...+22 ecode 0 time _",
        "Call QZHUGESTRINGRELEASEARRAY(000F:001C [65508 bytes])",
        "  global free handle 0x003E = ok",
        "  global free handle 0x0046 = ok",
        "Ret  QZHUGESTRINGRELEASEARRAY = 0 ecode 0 time _",
        "Call QZPEEKWORDVB(7FF8:0000)",
        "Ret  QZPEEKWORDVB = 0 ecode 0 fault: memory fault at 7FF8:0000 (2 bytes): invalid selector time _",
    };
    ASSERT_EQ(t.lines.size(), expected.size()) << joined(t.lines);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(t.lines[i], expected[i]) << "line " << i;
}

}  // namespace
}  // namespace qz::testing

namespace qz::testing {
namespace {

struct SettingCase {
    const char* setting;
    bool relay, dos, global, kernel, dialogs;
    std::vector<std::string> only;
    bool complaint;
};

TEST(Trace, SettingsNameChannelsAndCalls) {
    const SettingCase cases[] = {
        {"relay,dos", true, true, false, false, false, {}, false},
        {"relay:fileio,QZCOPYFILE", true, false, false, false, false, {"fileio", "QZCOPYFILE"}, false},
        {"dos:qzcopyfile", false, true, false, false, false, {"qzcopyfile"}, false},
        {" all ", true, true, true, true, true, {}, false},
        {"heap,kernel,dialogs", false, false, true, true, true, {}, false},
        {"relay,QZNOSUCH,,", true, false, false, false, false, {}, true},
        {"loud:fileio", false, false, false, false, false, {"fileio"}, true},
        {"", false, false, false, false, false, {}, false},
    };
    for (const SettingCase& c : cases) {
        std::string error;
        const trace::TraceConfig t = frame::parse_trace_setting(c.setting, &error);
        EXPECT_EQ(t.relay, c.relay) << c.setting;
        EXPECT_EQ(t.dos, c.dos) << c.setting;
        EXPECT_EQ(t.global, c.global) << c.setting;
        EXPECT_EQ(t.kernel, c.kernel) << c.setting;
        EXPECT_EQ(t.dialogs, c.dialogs) << c.setting;
        EXPECT_EQ(t.only, c.only) << c.setting;
        EXPECT_EQ(!error.empty(), c.complaint) << c.setting << ": " << error;
    }
}

TEST(Trace, OffUnlessConfigured) {
    Machine machine;
    EXPECT_EQ(machine.tracer(), nullptr);
}

TEST(Trace, PickedCallsAloneShowTheirServices) {
    TempDir dir;
    dir.write_file("A.TXT", "a\r\n");
    for (const char* setting : {"relay:fileio,dos", "dos:fileio"}) {
        TracedEnvironment t(dir, channels(setting));
        t.lines.clear();
        QZFILEEXISTS(t.env->lib, t.bstr("C:\\A.TXT"));  // file system: not picked
        const std::int16_t h = QZOPENREAD(t.env->lib, 0, t.bstr("C:\\A.TXT"));
        QZCLOSEFILEM(t.env->lib, h);
        const bool relay = t.env->machine.tracer()->config().relay;
        const std::string in = relay ? "  " : "";
        std::vector<std::string> expected;
        if (relay) expected.push_back("Call QZOPENREAD(0, 000F:001A \"C:\\\\A.TXT\")");
        expected.push_back(in + "dos 30h version = 6.22");
        expected.push_back(in + "dos 3Dh open \"C:\\\\A.TXT\" mode 0x00 = handle 5");
        if (relay) {
            expected.push_back("Ret  QZOPENREAD = 5 ecode 0 time _");
            expected.push_back("Call QZCLOSEFILEM(5)");
        }
        expected.push_back(in + "dos 3Eh close handle 5 = ok");
        if (relay) expected.push_back("Ret  QZCLOSEFILEM = 0 ecode 0 time _");
        EXPECT_EQ(t.lines, expected) << setting << "\n" << joined(t.lines);
    }
}

// The exports that a dialog's event code calls nest under the dialog's
// line, which nests under the export that opened it; a trace limited to
// that export shows them too, as part of it.
TEST(Trace, CallsFromADialogNestUnderIt) {
    for (const char* setting : {"relay,dialogs", "relay,dialogs:QZCHOOSECOLOR", "relay,dialogs:qzchoosecolor"}) {
        SCOPED_TRACE(setting);
        TempDir dir;
        TracedEnvironment t(dir, channels(setting));
        ASSERT_EQ(t.env->machine.tracer()->config().only.empty(), std::string_view(setting) == "relay,dialogs");
        auto manager = std::make_unique<user::WindowManager>(&t.env->machine.memory());
        const user::Window form = manager->create_window("ThunderForm", "Form1", 0);
        manager->set_active(form);
        t.env->machine.install(std::unique_ptr<user::User>(std::move(manager)));
        auto& dialogs = dynamic_cast<commdlg::DialogLibrary&>(
            dynamic_cast<trace::TracingDialogs&>(t.env->machine.commdlg()).inner());
        commdlg::Answer answer;
        answer.color = 0x00FF8040;
        answer.while_open = [&] { QZECODESET(t.env->lib, 7); };
        dialogs.queue(answer);
        t.lines.clear();
        const FarPtr custom = t.env->host.alloc_data(64);
        QZCHOOSECOLOR(t.env->lib, static_cast<std::int16_t>(form), 0x123456, custom, 0);
        std::vector<std::string> shown;
        for (const std::string& l : t.lines)
            if (l.find("QZECODESET") != std::string::npos || l.find("dialog ChooseColor") != std::string::npos ||
                l.find("QZCHOOSECOLOR") != std::string::npos)
                shown.push_back(l.substr(0, l.find(" ecode")));
        const std::vector<std::string> expected = {
            "Call QZCHOOSECOLOR(256 (0x0100), 1193046 (0x00123456), 000F:0010 [65520 bytes], 0)",
            "  dialog ChooseColor(002F:0000)",
            "    Call QZECODESET(7)",
            "    Ret  QZECODESET = 7",
            "  dialog ChooseColor = confirmed",
            "Ret  QZCHOOSECOLOR = 16744512 (0x00FF8040)",
        };
        EXPECT_EQ(shown, expected) << joined(t.lines);
    }
}

// Each built export once, its arguments drawn as the random-call test draws
// them (bad addresses, non-handles, any bytes), every channel on: each call
// returns and shows one entry and one return line.
TEST(Trace, EveryExportTracedOnce) {
    TempDir dir;
    TracedEnvironment t(dir, channels("all"));
    host::install_reference_program(t.env->machine);
    std::mt19937 random(14);
    RandomCalls calls(t.env->lib, t.env->host, [&] { return static_cast<std::uint32_t>(random()); });
    for (const ExportInfo& e : export_table()) {
        t.lines.clear();
        EXPECT_NO_THROW(calls.call(e)) << e.name;
        const std::string call = "Call " + std::string(e.name) + "(";
        const std::string ret = "Ret  " + std::string(e.name) + " ";
        const auto starts = [&](const std::string& prefix) {
            return std::count_if(t.lines.begin(), t.lines.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        };
        EXPECT_EQ(starts(call), 1) << joined(t.lines);
        EXPECT_EQ(starts(ret), 1) << joined(t.lines);
        ASSERT_FALSE(t.lines.empty());
        EXPECT_EQ(t.lines.front().rfind(call, 0), 0u) << joined(t.lines);
        EXPECT_EQ(t.lines.back().rfind(ret, 0), 0u) << joined(t.lines);
    }
}

}  // namespace
}  // namespace qz::testing
