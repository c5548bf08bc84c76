// The person in front of the common dialogs. The dialog library checks each
// record, tells the person what the dialog shows (a DialogView) and takes
// back what they did (an Answer), then writes the results into the record.
// Two kinds of person answer: a scripted user, whose answers a test or a
// program queued beforehand, and a person at a desktop, through real
// dialogs of a desktop toolkit loaded at run time (desktop_dialogs.h).
//
// This header is the whole contract between the library and a desktop
// module: plain values and one interface, no machine internals.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz::commdlg {

// What the person does in one dialog.
struct Answer {
    enum class Action { confirm, cancel };
    Action action = Action::confirm;
    bool help = false;  // presses the Help button first (when the dialog has one)
    // File dialogs: the DOS path typed or chosen (a name without a
    // directory is in the initial directory), the file type chosen (1 is
    // the first), the read-only box.
    std::string file;
    std::optional<std::uint32_t> filter_index;
    bool read_only = false;
    // Colour dialog, and the font dialog's text colour (0x00BBGGRR).
    std::optional<std::uint32_t> color;
    // Colour dialog: the 16 custom colours as the person left them.
    std::optional<std::array<std::uint32_t, 16>> custom_colors;
    // Font dialog: face, size in points, style.
    std::string face;
    std::uint16_t points = 0;
    bool bold = false, italic = false, underline = false, strike_out = false;
    // Print dialog: the printer (its device name; empty: the one shown
    // first), the copies, the page range and the orientation (1 portrait,
    // 2 landscape).
    std::string printer;
    std::optional<std::uint16_t> copies;
    std::optional<std::uint16_t> from_page, to_page;
    std::optional<std::uint16_t> orientation;
    // The print range chosen; none: as the dialog opened (From and To
    // given choose the pages).
    enum class Range { all, selection, pages };
    std::optional<Range> range;
    // Event code the caller's program runs while the dialog is open.
    std::function<void()> while_open;

    static Answer cancel() {
        Answer a;
        a.action = Action::cancel;
        return a;
    }
};

// A printer known to the machine: the [windows] device= line's three parts.
struct Printer {
    std::string device, driver, port;
};

// What a dialog shows when it opens, taken from its record.
struct DialogView {
    enum class Kind { color, open_file, save_file, font, print, print_setup };
    Kind kind = Kind::color;
    std::string title;  // the caller's title; empty: the dialog's own
    bool has_help = false;
    // A press of the Help button while the dialog stays open: the library
    // tells the caller's window.
    std::function<void()> press_help;

    // Colour dialog: the colour it opens on and the custom colours.
    std::uint32_t color = 0;
    std::array<std::uint32_t, 16> custom_colors{};
    bool full_open = false;  // opens with the editor of custom colours shown

    // File dialogs. Filters are the record's pairs of description and
    // patterns ("*.TXT;*.DOC"); filter_index counts from 1.
    struct Filter {
        std::string description, patterns;
    };
    std::vector<Filter> filters;
    std::uint32_t filter_index = 1;
    std::string initial_dir;       // DOS path the dialog shows; empty: the current directory
    std::string initial_dir_host;  // the same directory on this computer; empty when it has none
    std::string initial_name;      // the name in the file box
    std::string default_extension;
    bool file_must_exist = false, path_must_exist = false, overwrite_prompt = false;
    bool show_read_only = true, read_only = false;
    // A file chosen on this computer as the DOS path of a mapped drive, or
    // the reason it has none (outside every drive, not a DOS name).
    struct DosPath {
        std::string path;
        std::string refusal;  // empty when path is good
        bool exists = false;  // a file of that DOS name is there (names compared as DOS does)
    };
    std::function<DosPath(const std::string& native_path)> to_dos_path;
    // The mapped drives ("C:") and their folders here, for the places a
    // person may go; and a DOS path, or a path here, typed by the person,
    // as the path here it names (a file still to be made included), or
    // the reason it names none.
    struct Drive {
        std::string name, native_root;
    };
    std::vector<Drive> drives;
    struct NativePath {
        std::string path;
        std::string refusal;  // empty when path is good
    };
    std::function<NativePath(const std::string& typed)> to_native_path;
    // A native folder as the DOS path shown for it; empty outside every drive.
    std::function<std::string(const std::string& native_dir)> dos_folder_of;

    // Font dialog: the machine's faces, the one and the size shown first.
    std::vector<std::string> faces;
    std::string face;
    std::uint16_t points = 10;
    bool bold = false, italic = false, underline = false, strike_out = false;
    bool effects = false;  // underline, strike-out and colour are offered
    std::uint16_t size_min = 0, size_max = 0;  // 0: no limit

    // Print dialogs: the machine's printers and the one shown first.
    std::vector<Printer> printers;
    std::size_t printer = 0;
    std::uint16_t copies = 1, from_page = 0, to_page = 0, min_page = 0, max_page = 0;
    bool page_numbers = false;  // the page range is chosen rather than all
    bool selection = false;     // the selection is chosen
    bool offers_pages = true, offers_selection = false;
    std::uint16_t orientation = 1;
    // Why the pages From to To cannot be printed (From after To, outside
    // min_page to max_page); empty when they can. The dialog asks it on OK
    // with Pages chosen, tells the person and stays open.
    std::function<std::string(std::uint16_t from, std::uint16_t to)> page_range_refusal;
};

// Whoever answers the dialogs.
class DialogUser {
public:
    virtual ~DialogUser() = default;
    // Shows the dialog and gives what the person did; nullopt when they
    // closed it or the dialog could not be shown.
    virtual std::optional<Answer> answer(const DialogView& view) = 0;
};

// The scripted user: answers queued beforehand, taken in order; with none
// left a dialog is closed unanswered, as when the person closes it.
class ScriptedUser final : public DialogUser {
public:
    std::optional<Answer> answer(const DialogView&) override {
        if (answers_.empty()) return std::nullopt;
        Answer a = std::move(answers_.front());
        answers_.pop_front();
        return a;
    }
    void queue(Answer answer) { answers_.push_back(std::move(answer)); }
    std::size_t queued() const { return answers_.size(); }
    void clear() { answers_.clear(); }

private:
    std::deque<Answer> answers_;
};

// What the program running the machine (the tool, a scenario) sets up in
// the dialog library beside the library's calls: the scripted answers, the
// printers, whether the print dialog gives a device-names block.
class DialogSetup {
public:
    virtual void queue(Answer answer) = 0;
    virtual std::size_t queued() const = 0;
    virtual void clear_answers() = 0;
    virtual void set_printers(std::vector<Printer> printers) = 0;
    virtual const std::vector<Printer>& printers() const = 0;
    virtual void set_gives_device_names(bool gives) = 0;
    virtual bool gives_device_names() const = 0;
    // What keeps the dialogs from working as asked, for the person; empty
    // when nothing does.
    virtual const std::string& problem() const = 0;

protected:
    ~DialogSetup() = default;
};

// The entry point of a desktop module: makes its person, or gives null and
// the reason (no display, say).
using MakeDesktopUser = DialogUser* (*)(std::string* error);
inline constexpr const char* kMakeDesktopUserSymbol = "qzutil_make_desktop_dialog_user";

}  // namespace qz::commdlg
