// The common dialog family's state: the common dialog library and its
// entries, the help message, the hook attachment, the busy flags, and the
// family's data segment holding the system structures handed to the dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/library.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace qz::dialogs {

inline constexpr std::string_view kCommonDialogLibrary = "commdlg.dll";
inline constexpr std::array<std::string_view, 9> kEntryNames{
    "ChooseColor", "CommDlgExtendedError", "GetOpenFilename", "GetSaveFilename", "GetFileTitle",
    "FindText",    "ReplaceText",          "PrintDlg",        "ChooseFont"};
enum Entry : std::size_t {
    kChooseColor, kExtendedError, kGetOpenFilename, kGetSaveFilename, kGetFileTitle,
    kFindText, kReplaceText, kPrintDlg, kChooseFont
};

inline constexpr std::int16_t kNoWorkBlock = -1;
inline constexpr std::int16_t kEmptyPattern = -2;
inline constexpr std::int16_t kBusy = -3;
inline constexpr std::int16_t kNotLoaded = -100;

// The dialog callback's near address in the hook window's list.
inline constexpr std::uint16_t kDialogCallback = 0x0010;

// Where the structures live in the family's segment; each family has its
// own, so dialogs of different families can be open at once.
namespace segment {
inline constexpr std::uint16_t kChooseColor = 0x00, kChooseFont = 0x20, kOpenFileName = 0x50, kPrintDlg = 0xA0,
                               kWindowsText = 0xD8, kFileTexts = 0x100;
inline constexpr std::uint32_t kFileTextsSize = Library::kScratchSize;
inline constexpr std::uint32_t kSize = kFileTexts + kFileTextsSize;
}  // namespace segment

struct State : FamilyState {
    kernel::Instance library = 0;
    std::array<FarPtr, kEntryNames.size()> entries{};
    std::uint16_t help_message = 0;
    bool attached = false;
    user::Window saved_owner = 0;
    bool font_busy = false, print_busy = false, file_busy = false, color_busy = false;
    std::uint16_t data = 0;  // selector of the family's segment, made on first use

    int exit_order() const override { return 2; }
    void at_exit(Library& lib) override;
};
inline State& state(Library& lib) { return lib.state<State>(); }

// Loads "commdlg.dll" and its nine entries unless loaded.
bool load_common_dialogs(Library& lib);
// Detaches the hook window if attached and frees the library.
void dialog_clean_up(Library& lib);

}  // namespace qz::dialogs
