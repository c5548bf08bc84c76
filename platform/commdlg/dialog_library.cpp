#include "platform/commdlg/dialog_library.h"

#include <memory>
#include <string>

#include "platform/commdlg/dialog_records.h"
#include "platform/kernel/module.h"
#include "platform/kernel/procedure.h"
#include "platform/machine.h"
#include "qzutil/ascii.h"
#include "qzutil/win31_records.h"

// The library's dialogs each have a file of their own (file_dialog.cpp,
// font_dialog.cpp, print_dialog.cpp); here is what they share, the colour
// dialog and the module.
namespace qz::commdlg {

namespace {

using namespace win31::choosecolor;
namespace cc_ = win31::choosecolor;
using ascii::upper;

}  // namespace

DialogLibrary::DialogLibrary(Machine& machine)
    : machine_(machine),
      printers_{{"HP LaserJet III", "HPPCL", "LPT1:"}, {"PostScript Printer", "PSCRIPT", "LPT2:"}} {}

std::optional<Answer> DialogLibrary::show(FarPtr record, std::uint16_t owner, const DialogView& shown_view) {
    if (!person_ && !person_error_.empty()) {
        report_problem("the dialogs cannot be shown: " + person_error_);
        error_ = CDERR_DIALOGFAILURE;
        return std::nullopt;
    }
    // The dialog is a window of its own and takes the focus while open.
    user::User* user = machine_.has_user() ? &machine_.user() : nullptr;
    const user::Window dialog = user ? user->create_window("#32770", "", 0) : 0;
    if (user && dialog != 0) user->set_focus(dialog);
    DialogUser& person = person_ ? *person_ : static_cast<DialogUser&>(scripted_);
    DialogView view = shown_view;
    view.press_help = [this, record, owner, dialog, has_help = view.has_help] {
        press_help(record, owner, dialog, has_help);
    };
    std::optional<Answer> taken = person.answer(view);
    if (taken) {
        ++shown_;
        if (taken->help) press_help(record, owner, dialog, view.has_help);
        if (taken->while_open) taken->while_open();
    }
    if (user && dialog != 0) user->destroy_window(dialog);
    if (!taken || taken->action == Answer::Action::cancel) return std::nullopt;
    return taken;
}

bool DialogLibrary::enter(FarPtr record, const RecordRules& rules) {
    error_ = 0;
    const mem::AddressSpace& memory = machine_.memory();
    if (memory.read_u32(record) != rules.bytes) return fail(CDERR_STRUCTSIZE);
    const std::uint32_t flags = memory.read_u32(record.plus(rules.flags_field));
    for (const FlaggedField& hook : rules.hooks)
        if ((flags & hook.flag) && memory.read_u32(record.plus(hook.field)) == 0) return fail(CDERR_NOHOOK);
    for (const FlaggedField& dialog_template : rules.templates)
        if ((flags & dialog_template.flag) && memory.read_u32(record.plus(dialog_template.field)) == 0)
            return fail(CDERR_NOTEMPLATE);
    const bool templated = (flags & rules.templates[0].flag) || (flags & rules.templates[1].flag);
    if (templated && rules.instance_field != 0 && memory.read_u16(record.plus(rules.instance_field)) == 0)
        return fail(CDERR_NOHINSTANCE);
    return true;
}

// --- ChooseColor ---
bool DialogLibrary::choose_color(FarPtr cc) {
    if (!enter(cc, rules::kColorRules)) return false;
    mem::AddressSpace& memory = machine_.memory();
    const std::uint32_t flags = memory.read_u32(cc.plus(cc_::kFlags));
    // The dialog shows the 16 custom colours: their table must be there.
    const FarPtr custom = far_at(memory, cc, cc_::kCustomColors);
    if (custom.is_null()) return fail(CDERR_INITIALIZATION);
    memory.span(custom, cc_::kCustomColorCount * 4);
    DialogView view;
    view.kind = DialogView::Kind::color;
    view.has_help = (flags & CC_SHOWHELP) != 0;
    view.full_open = (flags & CC_FULLOPEN) != 0 && (flags & CC_PREVENTFULLOPEN) == 0;
    // Without CC_RGBINIT the dialog opens on black, so an OK without a
    // choice gives black.
    view.color = (flags & CC_RGBINIT) ? memory.read_u32(cc.plus(cc_::kResult)) & 0x00FFFFFF : 0;
    for (std::uint16_t i = 0; i < cc_::kCustomColorCount; ++i)
        view.custom_colors[i] = memory.read_u32(custom.plus(static_cast<std::uint16_t>(i * 4)));
    const auto answer = show(cc, memory.read_u16(cc.plus(cc_::kOwner)), view);
    if (!answer) return false;
    memory.write_u32(cc.plus(cc_::kResult), answer->color.value_or(view.color) & 0x00FFFFFF);
    if (answer->custom_colors)
        for (std::uint16_t i = 0; i < cc_::kCustomColorCount; ++i)
            memory.write_u32(custom.plus(static_cast<std::uint16_t>(i * 4)), (*answer->custom_colors)[i] & 0x00FFFFFF);
    return true;
}

void install_common_dialogs(Machine& machine, const DialogConfig& config) {
    auto library = std::make_unique<DialogLibrary>(machine);
    DialogLibrary& dialogs = *library;
    if (auto parsed = parse_answers(config.answers))
        for (Answer& a : *parsed) dialogs.queue(std::move(a));
    dialogs.set_problems_on_standard_error(config.problems_on_standard_error);
    if (config.provider != DialogProvider::scripted) {
        DesktopUser desktop = load_desktop_user(config.desktop_module);
        if (desktop.user) dialogs.set_person(std::move(desktop.user));
        else if (config.provider == DialogProvider::desktop) dialogs.set_person_missing(desktop.error);
        else report_desktop_stand_in(dialogs, config, desktop.error);
    }
    machine.install(std::unique_ptr<CommonDialogs>(std::move(library)));

    kernel::Kernel& k = machine.kernel();
    const kernel::Instance instance = k.add_system_library({std::string(kModuleName), k.system_directory() + "\\COMMDLG.DLL", {}});
    auto record = [&machine](bool (CommonDialogs::*dialog)(FarPtr)) {
        return [&machine, dialog](std::span<const std::uint32_t> a) -> std::uint32_t {
            return (machine.commdlg().*dialog)(arg_ptr(a, 0)) ? 1 : 0;
        };
    };
    k.add_procedure(instance, "ChooseColor", record(&CommonDialogs::choose_color));
    k.add_procedure(instance, "CommDlgExtendedError",
                    [&machine](std::span<const std::uint32_t>) { return machine.commdlg().extended_error(); });
    k.add_procedure(instance, "GetOpenFileName", record(&CommonDialogs::get_open_file_name));
    k.add_procedure(instance, "GetSaveFileName", record(&CommonDialogs::get_save_file_name));
    // GetFileTitle(lpszFile, lpszTitle, cbBuf): the name after the last
    // directory; 0, or the size needed when the buffer is too small.
    k.add_procedure(instance, "GetFileTitle", [&machine](std::span<const std::uint32_t> a) -> std::uint32_t {
        if (a.size() < 3) return static_cast<std::uint32_t>(-1);
        const std::string path = machine.memory().text(arg_ptr(a, 0));
        const std::string title = path.substr(path.find_last_of("\\:") + 1);
        if (title.empty()) return static_cast<std::uint32_t>(-1);
        if (!put_text(machine.memory(), arg_ptr(a, 1), a[2] & 0xFFFF, title))
            return static_cast<std::uint32_t>(title.size() + 1);
        return 0;
    });
    // The find and replace boxes are modeless: they need a message loop
    // this machine does not run, so they are never made (no window).
    k.add_procedure(instance, "FindText", [](std::span<const std::uint32_t>) -> std::uint32_t { return 0; });
    k.add_procedure(instance, "ReplaceText", [](std::span<const std::uint32_t>) -> std::uint32_t { return 0; });
    k.add_procedure(instance, "PrintDlg", record(&CommonDialogs::print_dialog));
    k.add_procedure(instance, "ChooseFont", record(&CommonDialogs::choose_font));
    for (const Printer& p : dialogs.printers())
        if (k.find_module(upper(p.driver)) == 0) install_printer_driver(machine, p.driver);
}

}  // namespace qz::commdlg
