// The common dialog exports over the machine's scripted dialog library.
#include <vector>

#include "dialogs/dialogs_state.h"
#include "dialogs/hook_window.h"
#include "platform/dos/forwarding_dos.h"
#include "platform/kernel/module.h"
#include "platform/kernel/procedure.h"
#include "platform/machine_config.h"
#include "qzutil/exports.h"
#include "qzutil/win31_records.h"
#include "tests/dialogs/dialog_fixture.h"

namespace qz::testing {
namespace {

using commdlg::Answer;

Answer file_answer(std::string file) {
    Answer a;
    a.file = std::move(file);
    return a;
}

class DialogsTest : public DialogTest {
protected:
    // FILEDLGINFO with the caller's form as owner.
    Record file_info(std::string_view name = {}, std::int16_t filter_count = 0, std::int32_t flags = 0) {
        Record r = record(32);
        r.set16(0, form_).set32(2, 1).set32(6, str(name).value).set32(10, str("Open").value);
        r.set32(14, str("C:\\DIR").value).set32(18, str("TXT").value).set16(22, filter_count).set32(24, flags);
        return r;
    }
    Record filters(std::vector<std::pair<std::string, std::string>> pairs) {
        Record r = record(static_cast<std::uint16_t>(pairs.size() * 8 + 8));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            r.set32(static_cast<std::uint16_t>(i * 8), str(pairs[i].first).value);
            r.set32(static_cast<std::uint16_t>(i * 8 + 4), str(pairs[i].second).value);
        }
        return r;
    }
    Record custom_colors() { return record(64); }
    Record logfont(std::string_view face = "Arial") {
        Record r = record(50);
        r.set_bytes(18, face);
        return r;
    }
};

// --- loading the library ---

TEST_F(DialogsTest, LoadTwiceLoadsOnce) {
    EXPECT_EQ(qz::QZLOADCOMMDLG(lib()), 0);
    EXPECT_EQ(qz::QZLOADCOMMDLG(lib()), 0);
    const kernel::Instance module = machine().kernel().find_module("COMMDLG");
    EXPECT_EQ(machine().kernel().library_uses(module), 1u);
    lib().exit();
    EXPECT_EQ(machine().kernel().library_uses(module), 0u);
}

TEST_F(DialogsTest, MissingLibraryOrEntryFailsWith100AndLoadLeavesTheCodeAlone) {
    // A machine whose library lacks one of the nine entries.
    Environment other;
    other.machine.install(std::unique_ptr<user::User>(std::make_unique<user::WindowManager>(&other.machine.memory())));
    kernel::Kernel& k = other.machine.kernel();
    const kernel::Instance module = k.find_module("COMMDLG");
    k.module(module)->name = "OLDDLG";  // gone under its name: the file is looked for on disk
    k.module(module)->file_name = "C:\\NONE\\OLD.DLL";
    other.lib.set_error_code(77);
    EXPECT_EQ(qz::QZLOADCOMMDLG(other.lib), -1);
    EXPECT_EQ(other.lib.error_code(), 77);
    EXPECT_EQ(qz::QZCHOOSECOLOR(other.lib, 0, 0, FarPtr{}, 0), 0);
    EXPECT_EQ(other.lib.error_code(), dialogs::kNotLoaded);

    // An entry missing: loaded, then released again.
    Environment third;
    third.machine.install(std::unique_ptr<user::User>(std::make_unique<user::WindowManager>(&third.machine.memory())));
    kernel::Kernel& k3 = third.machine.kernel();
    const kernel::Instance lib3 = k3.add_system_library({"COMMDLG2", "C:\\WINDOWS\\SYSTEM\\COMMDLG.DLL", {}});
    k3.module(k3.find_module("COMMDLG"))->file_name = "C:\\WINDOWS\\SYSTEM\\OLD.DLL";
    for (std::string_view name : dialogs::kEntryNames)
        if (name != "ReplaceText") k3.add_procedure(lib3, name, [](std::span<const std::uint32_t>) { return 1u; });
    EXPECT_EQ(qz::QZLOADCOMMDLG(third.lib), -1);
    EXPECT_EQ(k3.library_uses(lib3), 0u);
}

// --- colour ---

TEST_F(DialogsTest, ColourChosenComesBackWithCodeZero) {
    Answer a;
    a.color = 0x00FF8040;
    answer(a);
    lib().set_error_code(5);
    const Record custom = custom_colors();
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, custom.address(), 1), 0x00FF8040);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(windows().focus(), focus_);  // the focus is back where it was
    EXPECT_EQ(dialogs::hook_state(lib()).window, 0);
}

