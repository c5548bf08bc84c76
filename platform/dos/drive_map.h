// The drive map: drive letters to native directories, each with its own
// current directory, and the resolution of DOS paths to native paths.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/confined_open.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/name_cache.h"

namespace qz::dos {

class MemoryDrive;

struct DriveConfig {
    std::string native_root;  // native directory the drive's root is
    std::string label;      // volume label, up to 11 characters; empty: none
    // The library's own folder (see open_own_folder): native_root and the
    // folder above it are made on first use, mode 0700, and used only while
    // they are this user's alone. Any other drive's root is used as it is
    // and nothing is made in it.
    bool own_folder = false;
    std::vector<std::string> subdirectories;  // made in the own folder on first use, e.g. "WINDOWS/SYSTEM"
    bool read_only = false;                   // every change fails with "write-protected" (19)
    // A drive kept in memory (native_root is then its own name, never a
    // directory of this computer's).
    std::shared_ptr<MemoryDrive> memory = nullptr;
};

// A DOS path split at its last component, with every directory before it
// found on the host.
struct ResolvedPath {
    int drive = 0;                      // 0 = A:
    std::vector<std::string> dirs;      // native names from the drive's root to the parent
    std::string native_dir;               // native path of the parent directory
    std::string name;                   // the last component as written; empty for the root
    std::optional<DirectoryStamp> dir_stamp;  // native_dir's stamp as the resolution looked at it, if it did
};

struct Resolution {
    ResolvedPath path;
    std::uint8_t error = 0;  // DOS error when the path cannot be resolved
};

// What a lookup found: the entry's native name, the short name DOS reports for
// it (when asked for), and the entry's own status (a link as the link) when
// the lookup looked at the entry itself.
struct FoundEntry {
    std::string native_name;
    std::string short_name;
    std::optional<struct statx> status;
};

// The stat form of a statx result.
struct stat status_of(const struct statx& info);

// A native path: a directory and a name in it.
std::string join_host(const std::string& dir, std::string_view name);

// The entries of a native directory (without "." and ".."); empty when it
// cannot be read.
std::vector<std::string> list_native_directory(const std::string& native_dir);

class DriveMap {
public:
    static constexpr std::size_t kMaxPath = 127;  // DOS path buffers hold 128 bytes with the NUL

    // Maps (or with an empty host root unmaps) a drive, 0 = A:.
    void map(int drive, DriveConfig config);
    bool is_mapped(int drive) const;
    bool is_read_only(int drive) const;
    // The drive's tree when it is kept in memory; null for a drive on this
    // computer's directories or none.
    std::shared_ptr<MemoryDrive> memory(int drive) const;
    const DriveConfig* config(int drive) const;
    void set_label(int drive, std::string label);

    int current_drive() const { return current_; }
    bool select_drive(int drive);

    // Makes the host cwd the current drive and directory: the mapped drive
    // whose root holds it most closely.
    void start_in(const std::string& native_cwd);

    // Resolves everything but the last component of a DOS path.
    Resolution resolve(std::string_view dos_path);

    // The drive's cache of directory listings and short names (copies of
    // the map share it); a cache of its own for a drive not mapped.
    std::shared_ptr<NameCache> names(int drive) const;

    // The short names of a native directory of the drive (see name_directory).
    // The aliases given are remembered with the drive, per native directory,
    // as a DOS file system keeps them on disk: a name that a search reported
    // goes on naming the same file when other entries are made or removed.
    // `stamp`: the directory's stamp if the caller has just taken it.
    std::shared_ptr<const DirectoryListing> listing(int drive, const std::string& native_dir,
                                                    const std::optional<DirectoryStamp>& stamp = std::nullopt);

