// The common dialog exports answered by each kind of person: the scripted
// user, and a person at a desktop acting through the real dialogs of the
// desktop module. The desktop runs on a virtual display of its own (Xvfb),
// and xdotool is the person: it waits for the dialog, photographs the
// screen, and types. Each case checks the same results against both, so
// the two cannot drift apart.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/commdlg/desktop_dialogs.h"
#include "qzutil/exports.h"
#include "qzutil/win31_records.h"
#include "tests/dialogs/dialog_fixture.h"

#ifndef QZ_TEST_DESKTOP_MODULE
#define QZ_TEST_DESKTOP_MODULE ""
#endif
#ifndef QZ_TEST_TOOL
#define QZ_TEST_TOOL ""
#endif

namespace qz::testing {
namespace {

using commdlg::Answer;
namespace fs = std::filesystem;

bool on_path(const char* program) {
    const std::string command = std::string("command -v ") + program + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A virtual display for the whole run, started on first need.
class VirtualDisplay {
public:
    static VirtualDisplay& get() {
        static VirtualDisplay display;
        return display;
    }
    // Empty when the display is up, else why not.
    const std::string& unavailable() const { return why_; }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    VirtualDisplay() {
        if (*QZ_TEST_DESKTOP_MODULE == 0) {
            why_ = "the desktop dialog module was not built (no GTK 3 development files)";
            return;
        }
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert"})
            if (!on_path(tool)) {
                why_ = std::string(tool) + " is not installed (packages xvfb, xdotool, imagemagick)";
                return;
            }
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "no pipe for the display number";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (number.empty()) {
            why_ = "Xvfb did not start";
            return;
        }
        // The test sets the display it made; nothing of the caller's is
        // read. The toolkit keeps its settings in memory and its files
        // (recently used, caches) in a folder of the test's own.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            setenv(name, home_.path().c_str(), 1);
    }

    pid_t pid_ = -1;
    std::string why_;
    TempDir home_;
};

// The person at the desktop: a script of xdotool steps run while the
// dialog is open. It first waits for the dialog's window, takes a picture
// of the screen, then acts.
class Person {
public:
    Person(std::string window_title, std::string actions, fs::path picture)
        : picture_(std::move(picture)) {
        const std::string script = "id=$(timeout 20 xdotool search --sync --onlyvisible --name '^" + window_title +
                                   "$' | head -n 1) || exit 3; sleep 0.7; "
                                   "import -window root '" + picture_.string() + "' || exit 4; "
                                   "xdotool windowfocus --sync $id 2>/dev/null; " + actions;
        thread_ = std::thread([this, script] { status_ = std::system(script.c_str()); });
    }
    ~Person() { finish(); }
    int finish() {
        if (thread_.joinable()) thread_.join();
        return status_;
    }
    // How many colours the picture holds: a blank screen has one.
    int picture_colours() const {
        const std::string command = "convert '" + picture_.string() + "' -format %k info: 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        if (out == nullptr) return 0;
        int colours = 0;
        if (fscanf(out, "%d", &colours) != 1) colours = 0;
        pclose(out);
        return colours;
    }

private:
    fs::path picture_;
    std::thread thread_;
    int status_ = -1;
};

enum class Provider { scripted, desktop };

// One dialog as each person answers it.
struct Case {
    const char* name;
    const char* window;     // the desktop dialog's title
    Answer scripted;        // what the scripted user answers
    std::string keys;       // what the person at the desktop does
};

class BothPeopleTest : public DialogTest, public ::testing::WithParamInterface<Provider> {
protected:
    MachineConfig machine_config() const override {
        MachineConfig config = config_with_drive_c(dir_);
        config.dos.drives->map(3, dos::DriveConfig{d_dir_.path().string(), "", false, {}});
        if (GetParam() == Provider::desktop) {
            config.dialogs.provider = commdlg::DialogProvider::desktop;
            config.dialogs.desktop_module = QZ_TEST_DESKTOP_MODULE;
        }
        return config;
    }
    void SetUp() override {
        if (GetParam() == Provider::desktop) {
            const std::string& why = VirtualDisplay::get().unavailable();
            if (!why.empty()) GTEST_SKIP() << "desktop dialogs not tested: " << why;
        }
        fs::create_directories(dir_.path() / "DOCS");
        dir_.write_file("DOCS/report.txt", "report");
        dir_.write_file("DOCS/notes.doc", "notes");
        fs::create_directories(dir_.path() / "WINDOWS");
        dir_.write_file("WINDOWS/WIN.INI", "[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\n");
        DialogTest::SetUp();
        if (GetParam() == Provider::desktop) {
            ASSERT_TRUE(dialogs().has_own_person()) << dialogs().person_error();
        }
    }

    // Runs `call` while the case's person answers the dialog.
    template <class Call>
    auto with_person(const Case& c, Call call) {
        if (GetParam() == Provider::scripted) {
            answer(c.scripted);
            return call();
        }
        const fs::path pictures = fs::path(std::getenv("QZ_TEST_TMP") ? std::getenv("QZ_TEST_TMP") : dir_.path().c_str()) /
                                  "desktop-dialogs";
        fs::create_directories(pictures);
        const fs::path picture = pictures / (std::string(c.name) + ".png");
        setenv("QZ_PICTURE_DIR", pictures.c_str(), 1);
        fs::remove(picture);
        Person person(c.window, c.keys, picture);
        auto result = call();
        EXPECT_EQ(person.finish(), 0) << "the person could not act on the " << c.window << " dialog";
        EXPECT_GT(person.picture_colours(), 16) << "the picture of the dialog is blank: " << picture;
        std::printf("picture of the %s dialog: %s\n", c.window, picture.c_str());
        return result;
    }

    Record file_info(std::string_view dir, std::int32_t flags) {
        Record r = record(32);
        r.set16(0, form_).set32(2, 1).set32(6, str("").value).set32(10, str("").value);
        r.set32(14, str(dir).value).set32(18, str("").value).set16(22, 2).set32(24, flags);
        return r;
    }
    Record filters() {
        Record r = record(24);
        r.set32(0, str("Text files").value).set32(4, str("*.TXT").value);
        r.set32(8, str("All files").value).set32(12, str("*.*").value);
        return r;
    }

    TempDir dir_;
    TempDir d_dir_;  // drive D:
};

TEST_P(BothPeopleTest, OpenFileChosenByTypingItsName) {
    Answer a;
    a.file = "C:\\DOCS\\REPORT.TXT";
    a.filter_index = 1;
    const Case c{"open", "Open", a, "xdotool type --delay 40 'report.txt'; sleep 0.5; xdotool key Return"};
    const Record info = file_info("C:\\DOCS", 0);
    const Record list = filters();
    const std::string chosen = with_person(c, [&] { return take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())); });
    EXPECT_EQ(chosen, "C:\\DOCS\\REPORT.TXT");
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(info.i32(2), 1);     // the filter shown
    EXPECT_EQ(info.u16(28), 9);    // one-based offset of the name
    EXPECT_EQ(info.u16(30), 16);   // and of the extension
    EXPECT_EQ(windows().focus(), focus_);
}

TEST_P(BothPeopleTest, SaveFileGetsTheNewNameInTheDirectoryShown) {
    Answer a;
    a.file = "C:\\DOCS\\NEW.TXT";
    const Case c{"save", "Save As", a, "xdotool key ctrl+a; xdotool type --delay 40 'new.txt'; sleep 0.3; xdotool key Return"};
    const Record info = file_info("C:\\DOCS", 0);
    const Record list = filters();
    const std::string chosen = with_person(c, [&] { return take(qz::QZGETSAVEFILENAME(lib(), info.address(), list.address())); });
    EXPECT_EQ(chosen, "C:\\DOCS\\NEW.TXT");
    EXPECT_EQ(lib().error_code(), 0);
}

TEST_P(BothPeopleTest, ColourOfOnesOwnAndTheCustomColoursComeBack) {
    // Opened full (CC_FULLOPEN), on 0x123456 (CC_RGBINIT): the person types
    // a colour of their own, adds it to the custom colours and confirms.
    Answer a;
    a.color = 0x00FF8040;
    std::array<std::uint32_t, 16> custom{};
    custom[0] = 0x00FF8040;
    a.custom_colors = custom;
    const Case c{"colour", "Color", a,
                 "xdotool key ctrl+a; xdotool type --delay 40 '#4080FF'; xdotool key Return; sleep 0.3; "
                 "xdotool key alt+a; sleep 0.3; xdotool key alt+o"};
    Record colours = record(64);
    const std::int32_t chosen = with_person(c, [&] {
        return qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, colours.address(),
                                 static_cast<std::int16_t>(win31::choosecolor::CC_RGBINIT | win31::choosecolor::CC_FULLOPEN));
    });
    EXPECT_EQ(chosen, 0x00FF8040);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(colours.i32(0), 0x00FF8040);
    EXPECT_EQ(colours.i32(4), 0);
}

