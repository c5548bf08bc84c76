// Paths between the DOS machine and the computer it runs on, for the
// services that show this computer's files to a person (the desktop file
// dialogs): a DOS path to the directory or file it names here, and a file
// chosen here to the DOS path that names it on a mapped drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/drive_map.h"

namespace qz::dos {

// The path on this computer of an existing file or directory named by a
// DOS path (relative to the current drive and directory); nullopt when the
// path names nothing or its drive is not mapped.
std::optional<std::string> native_path_of(DriveMap& drives, std::string_view dos_path);

// The DOS path, in short names, of a path on this computer: the mapped
// drive whose root holds it most closely. The last component may be a name
// still to be made, which must then be a valid 8.3 name. `refusal` says why
// there is none.
DosPathOf dos_path_of(DriveMap& drives, const std::string& native_path);

}  // namespace qz::dos
