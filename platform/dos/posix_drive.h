// The drives mapped to this computer's directories (the drive map's
// entries, with their name caches and confined opens) behind the Drive
// seam: posix_dos_names.cpp holds the services on names,
// posix_dos_entries.cpp the entries opened within the drive map and the
// files kept whole. One object serves every such drive of a map, as a
// host link may lead from one of them onto another.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/confined_open.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/native_paths.h"
#include "platform/dos/open_files.h"

namespace qz::dos {

// The native names from a drive's root to an entry.
inline std::vector<std::string> names_of(const ResolvedPath& p, const std::string& native_name) {
    std::vector<std::string> names = p.dirs;
    names.push_back(native_name);
    return names;
}

inline bool is_regular(const struct stat& info) { return S_ISREG(info.st_mode); }

inline bool too_large(const struct stat& info) { return static_cast<std::uint64_t>(info.st_size) > kLargestFile; }

class PosixDrive final : public Drive {
public:
    FreeSpace free_space(DriveContext& c, int drive) override;
    Result<OpenedFile> create(DriveContext& c, std::string_view path, std::uint16_t attributes) override;
    Result<OpenedFile> open(DriveContext& c, std::string_view path, std::uint8_t access, std::uint8_t share) override;
    // A symbolic link is removed as the entry it is, whatever it leads to:
    // its target is never looked at, let alone changed. Deleting a name
    // needs no change of the file's mode on this host (the directory's
    // permission decides): a forced delete changes nothing of the file,
    // whose other names keep their attributes.
    Status remove(DriveContext& c, std::string_view path, bool read_only_refused) override;
    Result<std::uint16_t> get_attributes(DriveContext& c, std::string_view path) override;
    Status set_attributes(DriveContext& c, std::string_view path, std::uint16_t attributes) override;
    // A symbolic link is renamed as the entry it is.
    Status rename(DriveContext& c, std::string_view from, std::string_view to) override;
    Status make_directory(DriveContext& c, std::string_view path) override;
    Status remove_directory(DriveContext& c, std::string_view path) override;
    Status change_directory(DriveContext& c, std::string_view path) override;
    Result<FileIdentity> file_identity(DriveContext& c, std::string_view path) override;
    Result<OpenedFile> create_replacement(DriveContext& c, std::string_view path,
                                          std::optional<std::uint16_t> attributes) override;
    int finish_replacement(DriveContext& c, int fd, PendingFile& pending) override;
    void mark_written(int fd) override { mark_archive(fd); }
    std::optional<std::string> native_path_of(DriveContext& c, std::string_view dos_path) override {
        return dos::native_path_of(c.drives, dos_path);
    }

private:
    // An entry that could not be opened within the drive map: a path that
    // leads outside every drive is refused as access denied.
    static std::uint8_t entry_error(DriveContext& c, int native_errno) {
        return native_errno == EXDEV ? std::uint8_t{kAccessDenied} : c.native_error(native_errno);
    }
    // Every change on a write-protected drive fails with 19, a device
    // error like any other.
    // A link may lead onto another drive: the drive an entry was opened on
    // counts as well as the one its path names.
    static std::uint8_t write_protected(DriveContext& c, int drive, int opened_on) {
        return c.drives.is_read_only(drive) || c.drives.is_read_only(opened_on) ? c.device_error(kWriteProtected)
                                                                                 : std::uint8_t{kOk};
    }

    // ---- native entries, opened within the drive map ----
    // The file a path names, opened for what it is (O_PATH: nothing of a
    // device or FIFO is touched) and looked at: only regular files are
    // files; directories, FIFOs, sockets and devices are refused with 5.
    static std::uint8_t open_entry(DriveContext& c, const ResolvedPath& p, const std::string& native_name,
                                   UniqueFd& entry, struct stat& info, int& opened_on);

    // Opens for transfers the very file `entry` stands for (never blocking),
    // through the descriptor itself; where /proc is missing, by its names
    // again, checked to be the same file.
    static std::uint8_t reopen(DriveContext& c, const UniqueFd& entry, const ResolvedPath& p,
                               const std::string& native_name, int flags, const struct stat& info, UniqueFd& fd);

    // The directory a path's last component is in.
    static std::uint8_t open_directory(DriveContext& c, const ResolvedPath& p, UniqueFd& dir, int& opened_on);

    // The directory holding an entry, and the entry's own status (a link
    // as the link).
    static std::uint8_t open_parent(DriveContext& c, const ResolvedPath& p, const std::string& native_name,
                                    UniqueFd& dir, struct stat& info, int& opened_on);

    // A path to an entry through its directory's descriptor.
    static std::string in_directory(const UniqueFd& dir, const ResolvedPath& p, const std::string& native_name) {
        return join_host(descriptor_path(dir.get(), p.native_dir), native_name);
    }

    // Whether a regular file is open, in this program or (through its
    // reserved lock bytes) in any other.
    static bool held_open(DriveContext& c, const UniqueFd& dir, const std::string& native_name,
                          const struct stat& info);

    // Takes back a file this layer has just made.
    static void remove_made(DriveContext& c, const ResolvedPath& p, const std::string& native_name);

    // ---- names ----
    // A directory named by a DOS path, "." and ".." and a trailing separator
    // allowed.
    static std::uint8_t resolve_directory(DriveContext& c, std::string_view path, int& drive,
                                          std::vector<std::string>& dirs);

    // The entry a DOS path names ("." and ".." as the directories they
    // stand for; the root has no entry), opened as O_PATH within the drive
    // map, links inside the map followed.
    static std::uint8_t find_named_entry(DriveContext& c, std::string_view path, UniqueFd& entry,
                                         std::string& native_name, std::string& native_path, struct stat& info,
                                         int& drive, int& opened_on);
};

}  // namespace qz::dos