TEST_P(BothPeopleTest, CancelledFontDialogIsMinusOneAndLeavesTheFontAlone) {
    const Case c{"font-cancel", "Font", Answer::cancel(), "xdotool key Escape"};
    Record font = record(50);
    font.set_bytes(18, "Arial");
    const auto before = font.bytes();
    Record info = record(42);
    info.set16(0, form_).set32(10, 0x41);  // CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT
    const std::int16_t result = with_person(c, [&] { return qz::QZCHOOSEFONT(lib(), font.address(), info.address()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(lib().error_code(), 0);  // a cancel, not a failure
    EXPECT_EQ(font.bytes(), before);
}

TEST_P(BothPeopleTest, FontChosenFromTheMachinesFaces) {
    // The dialog opens on the caller's face; the person makes it bold.
    Answer a;
    a.face = "Arial";
    a.points = 10;
    a.bold = true;
    const Case c{"font", "Font", a, "xdotool key alt+b; sleep 0.2; xdotool key alt+o"};
    Record font = record(50);
    font.set_bytes(18, "Arial");
    font.set16(0, -13);
    Record info = record(42);
    info.set16(0, form_).set32(10, 0x41);
    const std::int16_t result = with_person(c, [&] { return qz::QZCHOOSEFONT(lib(), font.address(), info.address()); });
    EXPECT_EQ(result, 0);
    const auto bytes = font.bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + win31::logfont::kFaceName)), "Arial");
    EXPECT_EQ(font.i16(win31::logfont::kWeight), 700);
    EXPECT_EQ(info.u16(8), 100);  // the size in tenths of a point
}

