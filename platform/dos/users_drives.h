// The drives a user's settings give (the tool's and the default library
// instance's): the drive map, the library's own folder in it, and where
// Windows and the program keep their files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/drive_map.h"

namespace qz::dos {

// Where, on a machine's drives, the Windows directory, the system
// directory and the program's own file are (DOS paths), and whether the
// program's file is made when missing. By default on C:, and nothing is
// made: a machine writes nothing into its drives until its program does.
struct WindowsPlaces {
    std::string windows_directory = "C:\\WINDOWS";
    std::string system_directory = "C:\\WINDOWS\\SYSTEM";
    std::string program_file = "C:\\VBAPP\\PROGRAM.EXE";
    bool make_program_file = false;  // a small program image, with its folder
};

// Where the library's own folder is: $XDG_DATA_HOME/qzutil/drive_c when
// XDG_DATA_HOME is an absolute path, else $HOME/.qzutil/drive_c with the
// home from HOME (an absolute path) or, without one, the password
// database's (asked only then). No home: no folder, and the problem says so.
struct OwnFolderPlace {
    std::string native_root;
    std::string problem;
};
OwnFolderPlace own_folder_place(const char* xdg_data_home, const char* home,
                                const std::function<std::optional<std::string>()>& password_home);

// The effective user's home in the password database.
std::optional<std::string> password_database_home();

struct UsersDrives {
    DriveMap map;
    WindowsPlaces windows;
    int own_drive = -1;                 // the library's own folder's drive, -1: none
    std::vector<std::string> problems;  // what was refused or looks wrong, one line each for the user
};

// The user's settings:
// - QZUTIL_DRIVE_<L>=<host dir> maps a drive (read-only when the value ends
//   in ":ro"; empty: unmapped); QZUTIL_LABEL_<L> names its volume. A folder
//   on a pseudo file system (/proc, /sys, ...) is refused. Nothing is made
//   in a folder the user maps.
// - The library's own folder (own_folder_place; made on first use with
//   WINDOWS and WINDOWS\SYSTEM in it, and refused unless this user's alone)
//   is drive C: when the user does not set QZUTIL_DRIVE_C, else drive W:;
//   QZUTIL_OWN_DRIVE=<L> names another letter (empty: none). It holds
//   <L>:\WINDOWS, <L>:\WINDOWS\SYSTEM and the program's file
//   <L>:\VBAPP\PROGRAM.EXE, made when missing. Without it they are named on
//   C: and nothing is made.
// - QZUTIL_WINDOWS_DIR=<DOS directory> puts the Windows directory (and the
//   system directory, its SYSTEM) there; nothing is made there.
// The program starts in C:\, else on the first drive after C: that the
// user mapped, else on the library's own. Only this function reads these
// variables (and XDG_DATA_HOME and HOME).
UsersDrives users_drives_from_environment();

// Maps a drive into a configuration that may hold the library's own
// folder, keeping the places true: a drive mapped (or unmapped) over the
// own folder moves it to W: when W: is free, its places with it; otherwise
// there is none, and the places are named on C: with nothing made. (The C
// interface's drives over the environment's map.)
void map_users_drive(DriveMap& map, WindowsPlaces& windows, int drive, DriveConfig config);

}  // namespace qz::dos
