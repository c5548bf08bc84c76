// The byte layouts of the Windows 3.1 records that pass between a program,
// the library and the common dialogs: each record's size and the offset of
// each field, with the flags the dialogs look at. Every reader and writer of
// these records uses these names, so that a layout is written down once.
#pragma once

#include <cstdint>

namespace qz::win31 {

// CHOOSECOLOR.
namespace choosecolor {
inline constexpr std::uint16_t kStructSize = 0, kOwner = 4, kInstance = 6, kResult = 8, kCustomColors = 12,
                               kFlags = 16, kCustomData = 20, kHook = 24, kTemplateName = 28;
inline constexpr std::uint16_t kBytes = 32;
inline constexpr std::uint16_t kCustomColorCount = 16;
inline constexpr std::uint32_t CC_RGBINIT = 0x01, CC_FULLOPEN = 0x02, CC_PREVENTFULLOPEN = 0x04, CC_SHOWHELP = 0x08,
                               CC_ENABLEHOOK = 0x10, CC_ENABLETEMPLATE = 0x20;
}  // namespace choosecolor

// OPENFILENAME.
namespace openfilename {
inline constexpr std::uint16_t kStructSize = 0, kOwner = 4, kInstance = 6, kFilter = 8, kCustomFilter = 12,
                               kMaxCustomFilter = 16, kFilterIndex = 20, kFile = 24, kMaxFile = 28, kFileTitle = 32,
                               kMaxFileTitle = 36, kInitialDir = 40, kTitle = 44, kFlags = 48, kFileOffset = 52,
                               kFileExtension = 54, kDefaultExtension = 56, kCustomData = 60, kHook = 64,
                               kTemplateName = 68;
inline constexpr std::uint16_t kBytes = 72;
inline constexpr std::uint32_t OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
                               OFN_SHOWHELP = 0x10, OFN_ENABLEHOOK = 0x20, OFN_ENABLETEMPLATE = 0x40,
                               OFN_NOVALIDATE = 0x100, OFN_ALLOWMULTISELECT = 0x200, OFN_EXTENSIONDIFFERENT = 0x400,
                               OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_CREATEPROMPT = 0x2000;
}  // namespace openfilename

// LOGFONT.
namespace logfont {
inline constexpr std::uint16_t kHeight = 0, kWidth = 2, kEscapement = 4, kOrientation = 6, kWeight = 8, kItalic = 10,
                               kUnderline = 11, kStrikeOut = 12, kCharSet = 13, kOutPrecision = 14,
                               kClipPrecision = 15, kQuality = 16, kPitchAndFamily = 17, kFaceName = 18;
inline constexpr std::uint16_t kFaceNameSize = 32;
inline constexpr std::uint16_t kBytes = 50;
}  // namespace logfont

// CHOOSEFONT.
namespace choosefont {
inline constexpr std::uint16_t kStructSize = 0, kOwner = 4, kDc = 6, kLogFont = 8, kPointSize = 12, kFlags = 14,
                               kColors = 18, kCustomData = 22, kHook = 26, kTemplateName = 30, kInstance = 34,
                               kStyle = 36, kFontType = 40, kSizeMin = 42, kSizeMax = 44;
inline constexpr std::uint16_t kBytes = 46;
inline constexpr std::uint32_t CF_SCREENFONTS = 0x1, CF_PRINTERFONTS = 0x2, CF_SHOWHELP = 0x4, CF_ENABLEHOOK = 0x8,
                               CF_ENABLETEMPLATE = 0x10, CF_INITTOLOGFONTSTRUCT = 0x40, CF_EFFECTS = 0x100,
                               CF_LIMITSIZE = 0x2000, CF_FORCEFONTEXIST = 0x10000, CF_TTONLY = 0x40000;
inline constexpr std::uint16_t BOLD_FONTTYPE = 0x100, ITALIC_FONTTYPE = 0x200, REGULAR_FONTTYPE = 0x400,
                               SCREEN_FONTTYPE = 0x2000, PRINTER_FONTTYPE = 0x4000;
}  // namespace choosefont

// PRINTDLG.
namespace printdlg {
inline constexpr std::uint16_t kStructSize = 0, kOwner = 4, kDevMode = 6, kDevNames = 8, kDc = 10, kFlags = 12,
                               kFromPage = 16, kToPage = 18, kMinPage = 20, kMaxPage = 22, kCopies = 24,
                               kInstance = 26, kCustomData = 28, kPrintHook = 32, kSetupHook = 36,
                               kPrintTemplateName = 40, kSetupTemplateName = 44, kPrintTemplate = 48,
                               kSetupTemplate = 50;
inline constexpr std::uint16_t kBytes = 52;
inline constexpr std::uint32_t PD_PAGENUMS = 0x2, PD_PRINTSETUP = 0x40, PD_RETURNDC = 0x100, PD_RETURNIC = 0x200,
                               PD_RETURNDEFAULT = 0x400, PD_SHOWHELP = 0x800, PD_ENABLEPRINTHOOK = 0x1000,
                               PD_ENABLESETUPHOOK = 0x2000, PD_ENABLEPRINTTEMPLATE = 0x4000,
                               PD_ENABLESETUPTEMPLATE = 0x8000;
// The print range: all pages (no bit), the selection, or From to To; the
// NO bits take a choice out of the dialog.
inline constexpr std::uint32_t PD_ALLPAGES = 0x0, PD_SELECTION = 0x1, PD_NOSELECTION = 0x4, PD_NOPAGENUMS = 0x8;
}  // namespace printdlg

// DEVMODE (the 3.1 layout, version 0x030A), without the driver's own bytes.
namespace devmode {
inline constexpr std::uint16_t kDeviceName = 0, kSpecVersion = 32, kDriverVersion = 34, kSize = 36,
                               kDriverExtra = 38, kFields = 40, kOrientation = 44, kPaperSize = 46, kCopies = 54;
inline constexpr std::uint16_t kDeviceNameSize = 32;
inline constexpr std::uint16_t kBytes = 68;
inline constexpr std::uint16_t kLayoutVersion = 0x030A;
inline constexpr std::uint32_t DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_COPIES = 0x100;
inline constexpr std::uint16_t DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
inline constexpr std::uint16_t DMPAPER_LETTER = 1;
}  // namespace devmode

// DEVNAMES: three offsets from the block's start to its texts, then a flag.
namespace devnames {
inline constexpr std::uint16_t kDriverOffset = 0, kDeviceOffset = 2, kOutputOffset = 4, kDefault = 6, kTexts = 8;
inline constexpr std::uint16_t DN_DEFAULTPRN = 1;
}  // namespace devnames

}  // namespace qz::win31