TEST_P(BothPeopleTest, PrintDialogWritesCopiesAndOrientationIntoTheDeviceMode) {
    Answer a;
    a.copies = 3;
    a.orientation = win31::devmode::DMORIENT_LANDSCAPE;
    const Case c{"print", "Print", a,
                 "xdotool key alt+l; sleep 0.2; xdotool key alt+i; xdotool key ctrl+a; xdotool type 3; xdotool key Tab; "
                 "sleep 0.2; xdotool key alt+o"};
    Record info = record(22);
    info.set16(0, form_).set16(12, 1).set16(14, 9).set16(16, 1).set16(18, 9).set16(20, 1);
    const std::int16_t result = with_person(c, [&] { return qz::QZPRINTDLG(lib(), info.address()); });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(info.u16(20), 3);
    const mem::GlobalHandle mode = info.u16(2);
    ASSERT_NE(mode, 0);
    const FarPtr dm = machine().global_heap().lock(mode);
    EXPECT_EQ(memory().read_u16(dm.plus(win31::devmode::kCopies)), 3);
    EXPECT_EQ(memory().read_u16(dm.plus(win31::devmode::kOrientation)), win31::devmode::DMORIENT_LANDSCAPE);
    machine().global_heap().unlock(mode);
}

TEST_P(BothPeopleTest, PrintRangeChosenBothWays) {
    // Pages 3 to 5 without PD_PAGENUMS passed in, then All over PD_PAGENUMS.
    Answer pages;
    pages.from_page = 3;
    pages.to_page = 5;
    const Case c{"print-pages", "Print", pages,
                 "xdotool key alt+g; sleep 0.2; xdotool key alt+f; xdotool key ctrl+a; xdotool type 3; xdotool key Tab; "
                 "xdotool key alt+t; xdotool key ctrl+a; xdotool type 5; xdotool key Tab; sleep 0.2; xdotool key alt+o"};
    Record info = record(22);
    info.set16(0, form_).set16(12, 1).set16(14, 9).set16(16, 1).set16(18, 9).set16(20, 1);
    ASSERT_EQ(with_person(c, [&] { return qz::QZPRINTDLG(lib(), info.address()); }), 0);
    EXPECT_EQ(info.i32(8) & win31::printdlg::PD_PAGENUMS, win31::printdlg::PD_PAGENUMS);
    EXPECT_EQ(info.u16(12), 3);
    EXPECT_EQ(info.u16(14), 5);

    Answer all;
    all.range = Answer::Range::all;
    const Case c2{"print-all", "Print", all, "xdotool key alt+a; sleep 0.2; xdotool key alt+o"};
    ASSERT_EQ(with_person(c2, [&] { return qz::QZPRINTDLG(lib(), info.address()); }), 0);
    EXPECT_EQ(info.i32(8) & win31::printdlg::PD_PAGENUMS, 0);
}

