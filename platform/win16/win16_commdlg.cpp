#include "platform/win16/win16_commdlg.h"

#include <optional>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/module.h"
#include "platform/kernel/procedure.h"
#include "platform/memory/address_space.h"
#include "platform/win16/win16_calls.h"
#include "platform/win16/win16_scripted_person.h"
#include "qzutil/win31_records.h"

namespace qz::win16 {

namespace {

using W = Arg16;

constexpr std::uint32_t kCustomColorBytes = 16 * 4;
constexpr std::uint32_t kStyleBytes = 32;     // LF_FACESIZE: the style text's buffer
constexpr std::uint32_t kUseStyle = 0x0080;   // CF_USESTYLE

// COMMDLG takes the far addresses a record carries as they are, so those
// the caller gave are checked here first: a bad one is a memory fault of
// the call, not a fault inside the 16-bit system.
class Win16CommonDialogs final : public commdlg::CommonDialogs {
public:
    Win16CommonDialogs(mem::AddressSpace& space, bool scripted_person)
        : space_(space), scripted_person_(scripted_person) {}

    bool choose_font(FarPtr record) override {
        namespace cf = win31::choosefont;
        reachable(record.plus(cf::kLogFont), win31::logfont::kBytes);
        if (space_.read_u32(record.plus(cf::kFlags)) & kUseStyle) reachable(record.plus(cf::kStyle), kStyleBytes);
        return dialog("CHOOSEFONT", record);
    }
    bool print_dialog(FarPtr record) override { return dialog("PRINTDLG", record); }
    bool get_open_file_name(FarPtr record) override { return dialog("GETOPENFILENAME", record); }
    bool get_save_file_name(FarPtr record) override { return dialog("GETSAVEFILENAME", record); }
    bool choose_color(FarPtr record) override {
        reachable(record.plus(win31::choosecolor::kCustomColors), kCustomColorBytes);
        return dialog("CHOOSECOLOR", record);
    }
    std::uint32_t extended_error() override { return call16("COMMDLG", "COMMDLGEXTENDEDERROR", {}); }

private:
    // The far address held at `field` reaches `bytes` bytes (throws the
    // address space's memory fault when not).
    void reachable(FarPtr field, std::uint32_t bytes) {
        space_.span(FarPtr::from_raw(space_.read_u32(field)), bytes);
    }

    // The dialog's BOOL (AX).
    bool dialog(const char* entry, FarPtr record) {
        std::optional<ScriptedPerson> person;
        if (scripted_person_) person.emplace();
        return (call16("COMMDLG", entry, {W::address(record)}) & 0xFFFF) != 0;
    }

    mem::AddressSpace& space_;
    bool scripted_person_;
};

FarPtr argument(std::span<const std::uint32_t> a, std::size_t i) {
    return i < a.size() ? FarPtr::from_raw(a[i]) : FarPtr{};
}

}  // namespace

std::unique_ptr<commdlg::CommonDialogs> make_win16_common_dialogs(mem::AddressSpace& space, bool scripted_person) {
    return std::make_unique<Win16CommonDialogs>(space, scripted_person);
}

void add_common_dialog_library(kernel::Kernel& kernel, commdlg::CommonDialogs& dialogs) {
    const kernel::Instance instance =
        kernel.add_system_library({"COMMDLG", kernel.system_directory() + "\\COMMDLG.DLL", {}});
    auto record = [&dialogs](bool (commdlg::CommonDialogs::*dialog)(FarPtr)) {
        return [&dialogs, dialog](std::span<const std::uint32_t> a) -> std::uint32_t {
            return (dialogs.*dialog)(argument(a, 0)) ? 1 : 0;
        };
    };
    kernel.add_procedure(instance, "ChooseColor", record(&commdlg::CommonDialogs::choose_color));
    kernel.add_procedure(instance, "CommDlgExtendedError",
                         [&dialogs](std::span<const std::uint32_t>) { return dialogs.extended_error(); });
    kernel.add_procedure(instance, "GetOpenFileName", record(&commdlg::CommonDialogs::get_open_file_name));
    kernel.add_procedure(instance, "GetSaveFileName", record(&commdlg::CommonDialogs::get_save_file_name));
    kernel.add_procedure(instance, "PrintDlg", record(&commdlg::CommonDialogs::print_dialog));
    kernel.add_procedure(instance, "ChooseFont", record(&commdlg::CommonDialogs::choose_font));
    // GetFileTitle(lpszFile, lpszTitle, cbBuf), as COMMDLG gives it.
    kernel.add_procedure(instance, "GetFileTitle", [](std::span<const std::uint32_t> a) -> std::uint32_t {
        if (a.size() < 3) return static_cast<std::uint32_t>(-1);
        return static_cast<std::int16_t>(call16("COMMDLG", "GETFILETITLE",
                                                {W::address(argument(a, 0)), W::address(argument(a, 1)),
                                                 W::word(static_cast<std::uint16_t>(a[2]))}));
    });
    // The library loads these two by name but never opens them: the boxes
    // are modeless and need the caller's message loop.
    kernel.add_procedure(instance, "FindText", [](std::span<const std::uint32_t>) -> std::uint32_t { return 0; });
    kernel.add_procedure(instance, "ReplaceText", [](std::span<const std::uint32_t>) -> std::uint32_t { return 0; });
}

}  // namespace qz::win16
