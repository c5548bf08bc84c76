// The DOS layer over the POSIX file system of the machine we run on: drives mapped to host
// directories, DOS handles over native file descriptors, sharing modes, region
// locks as open-file-description locks, attributes, packed dates, directory
// searches into the disk transfer area. docs/DOS.md describes the rules.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/users_drives.h"

namespace qz::mem {
class AddressSpace;
}

namespace qz::dos {

struct DosConfig {
    Version version{6, 22};
    std::uint8_t sharing_answer = 0xFF;  // multiplex 1000h; anything else: no sharing, no locks
    std::uint16_t dpmi_answer = 0;       // multiplex 1686h
    // The drive map; when not given, no drive is mapped (a program's own
    // configuration reads nothing from the environment and makes nothing on
    // disk; dos_config_from_environment() gives the user's map).
    std::optional<DriveMap> drives;
    // Where on these drives the kernel's Windows and system directories and
    // the program's own file are, and whether that file is made (it is only
    // when it lies in the library's own folder).
    WindowsPlaces windows;
    // Start on the drive and directory that hold the host's current working
    // directory, for a program started in its own directory (otherwise on
    // the map's current drive, at its root).
    bool start_in_host_cwd = false;
    // Size of the program's handle table: handles 0 to capacity - 1, of which
    // 0 to 4 are the standard devices. DOS's own table has 255 (files 5 to
    // 254); a larger one is what a program gets from DOS's "set handle
    // count" (67h).
    std::uint16_t handle_capacity = 255;
};

// The configuration a user's command line sets (the tool's and the C ABI's
// default instance): the drives and places of users_drives_from_environment(),
// with QZUTIL_DOS_VERSION (such as "5.0"), QZUTIL_SHARING (0 or 1) and
// QZUTIL_DPMI (0 or 1) applied. What the drive settings refused is said on
// standard error, a line each. The one place, with that function, where
// the layer reads the environment.
DosConfig dos_config_from_environment();

// Whether device errors fail with their own numbers (the kernel's
// critical-error mode has SEM_FAILCRITICALERRORS); asked at each device
// error, as a program may change the mode at any time.
using FailsCriticalErrors = std::function<bool()>;

// The DOS layer asks `fails_critical_errors` how to report a device error
// and writes find records at the disk transfer address in the address
// space. Its
// settings() change the drive map and the answers of 30h, 1000h and 1686h;
// its native_paths() are those of its drive map.
std::unique_ptr<Dos> make_posix_dos(mem::AddressSpace& space, FailsCriticalErrors fails_critical_errors,
                                    const DosConfig& config);

}  // namespace qz::dos