// Pages From 5 To 3 are turned down with a message and the dialog stays
// open; the person then cancels, and the record keeps its range.
TEST_P(BothPeopleTest, BackwardsPageRangeIsTurnedDown) {
    Answer backwards;
    backwards.from_page = 5;
    backwards.to_page = 3;
    const Case c{"print-backwards", "Print", backwards,
                 "xdotool key alt+g; sleep 0.2; xdotool key alt+f; xdotool key ctrl+a; xdotool type 5; xdotool key Tab; "
                 "xdotool key alt+t; xdotool key ctrl+a; xdotool type 3; xdotool key Tab; sleep 0.2; xdotool key alt+o; "
                 "for i in $(seq 50); do p=; for w in $(xdotool search --onlyvisible --name '^Print$'); do "
                 "[ \"$w\" != \"$id\" ] && p=$w; done; [ -n \"$p\" ] && break; sleep 0.1; done; [ -n \"$p\" ] || exit 5; "
                 "sleep 0.5; import -window root \"$QZ_PICTURE_DIR/print-backwards-told.png\"; xdotool windowfocus --sync $p; "
                 "xdotool key Return; sleep 0.5; xdotool windowfocus --sync $id; xdotool key Escape"};
    Record info = record(22);
    info.set16(0, form_).set16(12, 1).set16(14, 9).set16(16, 1).set16(18, 9).set16(20, 1);
    EXPECT_EQ(with_person(c, [&] { return qz::QZPRINTDLG(lib(), info.address()); }), -1);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(info.u16(12), 1);
    EXPECT_EQ(info.u16(14), 9);
    EXPECT_EQ(info.i32(8) & win31::printdlg::PD_PAGENUMS, 0);
}

TEST_P(BothPeopleTest, HelpPressReachesTheCallerInEachDialog) {
    // Alt+H presses Help; the dialog stays open and is then cancelled.
    Answer help = Answer::cancel();
    help.help = true;
    const std::string keys = "xdotool key alt+h; sleep 0.4; xdotool key Escape";
    Record custom = record(64);
    with_person(Case{"help-colour", "Color", help, keys}, [&] {
        return qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0x08);
    });
    EXPECT_EQ(help_keys(form_), 1);
    Record font = record(50);
    font.set_bytes(18, "Arial");
    Record font_info = record(42);
    font_info.set16(0, form_).set32(10, 0x45);  // CF_SHOWHELP
    with_person(Case{"help-font", "Font", help, keys}, [&] { return qz::QZCHOOSEFONT(lib(), font.address(), font_info.address()); });
    EXPECT_EQ(help_keys(form_), 2);
    Record print = record(22);
    print.set16(0, form_).set32(8, 0x800).set16(20, 1);
    with_person(Case{"help-print", "Print", help, keys}, [&] { return qz::QZPRINTDLG(lib(), print.address()); });
    EXPECT_EQ(help_keys(form_), 3);
    const Record info = file_info("C:\\DOCS", 0x10);  // OFN_SHOWHELP
    const Record list = filters();
    with_person(Case{"help-open", "Open", help, keys}, [&] { return take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())); });
    EXPECT_EQ(help_keys(form_), 4);
}

