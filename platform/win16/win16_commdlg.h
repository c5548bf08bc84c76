// The common dialog library of the Wine module: the 16-bit COMMDLG that
// Wine runs, given the records the library fills (in 16-bit memory, so
// COMMDLG reads and writes them where they are). The library finds it as
// the machine library "COMMDLG" (LoadLibrary, GetProcAddress), as on the
// emulated machine.
#pragma once

#include <memory>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/kernel.h"

namespace qz::mem {
class AddressSpace;
}

namespace qz::win16 {

// `scripted_person`: each dialog is cancelled as soon as it waits for the
// person (win16_scripted_person.h).
std::unique_ptr<commdlg::CommonDialogs> make_win16_common_dialogs(mem::AddressSpace& space, bool scripted_person);

// Adds the machine library "COMMDLG" to `kernel`, its entries calling
// `dialogs` (which must outlive the kernel's use of them).
void add_common_dialog_library(kernel::Kernel& kernel, commdlg::CommonDialogs& dialogs);

}  // namespace qz::win16
