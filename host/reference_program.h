// The calling program as the machine sees it: its module (with its own
// file), its main form as the active window, and a window manager to hold
// that window when the machine has none yet.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/kernel.h"
#include "platform/machine.h"
#include "platform/user/user.h"

namespace qz::host {

struct ReferenceProgram {
    kernel::Instance instance = 0;
    user::Window main_form = 0;
    std::string file_name;
};

// Registers the program module "PROGRAM" for the machine's program file
// (DosConfig::windows.program_file, or `dos_file`) and makes its main form
// the active window. The file (a small program image, and its folder) is
// made when missing only when the machine's configuration says so
// (WindowsPlaces::make_program_file): otherwise nothing is written. Installs
// the machine's window manager if there is none.
ReferenceProgram install_reference_program(Machine& machine);
ReferenceProgram install_reference_program(Machine& machine, std::string_view dos_file);

}  // namespace qz::host
