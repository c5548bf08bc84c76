// The common dialog library of the emulated machine. There is no screen and
// no person here: what the person does in each dialog is a scripted answer,
// queued before the call (by a test, a program, or for the qzutil tool the
// environment variable QZUTIL_DIALOG_ANSWERS). Each dialog checks the record
// it is given as the Windows 3.1 library does, takes the next answer, and
// writes the results into the record in the address space. With no answer
// queued a dialog is cancelled, as when the person closes it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/kernel.h"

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

// What the person does in one dialog.
struct Answer {
    enum class Action { confirm, cancel };
    Action action = Action::confirm;
    bool help = false;  // presses the Help button first (when the dialog has one)
    // File dialogs: the name typed (a name without a directory is in the
    // initial directory), the file type chosen, the read-only box.
    std::string file;
    std::optional<std::uint32_t> filter_index;
    bool read_only = false;
    // Colour dialog, and the font dialog's text colour.
    std::optional<std::uint32_t> color;
    // Font dialog: face, size in points, style.
    std::string face;
    std::uint16_t points = 0;
    bool bold = false, italic = false, underline = false, strike_out = false;
    // Print dialog: the printer (its device name; empty: the one shown
    // first), the copies and the page range.
    std::string printer;
    std::optional<std::uint16_t> copies;
    std::optional<std::uint16_t> from_page, to_page;
    // Event code the caller's program runs while the dialog is open.
    std::function<void()> while_open;

    static Answer cancel() {
        Answer a;
        a.action = Action::cancel;
        return a;
    }
};

// Parses answers written as text, separated by ';': each is "ok" or
// "cancel", optionally "help" first, then key=value words: file=, filter=,
// readonly, color= (decimal or &H hex), face= (quote it with "..." when it
// has blanks), points=, bold, italic, underline, strikeout, printer=,
// copies=, from=, to=. Nullopt for text it cannot read.
std::optional<std::vector<Answer>> parse_answers(std::string_view text);

// A printer known to the machine: the [windows] device= line's three parts.
struct Printer {
    std::string device, driver, port;
};

class DialogLibrary final : public CommonDialogs {
public:
    explicit DialogLibrary(Machine& machine);

    bool choose_font(FarPtr choosefont) override;
    bool print_dialog(FarPtr printdlg) override;
    bool get_open_file_name(FarPtr openfilename) override;
    bool get_save_file_name(FarPtr openfilename) override;
    bool choose_color(FarPtr choosecolor) override;
    std::uint32_t extended_error() override { return error_; }

    void queue(Answer answer) { answers_.push_back(std::move(answer)); }
    std::size_t queued() const { return answers_.size(); }
    void clear_answers() { answers_.clear(); }
    // Dialogs shown so far (each answer taken is one), and help presses.
    unsigned shown() const { return shown_; }

    // The printers the print dialog lists (their drivers are modules of
    // the machine, install_printer_driver).
    void add_printer(Printer printer) { printers_.push_back(std::move(printer)); }
    const std::vector<Printer>& printers() const { return printers_; }

private:
    bool file_dialog(FarPtr ofn, bool save);
    // Shows the dialog: takes the next answer, runs its event code and its
    // Help press. Nullopt when the person cancels (or nobody answers).
    std::optional<Answer> show(FarPtr record, std::uint16_t owner, bool has_help);
    bool fail(std::uint32_t error) {
        error_ = error;
        return false;
    }
    std::optional<Printer> default_printer();
    std::optional<Printer> printer_named(std::string_view device);

    Machine& machine_;
    std::deque<Answer> answers_;
    std::vector<Printer> printers_;
    std::uint32_t error_ = 0;
    unsigned shown_ = 0;
    std::uint16_t next_dc_ = 0x0700;
};

// A printer driver module of the machine ("NAME.DRV"): its ExtDeviceMode
// entry, unless `with_ext_device_mode` is false (an old driver without one).
kernel::Instance install_printer_driver(Machine& machine, std::string_view driver, bool with_ext_device_mode = true);

// Installs the library on a machine, with the module "COMMDLG" (its nine
// entries) and the drivers of its printers; the answers given (in the form
// of parse_answers; nothing when they do not parse) are queued.
void install_common_dialogs(Machine& machine, std::string_view answers = {});

// DEVMODE (Windows 3.1 layout) and DEVNAMES offsets.
namespace devmode {
inline constexpr std::uint16_t kDeviceName = 0, kLayoutVersion = 32, kDriverVersion = 34, kSize = 36,
                               kDriverExtra = 38, kFields = 40, kOrientation = 44, kPaperSize = 46,
                               kCopies = 54, kBytes = 68;
inline constexpr std::uint16_t kDriverExtraBytes = 16;  // the emulated drivers' own settings
}  // namespace devmode
namespace devnames {
inline constexpr std::uint16_t kDriverOffset = 0, kDeviceOffset = 2, kOutputOffset = 4, kDefault = 6, kTexts = 8;
}

}  // namespace qz::commdlg
