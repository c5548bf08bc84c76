// The DOS of the Wine module: the files of the 16-bit program that loaded
// it, through the Win32 file services of the same process. A file the
// library opens gets a DOS handle of the program's own table
// (Win32HandleToDosFileHandle), so the program reads it with its own DOS
// calls, and every handle it gives the library is read the same way back
// (DosFileHandleToWin32Handle). Paths are DOS paths in Wine's drive map.
#pragma once

#include <memory>

#include "platform/dos/dos.h"

namespace qz::mem {
class AddressSpace;
}

namespace qz::win16 {

// The DOS over the address space whose far addresses (the DTA) it writes.
std::unique_ptr<dos::Dos> make_win16_dos(mem::AddressSpace& space);

}  // namespace qz::win16