TEST_P(BothPeopleTest, DosPathTypedInTheLocationBar) {
    Answer a;
    a.file = "C:\\README.TXT";
    const Case c{"location", "Open", a,
                 "xdotool key ctrl+l; sleep 0.3; xdotool key ctrl+a; xdotool type --delay 40 'C:\\README.TXT'; sleep 0.3; "
                 "xdotool key Return"};
    dir_.write_file("README.TXT", "read me");
    const Record info = file_info("C:\\DOCS", 0);
    const Record list = filters();
    const std::string chosen = with_person(c, [&] { return take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())); });
    EXPECT_EQ(chosen, "C:\\README.TXT");
}

// The places are the drives by their DOS names and the folder is a DOS
// path; the toolkit's own places (Home, Recent...) are not offered.
TEST_P(BothPeopleTest, DrivesAreTheFileDialogsPlaces) {
    if (GetParam() == Provider::scripted) GTEST_SKIP() << "the places are the desktop dialog's";
    const fs::path labels = dir_.path() / "labels.txt";
    setenv("QZUTIL_TEST_DIALOG_LABELS", labels.c_str(), 1);
    const Record info = file_info("C:\\DOCS", 0);
    const Record list = filters();
    const std::string chosen = with_person(Case{"places", "Open", Answer{}, "xdotool key Escape"},
                                           [&] { return take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())); });
    unsetenv("QZUTIL_TEST_DIALOG_LABELS");
    EXPECT_EQ(chosen, "");
    std::vector<std::string> shown;
    std::ifstream in(labels);
    for (std::string line; std::getline(in, line);) shown.push_back(line);
    const auto offered = [&](const char* text) { return std::find(shown.begin(), shown.end(), text) != shown.end(); };
    EXPECT_TRUE(offered("C:")) << "the drive is not among the places";
    EXPECT_TRUE(offered("D:")) << "the second drive is not among the places";
    EXPECT_TRUE(offered("C:\\DOCS")) << "the folder is not shown as a DOS path";
    for (const char* place : {"Home", "Recent", "Desktop", "Other Locations", "Trash"}) EXPECT_FALSE(offered(place)) << place;
}

// Another drive is a click on its place; the file chosen there comes back
// on that drive.
TEST_P(BothPeopleTest, FileChosenOnAnotherDriveThroughThePlaces) {
    d_dir_.write_file("data.txt", "data");
    Answer a;
    a.file = "D:\\DATA.TXT";
    // The places list holds C: then D:, one row each, at the window's left.
    const Case c{"other-drive", "Open", a,
                 "xdotool mousemove --window $id 30 46 click 1; sleep 0.6; "
                 "import -window root \"$QZ_PICTURE_DIR/other-drive-shown.png\"; "
                 "xdotool type --delay 40 'data.txt'; sleep 0.5; xdotool key Return"};
    const Record info = file_info("C:\\DOCS", 0x1000);  // OFN_FILEMUSTEXIST
    const Record list = filters();
    const std::string chosen = with_person(c, [&] { return take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())); });
    EXPECT_EQ(chosen, "D:\\DATA.TXT");
    EXPECT_EQ(lib().error_code(), 0);
}