TEST_F(DialogsTest, BlackIsZeroWithCodeZeroAndCancelIsZeroWith100) {
    Answer black;
    black.color = 0;
    answer(black);
    const Record custom = custom_colors();
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, custom.address(), 0), 0);
    EXPECT_EQ(lib().error_code(), 0);
    answer(Answer::cancel());
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, custom.address(), 0), 0);
    EXPECT_EQ(lib().error_code(), dialogs::kNotLoaded);
    // No answer queued: the person closed it.
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, custom.address(), 0), 0);
    EXPECT_EQ(lib().error_code(), dialogs::kNotLoaded);
}

// An OK without picking a colour keeps the initial selection: the given
// colour with CC_RGBINIT, else black.
TEST_F(DialogsTest, ConfirmedWithoutAChoiceGivesTheInitialSelection) {
    const Record custom = custom_colors();
    answer(Answer{});
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, custom.address(), 0x1), 0x123456);
    answer(Answer{});
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0x123456, custom.address(), 0), 0);
    EXPECT_EQ(lib().error_code(), 0) << "black, not a cancel";
}

TEST_F(DialogsTest, DialogFailureGivesTheExtendedError) {
    // CC_ENABLEHOOK without a hook procedure: CDERR_NOHOOK.
    answer(Answer{});
    const Record custom = custom_colors();
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0x10), 0);
    EXPECT_EQ(lib().error_code(), static_cast<std::int16_t>(commdlg::CDERR_NOHOOK));
    EXPECT_EQ(dialogs().queued(), 1u);  // never shown
}

TEST_F(DialogsTest, SecondColourDialogFromEventCodeIsBusyAndOtherFamiliesMayOpen) {
    const Record custom = custom_colors();
    std::int32_t inner = -1;
    std::int16_t inner_code = 0;
    std::string inner_file;
    Answer outer;
    outer.color = 0xFF;
    outer.while_open = [&] {
        inner = qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0);
        inner_code = lib().error_code();
        answer(file_answer("C:\\A\\B.TXT"));
        const Record info = file_info();
        inner_file = take(qz::QZGETOPENFILENAME(lib(), info.address(), FarPtr{}));
        // The outer dialog keeps its hook window.
        EXPECT_NE(dialogs::hook_state(lib()).window, 0);
    };
    answer(outer);
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0), 0xFF);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(inner_code, dialogs::kBusy);
    EXPECT_EQ(inner_file, "C:\\A\\B.TXT");
    EXPECT_FALSE(dialogs::state(lib()).color_busy);
}

TEST_F(DialogsTest, HelpPressPostsOneHelpKeyToTheOwner) {
    Answer a;
    a.help = true;
    a.color = 1;
    answer(a);
    const Record custom = custom_colors();
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0x08), 1);
    EXPECT_EQ(help_keys(form_), 1);
    // Without CC_SHOWHELP there is no Help button to press.
    answer(a);
    qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0);
    EXPECT_EQ(help_keys(form_), 1);
}

// The help forwarding is set up afresh for every dialog: one that came
// before, of either family, leaves a later Help press still reaching the
// caller as the Help key.
TEST_F(DialogsTest, HelpPressAfterEarlierDialogsStillReachesTheCallerAsTheHelpKey) {
    const Record custom = custom_colors();
    Answer colour_help;
    colour_help.help = true;
    colour_help.color = 1;
    answer(colour_help);
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0x08), 1);
    ASSERT_EQ(help_keys(form_), 1);

    answer(file_answer("C:\\DIR\\NAME.TXT"));
    const Record info = file_info("START.TXT");
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), FarPtr{})), "C:\\DIR\\NAME.TXT");
    EXPECT_EQ(help_keys(form_), 1);

    answer(colour_help);
    EXPECT_EQ(qz::QZCHOOSECOLOR(lib(), static_cast<std::int16_t>(form_), 0, custom.address(), 0x08), 1);
    EXPECT_EQ(help_keys(form_), 2) << "the third dialog's Help press";

    Answer file_help = file_answer("C:\\DIR\\NAME.TXT");
    file_help.help = true;
    answer(file_help);
    const Record help_info = file_info("START.TXT", 0, static_cast<std::int32_t>(win31::openfilename::OFN_SHOWHELP));
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), help_info.address(), FarPtr{})), "C:\\DIR\\NAME.TXT");
    EXPECT_EQ(help_keys(form_), 3) << "a file dialog's Help press after a colour dialog";
}

// --- files ---

