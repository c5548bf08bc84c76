// The profiles of the Wine module: the 16-bit KERNEL's own profile service.
#pragma once

#include <memory>

#include "platform/kernel/kernel.h"

namespace qz::mem {
class AddressSpace;
}

namespace qz::win16 {

// GetPrivateProfileString / WritePrivateProfileString of the 16-bit kernel
// Wine runs, with the texts and the buffer in 16-bit memory of `space`.
std::unique_ptr<kernel::ForeignProfiles> make_win16_profiles(mem::AddressSpace& space);

}  // namespace qz::win16