// Existence is judged by DOS names: a name typed in another case than the
// host's still asks before replacing; "No" keeps the dialog open.
TEST_P(BothPeopleTest, OverwritePromptJudgesTheNameAsDosDoes) {
    if (GetParam() == Provider::scripted) GTEST_SKIP() << "the prompt is the desktop dialog's";
    const std::string answer_prompt =
        "xdotool key ctrl+a; xdotool type --delay 40 'REPORT.TXT'; sleep 0.3; xdotool key Return; "
        "for i in $(seq 50); do p=; for w in $(xdotool search --onlyvisible --name '^Save As$'); do "
        "[ \"$w\" != \"$id\" ] && p=$w; done; [ -n \"$p\" ] && break; sleep 0.1; done; [ -n \"$p\" ] || exit 5; "
        "sleep 0.5; import -window root \"$QZ_PICTURE_DIR/replace-prompt.png\"; xdotool windowfocus --sync $p; ";
    struct Row {
        const char* name;
        const char* keys;
        const char* chosen;
    };
    for (const Row& row : {Row{"replace-yes", "xdotool key alt+y", "C:\\DOCS\\REPORT.TXT"},
                           Row{"replace-no", "xdotool key alt+n; sleep 0.5; xdotool windowfocus --sync $id; xdotool key Escape", ""}}) {
        SCOPED_TRACE(row.name);
        const Record info = file_info("C:\\DOCS", 0x2);  // OFN_OVERWRITEPROMPT
        const Record list = filters();
        const std::string chosen = with_person(Case{row.name, "Save As", Answer{}, answer_prompt + row.keys},
                                               [&] { return take(qz::QZGETSAVEFILENAME(lib(), info.address(), list.address())); });
        EXPECT_EQ(chosen, row.chosen);
    }
}

// A new name in letters DOS cannot spell is refused with a message, and
// the dialog stays open.
TEST_P(BothPeopleTest, NewNameOutsideTheCodePageIsRefused) {
    if (GetParam() == Provider::scripted) GTEST_SKIP() << "the message is the desktop dialog's";
    const std::string keys =
        "xdotool key ctrl+a; xdotool type --delay 60 'caf\u00e9.txt'; sleep 0.3; xdotool key Return; "
        "for i in $(seq 50); do p=; for w in $(xdotool search --onlyvisible --name '^Save As$'); do "
        "[ \"$w\" != \"$id\" ] && p=$w; done; [ -n \"$p\" ] && break; sleep 0.1; done; [ -n \"$p\" ] || exit 5; "
        "sleep 0.5; import -window root \"$QZ_PICTURE_DIR/non-ascii-refused.png\"; xdotool windowfocus --sync $p; "
        "xdotool key Return; sleep 0.5; xdotool windowfocus --sync $id; xdotool key Escape";
    const Record info = file_info("C:\\DOCS", 0);
    const Record list = filters();
    const std::string chosen = with_person(Case{"non-ascii", "Save As", Answer{}, keys},
                                           [&] { return take(qz::QZGETSAVEFILENAME(lib(), info.address(), list.address())); });
    EXPECT_EQ(chosen, "");
    EXPECT_FALSE(fs::exists(dir_.path() / "DOCS" / "caf\u00e9.txt"));
}

// An existing file comes back by a name DOS programs can use: its name
// spelt in the code page when it can be, else its alias.
TEST_P(BothPeopleTest, ExistingNameComesBackInTheCodePageOrByItsAlias) {
    if (GetParam() == Provider::scripted) GTEST_SKIP() << "the host's names are the desktop dialog's";
    struct Row {
        const char* name;
        const char* host;
        const char* chosen;
    };
    for (const Row& row : {Row{"code-page-name", "caf\u00e9.txt", "C:\\DOCS\\CAF\xE9.TXT"},
                           Row{"alias-name", "\u5831\u544a.txt", "C:\\DOCS\\__~1.TXT"}}) {
        SCOPED_TRACE(row.name);
        dir_.write_file(std::string("DOCS/") + row.host, row.name);
        const std::string keys = std::string("xdotool type --delay 60 '") + row.host + "'; sleep 0.5; xdotool key Return";
        const Record info = file_info("C:\\DOCS", 0x1000);  // OFN_FILEMUSTEXIST
        const Record list = filters();
        const std::string chosen = with_person(Case{row.name, "Open", Answer{}, keys},
                                               [&] { return take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())); });
        EXPECT_EQ(chosen, row.chosen);
        EXPECT_TRUE(machine().dos().get_attributes(chosen).ok()) << "the name given names no file";
    }
}