TEST_F(DialogsTest, OpenGivesThePathAndOneBasedOffsets) {
    Answer a = file_answer("C:\\DIR\\NAME.TXT");
    a.filter_index = 2;
    answer(a);
    const Record info = file_info("START.TXT", 2);
    const Record list = filters({{"Text", "*.TXT"}, {"All", "*.*"}});
    lib().set_error_code(9);
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())), "C:\\DIR\\NAME.TXT");
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(info.u16(28), 8);
    EXPECT_EQ(info.u16(30), 13);
    EXPECT_EQ(info.i32(2), 2);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    EXPECT_EQ(windows().focus(), focus_);
}

// The chosen file's extension is compared with the default one ignoring
// case; the flag is the dialog's answer, whatever the caller passed in.
TEST_F(DialogsTest, ExtensionDifferentIsSetOnlyForAnotherExtensionWhateverItsCase) {
    const struct {
        const char* default_ext;
        const char* chosen;
        bool different;
    } cases[] = {
        {"txt", "C:\\DIR\\NAME.TXT", false},
        {"TXT", "C:\\DIR\\name.txt", false},
        {"Txt", "C:\\DIR\\NAME.tXT", false},
        {"txt", "C:\\DIR\\NAME.DOC", true},
        {"txt", "C:\\DIR\\NAME.TX", true},
    };
    for (const auto& c : cases) {
        for (const std::int32_t passed : {0, static_cast<std::int32_t>(win31::openfilename::OFN_EXTENSIONDIFFERENT)}) {
            SCOPED_TRACE(std::string(c.default_ext) + " " + c.chosen + " passed " + std::to_string(passed));
            answer(file_answer(c.chosen));
            Record info = file_info("START.TXT", 0, passed);
            info.set32(18, str(c.default_ext).value);
            EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), FarPtr{})), c.chosen);
            EXPECT_EQ((info.i32(24) & win31::openfilename::OFN_EXTENSIONDIFFERENT) != 0, c.different);
        }
    }
}

TEST_F(DialogsTest, FilterListIsBuiltAsTheDialogSeesIt) {
    std::string seen;
    Answer a = file_answer("X.TXT");
    a.while_open = [&] {
        const FarPtr ofn{dialogs::state(lib()).data, dialogs::segment::kOpenFileName};
        const FarPtr list = FarPtr::from_raw(memory().read_u32(ofn.plus(8)));
        const auto bytes = memory().span(list, 40);
        seen.assign(bytes.begin(), bytes.end());
        EXPECT_EQ(memory().read_u32(ofn), 72u);
        EXPECT_EQ(memory().read_u32(ofn.plus(28)), 256u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory().c_string(FarPtr::from_raw(memory().read_u32(ofn.plus(40)))).data()), 6), "C:\\DIR");
    };
    answer(a);
    const Record info = file_info({}, 3);
    const Record list = filters({{"", "*.SKIP"}, {"Text", "*.TXT"}, {"All", "*.*"}});
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())), "C:\\DIR\\X.TXT");
    EXPECT_EQ(seen.substr(0, 22), std::string("Text\0*.TXT\0All\0*.*\0\0", 21) + '\0');
}

TEST_F(DialogsTest, FilterFailuresAndEmptyList) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::int16_t count;
        std::int16_t code;
        bool shown;
    };
    const std::vector<Case> cases{
        {{}, 0, 0, true},
        {{{"Text", ""}}, 1, dialogs::kEmptyPattern, false},
        {{{"", ""}, {"All", "*.*"}}, 2, 0, true},
        {{{"All", "*.*"}, {"Bad", ""}}, 2, dialogs::kEmptyPattern, false},
    };
    for (const Case& c : cases) {
        dialogs().clear_answers();
        answer(file_answer("C:\\F.TXT"));
        const unsigned before = dialogs().shown();
        const Record info = file_info({}, c.count);
        const Record list = filters(c.pairs);
        const std::string got = take(qz::QZGETSAVEFILENAME(lib(), info.address(), list.address()));
        EXPECT_EQ(lib().error_code(), c.code);
        EXPECT_EQ(dialogs().shown() - before, c.shown ? 1u : 0u);
        EXPECT_EQ(got, c.shown ? "C:\\F.TXT" : "");
        EXPECT_EQ(lib().blocks_in_use(), 0u);
        EXPECT_FALSE(dialogs::state(lib()).file_busy);
    }
}

