// The calling program as the machine sees it: its module (with a real file
// on drive C:), its main form as the active window, and a window manager
// to hold that window when the machine has none yet.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/user/user.h"

namespace qz::host {

inline constexpr std::string_view kProgramFile = "C:\\VBAPP\\PROGRAM.EXE";

struct ReferenceProgram {
    kernel::Instance instance = 0;
    user::Window main_form = 0;
    std::string file_name;
};

// Registers the program module "PROGRAM" for `dos_file`, creating the file
// (and its directory) when it is missing, and makes its main form the
// active window. Installs the machine's window manager if there is none.
ReferenceProgram install_reference_program(Machine& machine, std::string_view dos_file = kProgramFile);

}  // namespace qz::host