TEST_P(BothPeopleTest, EnterInTheColourDialogPressesOk) {
    Answer a;
    a.color = 0x123456;
    const Case c{"colour-enter", "Color", a, "xdotool key Return"};
    Record colours = record(64);
    const std::int32_t chosen = with_person(c, [&] {
        return qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, colours.address(),
                                 static_cast<std::int16_t>(win31::choosecolor::CC_RGBINIT));
    });
    EXPECT_EQ(chosen, 0x123456);
    EXPECT_EQ(lib().error_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(People, BothPeopleTest, ::testing::Values(Provider::scripted, Provider::desktop),
                         [](const ::testing::TestParamInfo<Provider>& p) {
                             return p.param == Provider::scripted ? "Scripted" : "Desktop";
                         });

// A desktop asked for whose module cannot be loaded: every dialog fails
// loudly with CDERR_DIALOGFAILURE rather than passing for a cancel.
TEST(DesktopModule, MissingModuleAskedForFailsTheDialogs) {
    TempDir dir;
    MachineConfig config = config_with_drive_c(dir);
    config.dialogs.provider = commdlg::DialogProvider::desktop;
    config.dialogs.desktop_module = (dir.path() / "no-such-module.so").string();
    Environment env(config);
    auto& dialogs = dynamic_cast<commdlg::DialogLibrary&>(env.machine.commdlg());
    EXPECT_FALSE(dialogs.has_own_person());
    EXPECT_NE(dialogs.person_error().find("no-such-module.so"), std::string::npos);
    const auto cc = env.host.alloc_data(win31::choosecolor::kBytes);
    const auto custom = env.host.alloc_data(64);
    env.machine.memory().write_u32(cc, win31::choosecolor::kBytes);
    env.machine.memory().write_u32(cc.plus(win31::choosecolor::kCustomColors), custom.raw());
    EXPECT_FALSE(dialogs.choose_color(cc));
    EXPECT_EQ(dialogs.extended_error(), commdlg::CDERR_DIALOGFAILURE);

    // Asked for only if it is there, the scripted user stands in.
    config.dialogs.provider = commdlg::DialogProvider::desktop_if_available;
    Environment quiet(config);
    auto& scripted = dynamic_cast<commdlg::DialogLibrary&>(quiet.machine.commdlg());
    EXPECT_FALSE(scripted.has_own_person());
    EXPECT_TRUE(scripted.person_error().empty());
}

// The lines of a file that begin with `prefix` and hold each of `texts`.
std::size_t lines_with(const fs::path& file, std::string_view prefix, const std::vector<std::string>& texts) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return line.find(t) != std::string::npos; }))
            ++count;
    return count;
}