// The work block leaves 20,800 bytes for the list, its closing empty text
// included: a pair that ends on the block's last byte but one still fits.
TEST_F(DialogsTest, FilterListUpToTheLastByteOfTheWorkBlock) {
    constexpr std::size_t kRoom = 1316 * 16 - 256;  // bytes from the list's start
    struct Case {
        std::size_t pattern_length;  // with a description of 20,000
        bool kept;
    };
    for (const Case c : {Case{kRoom - 20000 - 3, true}, Case{kRoom - 20000 - 2, false}}) {
        std::string seen;
        Answer a = file_answer("C:\\F.TXT");
        a.while_open = [&] {
            const FarPtr ofn{dialogs::state(lib()).data, dialogs::segment::kOpenFileName};
            const auto text = memory().c_string(FarPtr::from_raw(memory().read_u32(ofn.plus(8))));
            seen.assign(text.begin(), text.end());
        };
        answer(a);
        const Record info = file_info({}, 1);
        const Record list = filters({{std::string(20000, 'D'), "*." + std::string(c.pattern_length - 2, 'P')}});
        EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), list.address())), "C:\\F.TXT");
        EXPECT_EQ(lib().error_code(), 0);
        EXPECT_TRUE(host().faults().empty());
        EXPECT_EQ(seen.size(), c.kept ? 20000u : 0u);
        host().clear_faults();
    }
}

// A Filters array of more than 64 KB: the pair after the one at the end of
// the first segment is the first of the next.
TEST_F(DialogsTest, FilterPairsRunOnAcrossTheSegmentsOfAHugeArray) {
    const FarPtr block = host().alloc_huge(0x10000 + 8);
    const FarPtr pairs = huge_add(block, 0xFFF8);
    memory().write_u32(pairs, str("Text").value);
    memory().write_u32(pairs.plus(4), str("*.TXT").value);
    memory().write_u32(huge_add(pairs, 8), str("All").value);
    memory().write_u32(huge_add(pairs, 12), str("*.*").value);
    std::string seen;
    Answer a = file_answer("C:\\F.TXT");
    a.while_open = [&] {
        const FarPtr ofn{dialogs::state(lib()).data, dialogs::segment::kOpenFileName};
        const auto bytes = memory().span(FarPtr::from_raw(memory().read_u32(ofn.plus(8))), 20);
        seen.assign(bytes.begin(), bytes.end());
    };
    answer(a);
    const Record info = file_info({}, 2);
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), pairs)), "C:\\F.TXT");
    EXPECT_EQ(seen, std::string("Text\0*.TXT\0All\0*.*\0\0", 20));
}

TEST_F(DialogsTest, CancelledFileDialogIsEmptyWithCodeZeroAndRecordUntouched) {
    answer(Answer::cancel());
    const Record info = file_info("A.TXT");
    const auto before = info.bytes();
    lib().set_error_code(3);
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), FarPtr{})), "");
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(info.bytes(), before);
}

TEST_F(DialogsTest, NoWorkBlockGivesMinusOne) {
    for (std::size_t i = 0; i < Library::kBlockSlots; ++i) ASSERT_TRUE(lib().alloc_block(1));
    const Record info = file_info();
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), info.address(), FarPtr{})), "");
    EXPECT_EQ(lib().error_code(), dialogs::kNoWorkBlock);
    EXPECT_FALSE(dialogs::state(lib()).file_busy);
}

TEST_F(DialogsTest, LongInitialNameIsCutToTheField) {
    answer(Answer{});  // OK on the name shown
    Record info = file_info(std::string(300, 'N'));
    info.set32(14, str("").value).set32(18, str("").value);  // no directory or extension added
    const std::string got = take(qz::QZGETOPENFILENAME(lib(), info.address(), FarPtr{}));
    EXPECT_EQ(got.size(), 255u);
}

// --- fonts ---

TEST_F(DialogsTest, ChooseFontWritesTheFontAndKeepsOwnerAndDc) {
    Answer a;
    a.face = "Times New Roman";
    a.points = 12;
    a.bold = true;
    a.color = 0xFF;
    answer(a);
    const Record font = logfont();
    Record info = record(42);
    info.set16(0, form_).set32(10, 0x101).set32(14, 0x0000FF00);  // CF_SCREENFONTS | CF_EFFECTS
    lib().set_error_code(6);
    EXPECT_EQ(qz::QZCHOOSEFONT(lib(), font.address(), info.address()), 0);
    EXPECT_EQ(lib().error_code(), 6);  // left alone on success
    EXPECT_EQ(info.u16(0), form_);
    EXPECT_EQ(info.u16(2), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(info.i32(4)), font.address().raw());
    EXPECT_EQ(info.u16(8), 120);
    EXPECT_EQ(info.i32(14), 0xFF);
    EXPECT_EQ(info.u16(36), 0x100 | 0x2000);  // bold, screen font
    EXPECT_EQ(font.i16(0), -16);
    EXPECT_EQ(font.i16(8), 700);
    const auto bytes = font.bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 18)), "Times New Roman");
    EXPECT_EQ(windows().focus(), focus_);
}

