// What the dialog library tells the person besides the dialogs: why the
// dialogs cannot work as asked, why an answer is turned down, the Help
// button's press, the default printer made on first use, and the drives a
// file dialog may go to.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/commdlg/dialog_library.h"
#include "platform/dos/native_paths.h"
#include "platform/machine.h"
#include "platform/trace.h"
#include "qzutil/ascii.h"

namespace qz::commdlg {

namespace {

// Each problem once per process on standard error, whichever machine has it.
void tell_once_on_standard_error(const std::string& problem) {
    static std::mutex lock;
    static std::set<std::string> told;
    const std::lock_guard<std::mutex> guard(lock);
    if (!told.insert(problem).second) return;
    std::fprintf(stderr, "qzutil: %s\n", problem.c_str());
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The folder as the toolkit names it: absolute, links followed.
std::string real_folder(const std::string& path) {
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

}  // namespace

void DialogLibrary::report_problem(std::string problem) {
    if (trace::Tracer* tracer = machine_.tracer(); tracer != nullptr && tracer->shows(trace::Channel::Dialogs))
        tracer->service_line("dialog problem: " + problem);
    if (problems_on_stderr_) tell_once_on_standard_error(problem);
    problem_ = std::move(problem);
}

void DialogLibrary::report_refusal(const std::string& why) {
    if (trace::Tracer* tracer = machine_.tracer(); tracer != nullptr && tracer->shows(trace::Channel::Dialogs))
        tracer->service_line("dialog refuses the answer: " + why);
}

void report_desktop_stand_in(DialogLibrary& dialogs, const DialogConfig& config, const std::string& why) {
    // A module that is not installed leaves the scripted user quietly; one
    // that is there and fails is a surprise the person is told of.
    if (!desktop_module_found(config.desktop_module)) return;
    dialogs.report_problem(why + "; the dialogs are answered by QZUTIL_DIALOG_ANSWERS instead "
                                 "(set QZUTIL_DIALOGS=scripted to choose that)");
}

std::uint32_t print_range_flags(std::uint32_t flags, const Answer& answer) {
    using namespace win31::printdlg;
    std::optional<Answer::Range> range = answer.range;
    if (!range && (answer.from_page || answer.to_page)) range = Answer::Range::pages;
    if (!range) return flags;
    if (*range == Answer::Range::pages && (flags & PD_NOPAGENUMS)) return flags;
    if (*range == Answer::Range::selection && (flags & PD_NOSELECTION)) return flags;
    flags &= ~(PD_PAGENUMS | PD_SELECTION);
    if (*range == Answer::Range::pages) flags |= PD_PAGENUMS;
    if (*range == Answer::Range::selection) flags |= PD_SELECTION;
    return flags;
}

std::string page_range_refusal(std::uint16_t from, std::uint16_t to, std::uint16_t min_page, std::uint16_t max_page) {
    if (max_page != 0)
        for (const std::uint16_t page : {from, to})
            if (page < min_page || page > max_page)
                return "page " + std::to_string(page) + " is not within the pages " + std::to_string(min_page) + " to " +
                       std::to_string(max_page);
    if (from > to) return "the From page (" + std::to_string(from) + ") is after the To page (" + std::to_string(to) + ")";
    return {};
}

void DialogLibrary::press_help(FarPtr record, std::uint16_t owner, user::Window dialog, bool has_help) {
    // Help goes to the owner as the registered message, with the dialog's
    // window and the record's address; a dialog without the button has
    // nothing to press.
    if (!has_help || !machine_.has_user()) return;
    user::User& user = machine_.user();
    user.send_message(owner, user.register_window_message(kHelpMessage), dialog, static_cast<std::int32_t>(record.raw()));
}

std::optional<Printer> DialogLibrary::default_printer_on_first_use() {
    if (auto named = default_printer()) return named;
    // A device= line that is there but empty says the machine has no
    // default printer; no line at all is a machine not yet used, whose
    // default is its first printer, written where the profile lives.
    std::array<std::uint8_t, 8> probe{};
    const char* kAbsent = "\x01";
    const std::uint16_t n = machine_.kernel().get_profile_string(machine_.dos(), "windows", "device", kAbsent, probe);
    const bool absent = n == 1 && probe[0] == 0x01;
    if (absent && !printers_.empty()) {
        const Printer& first = printers_.front();
        if (machine_.kernel().write_profile_string(machine_.dos(), "windows", "device",
                                                   first.device + "," + first.driver + "," + first.port))
            return first;
        report_problem("no default printer: WIN.INI in " + machine_.kernel().windows_directory() +
                       " cannot take the device= line of " + first.device);
        return std::nullopt;
    }
    report_problem(printers_.empty() ? std::string("no default printer: the machine has no printers")
                                     : "no default printer: WIN.INI's [windows] device= line names none; set it to "
                                       "\"device,driver,port\" (QZPRINTDLGDEF does)");
    return std::nullopt;
}

void DialogLibrary::add_drive_places(DialogView& view) {
    dos::DosSettings* settings = machine_.dos().settings();
    if (settings == nullptr) return;
    dos::DriveMap& drives = settings->drives();
    for (int d = 0; d < 26; ++d)
        if (drives.is_mapped(d) && drives.ensure_root(d))
            view.drives.push_back({std::string(1, static_cast<char>('A' + d)) + ":", real_folder(drives.config(d)->native_root)});
    // A missing or unmapped initial directory opens on the current
    // directory of its drive, else of the current drive.
    if (view.initial_dir_host.empty()) {
        const std::string& dir = view.initial_dir;
        std::string drive_dir = dir.size() >= 2 && dir[1] == ':' ? dir.substr(0, 2) + "." : std::string(".");
        view.initial_dir_host = dos::native_path_of(drives, drive_dir).value_or(std::string{});
        if (view.initial_dir_host.empty()) view.initial_dir_host = dos::native_path_of(drives, ".").value_or(std::string{});
    }
    view.to_dos_path = [this, settings](const std::string& native) {
        const dos::DosPathOf of = dos::dos_path_of(settings->drives(), native);
        DialogView::DosPath out{of.path, of.refusal};
        if (!out.refusal.empty()) return out;
        out.exists = machine_.dos().get_attributes(out.path).ok();
        // A name still to be made is spelt in the machine's code page; a
        // name typed here in other letters is refused rather than stored
        // as bytes of this computer's encoding.
        const std::string name = out.path.substr(out.path.find_last_of('\\') + 1);
        if (!out.exists && !is_ascii(name)) {
            const std::string typed = native.substr(native.find_last_of('/') + 1);
            return DialogView::DosPath{{}, "\"" + typed + "\" is not a DOS file name: use letters A to Z, digits and "
                                                          "! # $ % & ' ( ) - @ ^ _ ` { } ~, up to 8, a dot and up to 3.",
                                       false};
        }
        return out;
    };
    view.to_native_path = [settings](const std::string& typed) -> DialogView::NativePath {
        if (typed.empty()) return {{}, "Type a file name."};
        if (typed.front() == '/') {
            // A path of this computer: good when inside a drive.
            const dos::DosPathOf of = dos::dos_path_of(settings->drives(), typed);
            if (!of.refusal.empty()) return {{}, of.refusal};
            return {typed, {}};
        }
        dos::DriveMap& drives = settings->drives();
        if (const auto existing = dos::native_path_of(drives, typed)) return {*existing, {}};
        // A file still to be made: its folder must be there.
        const std::size_t cut = typed.find_last_of("\\:");
        const std::string folder = cut == std::string::npos ? std::string(".") : typed.substr(0, cut + 1);
        const std::string name = cut == std::string::npos ? typed : typed.substr(cut + 1);
        const auto native_folder = dos::native_path_of(drives, folder.back() == ':' ? folder + "." : folder);
        if (!native_folder || name.empty()) return {{}, "\"" + typed + "\": no such folder on the drives of this machine."};
        return {dos::join_host(*native_folder, name), {}};
    };
    view.dos_folder_of = [settings, drives_shown = view.drives](const std::string& native_dir) {
        for (const DialogView::Drive& d : drives_shown)
            if (native_dir == d.native_root || native_dir + "/" == d.native_root) return d.name + "\\";
        const dos::DosPathOf of = dos::dos_path_of(settings->drives(), native_dir);
        return of.refusal.empty() ? of.path : std::string{};
    };
}

}  // namespace qz::commdlg