    // The native name of the entry that a DOS name (no wildcards) names in a
    // native directory of the drive: the exact native name first, then the short
    // name DOS reports (aliases included), then the native name in any case.
    std::optional<std::string> find_entry(int drive, const std::string& native_dir, std::string_view dos_name);
    // The same, with the short name DOS reports for the entry found.
    std::optional<NamedEntry> find_entry_with_short_name(int drive, const std::string& native_dir,
                                                         std::string_view dos_name);
    // Either of them (the short name left empty unless asked for), with the
    // entry's status when the lookup took it; `dir_stamp` is the directory's
    // stamp if the caller has just taken it.
    std::optional<FoundEntry> look_up(int drive, const std::string& native_dir, std::string_view dos_name,
                                      bool with_short_name, std::optional<DirectoryStamp> dir_stamp = std::nullopt);

    // The short name DOS reports for one native entry: its own upper-case
    // name when that is already its spelling, else the directory's naming.
    std::string short_name_of(int drive, const std::string& native_dir, const std::string& native_name);

    // What the layer changed: a native directory's listing, or a file's stored
    // attributes, is read again on the next look (by every drive).
    void forget(const std::string& native_dir);
    void forget_attributes(const struct stat& info);

    // The native path of a drive's root and of a list of names under it.
    std::string native_path(int drive, const std::vector<std::string>& dirs) const;

    // The current directory of a drive, as native names.
    const std::vector<std::string>& current_directory(int drive) const;
    void set_current_directory(int drive, std::vector<std::string> dirs);

    // Opens the drive's root on first use (making the library's own
    // folder): false when the drive cannot be used, with the reason in
    // problem(). A root on a pseudo file system is refused.
    bool ensure_root(int drive);
    // Why the drive could not be used when it was last tried, as one line
    // for the user; empty when it could (or has not been tried).
    std::string problem(int drive) const;

    // Whether a native entry is a symbolic link whose target lies outside
    // every mapped drive (or cannot be found): such an entry is not followed,
    // so that no DOS path reaches outside the drive map.
    bool leads_outside(const std::string& native_path);

    // The drive's root directory, held open from its first use; -1 when the
    // drive cannot be used.
    int root_fd(int drive);

    // Opens the native entry named by native names from a drive's root (none:
    // the root) with open(2) `flags`, in one step that stays inside the
    // drive map: links are followed while they stay beneath the drive's
    // root, and a link out of it only when its target lies inside another
    // mapped drive, which is then opened beneath that drive's root. An
    // entry on a pseudo file system is not opened (-EACCES). Gives the
    // descriptor or -errno (-EXDEV: the path leads outside every drive);
    // `opened_on` gets the drive it was opened beneath.
    int open_entry(int drive, const std::vector<std::string>& names, int flags, mode_t mode = 0,
                   int* opened_on = nullptr);

    // Whether a native entry is a directory that paths go through (a
    // directory, or a link to one inside the drive map): the stamp of the
    // directory reached, or nothing. `seen` is the entry's own status if the
    // caller has just taken it.
    std::optional<DirectoryStamp> followed_directory(const std::string& native_path,
                                                     const std::optional<struct statx>& seen = std::nullopt);

private:
    // followed_directory for a drive's entry, the drive kept in memory or
    // not.
    std::optional<DirectoryStamp> directory_at(int drive, const std::string& native_path,
                                               const std::optional<struct statx>& seen);
    // The stamp of a drive's root, taken through the descriptor held for it;
    // nothing for any other directory.
    std::optional<DirectoryStamp> root_stamp(int drive, const std::string& native_dir);

    struct Drive {
        DriveConfig config;
        std::vector<std::string> cwd;
        bool ready = false;
        std::string real_root;  // the root with every link resolved, once ready
        std::shared_ptr<const UniqueFd> root;  // the root directory, once ready
        std::shared_ptr<NameCache> names = std::make_shared<NameCache>();
        std::string problem;  // why the root could not be used
    };
    std::array<std::optional<Drive>, 26> drives_;
    int current_ = 2;
};

}  // namespace qz::dos