TEST_F(DialogsTest, CancelledOrFailedFontIsMinusOneAndTheRecordStillComesBack) {
    const Record font = logfont();
    Record info = record(42);
    info.set16(0, form_).set32(10, 1);
    answer(Answer::cancel());
    lib().set_error_code(8);
    EXPECT_EQ(qz::QZCHOOSEFONT(lib(), font.address(), info.address()), -1);
    EXPECT_EQ(lib().error_code(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(info.i32(4)), font.address().raw());
    info.set32(10, 0);  // no font kinds asked for
    EXPECT_EQ(qz::QZCHOOSEFONT(lib(), font.address(), info.address()), -1);
    EXPECT_EQ(lib().error_code(), static_cast<std::int16_t>(commdlg::CFERR_NOFONTS));
    EXPECT_FALSE(dialogs::state(lib()).font_busy);
}

TEST_F(DialogsTest, SetFontMakesTheFontAndHandsItToTheWindow) {
    Record font = logfont("Courier New");
    font.set16(0, -13);
    const std::int16_t made = qz::QZSETFONT(lib(), static_cast<std::int16_t>(focus_), 1, font.address());
    ASSERT_NE(made, 0);
    ASSERT_NE(fonts().font(static_cast<gdi::Font>(made)), nullptr);
    EXPECT_EQ(fonts().font(static_cast<gdi::Font>(made))->face(), "Courier New");
    EXPECT_EQ(fonts().font(static_cast<gdi::Font>(made))->height(), -13);
    EXPECT_EQ(windows().info(focus_)->font, static_cast<std::uint16_t>(made));
    EXPECT_TRUE(windows().info(focus_)->redrawn);
    fonts().set_capacity(fonts().font_count());
    EXPECT_EQ(qz::QZSETFONT(lib(), static_cast<std::int16_t>(focus_), 0, font.address()), 0);
    EXPECT_EQ(windows().info(focus_)->font, static_cast<std::uint16_t>(made));
}

TEST(DialogAnswers, ParseTheEnvironmentForm) {
    const auto parsed = commdlg::parse_answers("ok file=C:\\A.TXT; help cancel ; ok color=&HFF face=\"MS Sans Serif\" points=12 bold");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[0].file, "C:\\A.TXT");
    EXPECT_TRUE((*parsed)[1].help);
    EXPECT_EQ((*parsed)[1].action, Answer::Action::cancel);
    EXPECT_EQ((*parsed)[2].color, 0xFFu);
    EXPECT_EQ((*parsed)[2].face, "MS Sans Serif");
    EXPECT_TRUE((*parsed)[2].bold);
    EXPECT_FALSE(commdlg::parse_answers("ok nonsense=1"));
    EXPECT_FALSE(commdlg::parse_answers("file=X"));
}

// A person at a desktop sees this computer's folder of the dialog's
// directory and picks a file there, also with a layer over the machine's DOS.
class DesktopPerson final : public commdlg::DialogUser {
public:
    explicit DesktopPerson(std::string pick) : pick_(std::move(pick)) {}
    std::optional<Answer> answer(const commdlg::DialogView& view) override {
        shown_dir = view.initial_dir_host;
        Answer a;
        a.file = view.to_dos_path(pick_).path;
        return a;
    }
    std::string shown_dir;

private:
    std::string pick_;
};

class NativePathsTest : public DialogsTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }
    TempDir dir_;
};

TEST_F(NativePathsTest, FileDialogFindsThisComputersPathsThroughALayerOverTheDos) {
    std::filesystem::create_directory(dir_ / "Dir");
    dir_.write_file("Dir/Long Name.txt", "x");
    machine().wrap_dos<dos::ForwardingDos>();
    auto person = std::make_unique<DesktopPerson>((dir_ / "Dir" / "Long Name.txt").string());
    DesktopPerson& seen = *person;
    dialogs().set_person(std::move(person));
    EXPECT_EQ(take(qz::QZGETOPENFILENAME(lib(), file_info().address(), FarPtr{})), "C:\\DIR\\LONGNA~1.TXT");
    EXPECT_EQ(seen.shown_dir, (dir_ / "Dir").string());
}

}  // namespace
}  // namespace qz::testing
