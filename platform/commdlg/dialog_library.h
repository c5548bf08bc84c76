// The common dialog library of the emulated machine. Each dialog checks the
// record it is given as the Windows 3.1 library does, shows the person what
// the record says, takes what they did, and writes the results into the
// record in the address space. The person is the scripted user (answers
// queued before the call by a test, a program, or for the qzutil tool the
// environment variable QZUTIL_DIALOG_ANSWERS; with none queued a dialog is
// cancelled, as when the person closes it), or a person at a desktop
// through the desktop module (desktop_dialogs.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/desktop_dialogs.h"
#include "platform/commdlg/dialog_user.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "qzutil/win31_records.h"

namespace qz {
class Machine;
}

namespace qz::commdlg {

// CommDlgExtendedError values.
inline constexpr std::uint32_t CDERR_STRUCTSIZE = 0x0001;
inline constexpr std::uint32_t CDERR_INITIALIZATION = 0x0002;
inline constexpr std::uint32_t CDERR_NOTEMPLATE = 0x0003;
inline constexpr std::uint32_t CDERR_NOHINSTANCE = 0x0004;
inline constexpr std::uint32_t CDERR_NOHOOK = 0x000B;
inline constexpr std::uint32_t CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr std::uint32_t PDERR_LOADDRVFAILURE = 0x1004;
inline constexpr std::uint32_t PDERR_GETDEVMODEFAIL = 0x1005;
inline constexpr std::uint32_t PDERR_NODEVICES = 0x1007;
inline constexpr std::uint32_t PDERR_NODEFAULTPRN = 0x1008;
inline constexpr std::uint32_t PDERR_RETDEFFAILURE = 0x1003;
inline constexpr std::uint32_t PDERR_PRINTERNOTFOUND = 0x100B;
inline constexpr std::uint32_t CFERR_NOFONTS = 0x2001;
inline constexpr std::uint32_t CFERR_MAXLESSTHANMIN = 0x2002;
inline constexpr std::uint32_t FNERR_INVALIDFILENAME = 0x3002;
inline constexpr std::uint32_t FNERR_BUFFERTOOSMALL = 0x3003;

// The library's entry names, in the order of its export table.
inline constexpr std::string_view kModuleName = "COMMDLG";
inline constexpr std::string_view kHelpMessage = "commdlg_help";

// Parses answers written as text, separated by ';': each is "ok" or
// "cancel", optionally "help" first, then key=value words: file=, filter=,
// readonly, color= (decimal or &H hex), face= (quote it with "..." when it
// has blanks), points=, bold, italic, underline, strikeout, printer=,
// copies=, from=, to= (From and To choose the pages), all, selection,
// portrait, landscape. Nullopt for text it cannot read.
std::optional<std::vector<Answer>> parse_answers(std::string_view text);

struct RecordRules;
struct PrintChoice;

class DialogLibrary final : public CommonDialogs, public DialogSetup {
public:
    explicit DialogLibrary(Machine& machine);

    bool choose_font(FarPtr choosefont) override;
    bool print_dialog(FarPtr printdlg) override;
    bool get_open_file_name(FarPtr openfilename) override;
    bool get_save_file_name(FarPtr openfilename) override;
    bool choose_color(FarPtr choosecolor) override;
    std::uint32_t extended_error() override { return error_; }
    DialogSetup* setup() override { return this; }

    // The scripted user's answers.
    void queue(Answer answer) override { scripted_.queue(std::move(answer)); }
    std::size_t queued() const override { return scripted_.queued(); }
    void clear_answers() override { scripted_.clear(); }
    // Puts a person of the program's choice (the desktop's, say) in place of
    // the scripted user; null puts the scripted user back.
    void set_person(std::unique_ptr<DialogUser> person) {
        person_ = std::move(person);
        person_error_.clear();
    }
    // A person who was asked for and could not come: every dialog then
    // fails with CDERR_DIALOGFAILURE, and this says why.
    void set_person_missing(std::string why) {
        person_.reset();
        person_error_ = std::move(why);
    }
    bool has_own_person() const { return person_ != nullptr; }
    const std::string& person_error() const { return person_error_; }
    // Dialogs shown so far (each answer taken is one), and help presses.
    unsigned shown() const { return shown_; }
    // What keeps the dialogs from working as asked (the desktop module
    // missing, no default printer), in words for the person; empty when
    // nothing does. Each problem goes to the dialogs trace, and on
    // standard error once per process when the configuration says so.
    const std::string& problem() const override { return problem_; }
    void report_problem(std::string problem);
    // An answer the dialog turns down, as it turns down the person's: said
    // in the dialogs trace, and the dialog stays open for the next answer.
    void report_refusal(const std::string& why);
    void set_problems_on_standard_error(bool on) { problems_on_stderr_ = on; }

