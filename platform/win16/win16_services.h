// The window manager, graphics and LZ expansion library of the Wine module:
// the 16-bit USER, GDI and LZEXPAND that Wine runs, called through their entries.
// The library's window classes get the module's own 16-bit window procedure.
#pragma once

#include <functional>
#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/lzexpand/lzexpand.h"
#include "platform/user/user.h"

namespace qz::mem {
class AddressSpace;
}

namespace qz::win16 {

std::unique_ptr<user::User> make_win16_user(mem::AddressSpace& space);
std::unique_ptr<lzexpand::LzExpand> make_win16_lzexpand(mem::AddressSpace& space);
// The 16-bit GDI: fonts made from the caller's logical font records.
std::unique_ptr<gdi::Gdi> make_win16_gdi(mem::AddressSpace& space);
// The 16-bit kernel's modules: GetModuleFileName, LoadLibrary and
// FreeLibrary, GetProcAddress and calls of known entries, resources.
std::unique_ptr<kernel::ForeignModules> make_win16_modules(mem::AddressSpace& space);

}  // namespace qz::win16
