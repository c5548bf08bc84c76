// What a drive's root may be: a folder of real files (never a pseudo file
// system such as /proc), and, for the library's own folder, one that only
// this user controls. The checks are made when the user's settings are
// read and again when a drive's root is first opened.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/confined_open.h"

namespace qz::dos {

// The name of the pseudo file system (proc, sysfs, debugfs, cgroup and the
// like) that an open descriptor, or a native path, is on; empty on a file
// system of real files, and for a path that cannot be looked at. Their
// files look regular but block or read as empty, so no drive reaches them.
std::string_view pseudo_file_system_of(int fd);
std::string_view pseudo_file_system_at(const std::string& native_path);

// The library's own folder: the last two folders of `native_root` (such as
// .qzutil/drive_c under the home) are the library's, the part before them
// is taken as it is. They are opened one at a time without following
// links and accepted only when this user owns each and nobody else may
// write to it (a link, a folder of another user or one open to the group
// or others is refused). With `make`, a missing one is made, mode 0700;
// without it, a missing one ends the look with neither root nor problem.
struct OwnFolder {
    UniqueFd root;        // the folder, opened O_PATH
    std::string problem;  // why it was refused, as one line for the user
};
OwnFolder open_own_folder(const std::string& native_root, bool make);

// Makes the folders `relative` (native names joined by '/') under an open
// folder, one at a time without following links; what cannot be made is
// left out.
void make_folders_beneath(int dir_fd, std::string_view relative);

}  // namespace qz::dos