    // The printers the print dialog lists (their drivers are modules of
    // the machine, install_printer_driver).
    void add_printer(Printer printer) { printers_.push_back(std::move(printer)); }
    void set_printers(std::vector<Printer> printers) override { printers_ = std::move(printers); }
    const std::vector<Printer>& printers() const override { return printers_; }
    // A print dialog that confirms without a device-names block (as some
    // printer set-ups do): the record's block handle is 0.
    void set_gives_device_names(bool gives) override { gives_device_names_ = gives; }
    bool gives_device_names() const override { return gives_device_names_; }

private:
    // The checks each dialog makes of its record first (its size, the
    // hooks and templates its flags ask for): false, and the extended
    // error set, when one fails.
    bool enter(FarPtr record, const RecordRules& rules);
    bool file_dialog(FarPtr ofn, bool save);
    // The print dialog's steps (print_dialog.cpp), each false with the
    // extended error set when it fails.
    bool shown_printer(mem::GlobalHandle dev_names_in, Printer& shown);
    bool ask_print(FarPtr pd, std::uint32_t flags, PrintChoice& choice);
    bool make_printer_blocks(const PrintChoice& choice, mem::GlobalHandle& dev_mode, mem::GlobalHandle& dev_names);
    // Shows the dialog: takes the person's answer, runs its event code and
    // its Help press. Nullopt when the person cancels (or nobody answers),
    // and with the extended error set when the dialog cannot be shown.
    std::optional<Answer> show(FarPtr record, std::uint16_t owner, const DialogView& view);
    bool fail(std::uint32_t error) {
        error_ = error;
        return false;
    }
    std::optional<Printer> default_printer();
    // The default printer, made the machine's first printer on first use
    // when the profile names none; nullopt (and the problem reported) when
    // there is none.
    std::optional<Printer> default_printer_on_first_use();
    // The file dialog's ways between the drives and this computer.
    void add_drive_places(DialogView& view);
    // The Help button's press, as the person's own while the dialog is open.
    void press_help(FarPtr record, std::uint16_t owner, user::Window dialog, bool has_help);
    std::optional<Printer> printer_named(std::string_view device);

    Machine& machine_;
    ScriptedUser scripted_;
    std::unique_ptr<DialogUser> person_;
    std::string person_error_;
    std::string problem_;
    bool problems_on_stderr_ = false;
    std::vector<Printer> printers_;
    bool gives_device_names_ = true;
    std::uint32_t error_ = 0;
    unsigned shown_ = 0;
    std::uint16_t next_dc_ = 0x0700;
};

// The print dialog's Flags after the person's choice of range: PD_PAGENUMS
// for From to To (chosen, or a From or To given), PD_SELECTION for the
// selection, neither for all pages; a choice the flags leave out of the
// dialog (PD_NOPAGENUMS, PD_NOSELECTION) cannot be made.
std::uint32_t print_range_flags(std::uint32_t flags, const Answer& answer);

// Why the print dialog turns down the pages From to To on OK: From after
// To, or a page outside nMinPage to nMaxPage (no limits when nMaxPage is
// 0); empty when it takes them.
std::string page_range_refusal(std::uint16_t from, std::uint16_t to, std::uint16_t min_page, std::uint16_t max_page);

// The desktop module asked for only when there, and there but failing:
// the scripted user stands in, and the person is told why.
void report_desktop_stand_in(DialogLibrary& dialogs, const DialogConfig& config, const std::string& why);

// A printer driver module of the machine ("NAME.DRV"): its ExtDeviceMode
// entry, unless `with_ext_device_mode` is false (an old driver without one).
kernel::Instance install_printer_driver(Machine& machine, std::string_view driver, bool with_ext_device_mode = true);

// Installs the library on a machine, with the module "COMMDLG" (its nine
// entries) and the drivers of its printers, the person the configuration
// asks for, and its scripted answers queued.
void install_common_dialogs(Machine& machine, const DialogConfig& config = {});

// The bytes each emulated printer driver keeps of its own after a DEVMODE.
inline constexpr std::uint16_t kDriverExtraBytes = 16;

}  // namespace qz::commdlg