// The tool, whose desktop cannot come, says why on standard error once
// however many dialogs it is asked for, and in the dialogs trace at each
// one; the dialogs fail (-1), or the scripted user stands in (a cancel)
// when the desktop was not asked for by name.
TEST(DesktopModule, TheToolSaysWhyTheDesktopCannotCome) {
    if (*QZ_TEST_DESKTOP_MODULE == 0) GTEST_SKIP() << "the desktop dialog module was not built";
    TempDir dir;
    fs::create_directories(dir.path() / "c");
    fs::create_directories(dir.path() / "home");
    dir.write_file("broken.so", "not a library\n");
    const std::string broken = (dir.path() / "broken.so").string();
    const std::string missing = (dir.path() / "missing.so").string();
    struct Row {
        const char* name;
        std::string settings;  // beyond the hermetic ones
        const char* ecode;
        std::vector<std::string> told;  // on standard error, once
        std::size_t traced;         // "dialog problem:" lines in the trace
    } rows[] = {
        {"broken module asked for", "QZUTIL_DIALOGS=desktop QZUTIL_DIALOG_MODULE='" + broken + "' DISPLAY=:99", "-1",
         {"the dialogs cannot be shown: the desktop dialog module cannot be loaded (" + broken, "set QZUTIL_DIALOG_MODULE"}, 2},
        {"missing module asked for", "QZUTIL_DIALOGS=desktop QZUTIL_DIALOG_MODULE='" + missing + "' DISPLAY=:99", "-1",
         {"cannot be loaded (" + missing + ": ", "set QZUTIL_DIALOG_MODULE"}, 2},
        {"broken module at a display", "QZUTIL_DIALOG_MODULE='" + broken + "' DISPLAY=:99", "-100",
         {"cannot be loaded (" + broken, "; the dialogs are answered by QZUTIL_DIALOG_ANSWERS instead"}, 1},
        {"no display", std::string("QZUTIL_DIALOGS=desktop QZUTIL_DIALOG_MODULE='") + QZ_TEST_DESKTOP_MODULE + "'", "-1",
         {"the dialogs cannot be shown: the desktop dialogs need a display, and none can be opened: set DISPLAY"}, 2},
    };
    const std::string call = "'QZCHOOSECOLOR(window(\"Form1\"), 0, i32[16*0], 0)'";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = dir.path() / "out", err = dir.path() / "err", trace = dir.path() / "trace";
        fs::remove(trace);
        const std::string command = "env -i PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 HOME='" + (dir.path() / "home").string() + "' QZUTIL_DRIVE_C='" +
                                    (dir.path() / "c").string() + "' QZUTIL_TRACE=dialogs QZUTIL_TRACE_FILE='" +
                                    trace.string() + "' " + row.settings + " '" + QZ_TEST_TOOL + "' call " + call + " " +
                                    call + " > '" + out.string() + "' 2> '" + err.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string result = std::string("QZCHOOSECOLOR = 0  ecode=") + row.ecode + "\n";
        EXPECT_EQ(dir.read_file("out"), result + result);
        EXPECT_EQ(lines_with(err, "qzutil: ", {}), 1u) << dir.read_file("err");
        EXPECT_EQ(lines_with(err, "qzutil: ", row.told), 1u) << dir.read_file("err");
        std::size_t traced = 0;
        for (const char* indent : {"dialog problem: ", "  dialog problem: "}) traced += lines_with(trace, indent, row.told);
        EXPECT_EQ(traced, row.traced) << dir.read_file("trace");
    }
}

// Who answers, as the tool and the C interface read it from their
// environment. The test sets every variable it reads and puts back what
// was there.
TEST(DesktopModule, TheEnvironmentChoosesWhoAnswers) {
    using commdlg::DialogProvider;
    const char* names[] = {"QZUTIL_DIALOGS", "QZUTIL_DIALOG_ANSWERS", "DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    struct Row {
        const char *dialogs, *answers, *display;
        DialogProvider expected;
    } rows[] = {
        {nullptr, nullptr, nullptr, DialogProvider::scripted},
        {nullptr, nullptr, ":1", DialogProvider::desktop_if_available},
        {nullptr, "ok color=1", ":1", DialogProvider::scripted},  // the user's own answers are used
        {"desktop", "ok color=1", nullptr, DialogProvider::desktop},
        {"scripted", nullptr, ":1", DialogProvider::scripted},
        {"bogus", nullptr, ":1", DialogProvider::desktop_if_available},
    };
    for (const Row& r : rows) {
        auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
        set("QZUTIL_DIALOGS", r.dialogs);
        set("QZUTIL_DIALOG_ANSWERS", r.answers);
        set("DISPLAY", r.display);
        unsetenv("WAYLAND_DISPLAY");
        const commdlg::DialogConfig config = commdlg::dialog_config_from_environment();
        EXPECT_EQ(config.provider, r.expected) << (r.dialogs ? r.dialogs : "-") << " " << (r.answers ? r.answers : "-")
                                               << " " << (r.display ? r.display : "-");
        EXPECT_EQ(config.answers, r.answers ? r.answers : "");
    }
    for (std::size_t i = 0; i < saved.size(); ++i)
        saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

}  // namespace
}  // namespace qz::testing
