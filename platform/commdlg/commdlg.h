// The common dialog library's services ("commdlg.dll", loaded by name at
// run time): the font, print, open, save and colour dialogs, each driven by
// its record in the emulated address space, and the last dialog error.
#pragma once

#include <cstdint>

#include "qzutil/types.h"

namespace qz::commdlg {

class DialogSetup;

class CommonDialogs {
public:
    virtual ~CommonDialogs() = default;
    // Each takes the far address of its dialog record and returns whether
    // the user confirmed the dialog.
    virtual bool choose_font(FarPtr choosefont) = 0;        // ChooseFont
    virtual bool print_dialog(FarPtr printdlg) = 0;          // PrintDlg
    virtual bool get_open_file_name(FarPtr openfilename) = 0;  // GetOpenFileName
    virtual bool get_save_file_name(FarPtr openfilename) = 0;  // GetSaveFileName
    virtual bool choose_color(FarPtr choosecolor) = 0;      // ChooseColor
    virtual std::uint32_t extended_error() = 0;             // CommDlgExtendedError
    // The set-up of the program running the machine; null where this
    // library takes none. A layer put over the library passes it on.
    virtual DialogSetup* setup() { return nullptr; }
};

}  // namespace qz::commdlg
