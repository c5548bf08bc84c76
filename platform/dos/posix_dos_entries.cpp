// The POSIX drive's native entries, opened within the drive map, and the
// services that keep files whole (posix_files.h holds their native side).
#include "platform/dos/posix_drive.h"

namespace qz::dos {

// Does the POSIX drive's work on native entries: measures free space, identifies files, replaces
// them whole and opens them for the drive's other services. An entry is first opened with O_PATH,
// which is enough to examine it, and reopen() then gets a usable descriptor and checks that it is
// still the same file. A replacement is written to a pending file while the old one stays, until
// finish_replacement() publishes it. The helpers return a DOS error with 0 for success and hand
// descriptors back through their parameters, whereas finish_replacement() returns a native errno.
FreeSpace PosixDrive::free_space(DriveContext& c, int drive) {
    FreeSpace space;  // 0xFFFF: invalid drive
    if (!c.drives.ensure_root(drive)) return space;
    struct statvfs info;
    if (fstatvfs(c.drives.root_fd(drive), &info) != 0) return space;
    // Report as DOS did for big disks: 512-byte sectors, clusters of up to
    // 64 sectors, counts capped at 65535 (about 2 GB).
    const std::uint64_t total = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    // f_bavail leaves out blocks reserved for the superuser, so this is what an ordinary program
    // can still use.
    const std::uint64_t available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    // The cluster doubles until the count fits 16 bits. For 100 MiB, 512-byte clusters would give
    // 204800 and 1024-byte ones 102400, so it stops at 4 sectors with 51200 clusters.
    std::uint64_t sectors_per_cluster = 1;
    while (sectors_per_cluster < 64 && total / (sectors_per_cluster * 512) > 0xFFFF) sectors_per_cluster *= 2;
    const std::uint64_t cluster = sectors_per_cluster * 512;
    space.sectors_per_cluster = static_cast<std::uint16_t>(sectors_per_cluster);
    space.bytes_per_sector = 512;
    // Past 64 sectors per cluster only the cap is left: 4 GiB would be 131072 clusters of 32 KB
    // and is reported as 65535.
    space.total_clusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(total / cluster, 0xFFFF));
    space.available_clusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(available / cluster, 0xFFFF));
    return space;
}

Result<FileIdentity> PosixDrive::file_identity(DriveContext& c, std::string_view path) {
    using R = Result<FileIdentity>;
    UniqueFd entry;
    std::string native_name, native_path;
    struct stat info;
    int drive = 0, opened_on = 0;
    if (const auto e = find_named_entry(c, path, entry, native_name, native_path, info, drive, opened_on)) return R::failure(e);
    // Device and inode go together, since an inode number is unique only within its device.
    // Different paths that give the same pair lead to the same file.
    return R{FileIdentity{info.st_dev, info.st_ino}, kOk};
}

// Makes every check of a create up front and leaves the old file's content alone. The open
// returned is on the pending file, which carries the target's directory and name for publishing.
Result<OpenedFile> PosixDrive::create_replacement(DriveContext& c, std::string_view path,
                                                  std::optional<std::uint16_t> attributes) {
    using R = Result<OpenedFile>;
    Resolution where;
    Device device = Device::kNone;
    if (const auto e = resolve_new_file(c, path, where, device)) return R::failure(e);
    // A device name has nothing to replace, so it is returned without a pending file.
    if (device != Device::kNone) return R{OpenedFile::of_device(device, kAccessReadWrite), kOk};
    const ResolvedPath& p = where.path;

    auto pending = std::make_unique<PendingFile>();
    if (attributes) pending->attributes = static_cast<std::uint8_t>(*attributes);
    if (const auto existing = c.drives.find_entry(p.drive, p.native_dir, p.name)) {
        // The checks of a create over the file: a regular file inside
        // the map, not read-only, on a writable drive, held open by no
        // program in a way a create would break.
        struct stat info;
        UniqueFd entry;
        int opened_on = p.drive;
        if (const auto e = open_entry(c, p, *existing, entry, info, opened_on)) return R::failure(e);
        // The name found in the directory is used, not the one the program wrote, because the two
        // may be spelled differently.
        const std::string native_path = join_host(p.native_dir, *existing);
        if (read_attributes(descriptor_path(entry.get(), native_path), info, *existing) & kAttrReadOnly)
            return R::failure(kAccessDenied);
        if (const auto e = write_protected(c, p.drive, opened_on)) return R::failure(e);
        if (c.files.is_open(info)) return R::failure(kSharingViolation);
        // An O_PATH descriptor cannot be read or carry locks, so seeing the opens of other
        // processes takes a real one. It belongs to this branch only and is not the descriptor
        // handed back.
        UniqueFd probe;
        if (reopen(c, entry, p, *existing, O_RDONLY, info, probe) == kOk) {
            if (const auto refused = c.files.claim(probe.get(), kAccessReadWrite, kShareCodeCompat))
                return R::failure(refused);
            if (c.files.held_by_other_open(probe.get())) return R::failure(kSharingViolation);
        }
        // A link is followed: the file it leads to is the one replaced.
        char* real = ::realpath(native_path.c_str(), nullptr);
        if (real == nullptr) return R::failure(c.native_error(errno));
        // realpath() allocates its result, so it is copied and freed before anything else can
        // return.
        const std::string target = real;
        std::free(real);
        const std::size_t slash = target.rfind('/');
        // "/a/b/FILE.TXT" splits into "/a/b" and "FILE.TXT". For "/FILE.TXT" the slash is at 0 and
        // the directory has to be "/", not an empty string.
        pending->directory = slash == 0 ? "/" : target.substr(0, slash);
        pending->target_name = target.substr(slash + 1);
        pending->replaces_existing = true;
        pending->old_info = info;
    } else {
        if (!short_form(p.name)) return R::failure(kPathNotFound);  // not a name DOS can write
        UniqueFd dir;
        int opened_on = p.drive;
        if (const auto e = open_directory(c, p, dir, opened_on)) return R::failure(e);
        if (const auto e = write_protected(c, p.drive, opened_on)) return R::failure(e);
        pending->directory = p.native_dir;
        pending->target_name = p.name;
        // A trailing dot only marks an empty extension, so "NAME." is stored as "NAME".
        if (pending->target_name.back() == '.') pending->target_name.pop_back();
    }
    UniqueFd fd(open_pending(*pending));
    if (!fd) return R::failure(c.native_error(errno));
    struct stat info;
    // This describes the pending file, so the handle is recorded under that file's device and
    // inode, not the old file's.
    fstat(fd.get(), &info);
    // Kept aside because `pending` is moved into the result before the flag is set there.
    const bool replaces_existing = pending->replaces_existing;
    OpenedFile opened = OpenedFile::of_file(std::move(fd), info, kAccessReadWrite, kShareCodeCompat, true, false);
    opened.pending = std::move(pending);
    opened.replaces_existing = replaces_existing;
    return R{std::move(opened), kOk};
}

int PosixDrive::finish_replacement(DriveContext& c, int fd, PendingFile& pending) {
    const int e = publish_pending(fd, pending);
    // Done after publishing, whether or not it worked, so that later lookups do not rest on what
    // the map knew of the directory before.
    c.drives.forget(pending.directory);
    return e;
}

// Opens an entry for examination only: O_PATH needs no read permission on the file and does not
// start a device or wait on a pipe. The drive map returns a negative errno on failure, hence the
// change of sign. For anything but a regular file the result is kAccessDenied, though `entry` and
// `info` are filled.
std::uint8_t PosixDrive::open_entry(DriveContext& c, const ResolvedPath& p, const std::string& native_name, UniqueFd& entry, struct stat& info,
                        int& opened_on) {
    const int fd = c.drives.open_entry(p.drive, names_of(p, native_name), O_PATH, 0, &opened_on);
    if (fd < 0) return entry_error(c, -fd);
    entry.reset(fd);
    if (fstat(entry.get(), &info) != 0) return c.native_error(errno);
    return is_regular(info) ? std::uint8_t{kOk} : std::uint8_t{kAccessDenied};
}

std::uint8_t PosixDrive::reopen(DriveContext& c, const UniqueFd& entry, const ResolvedPath& p, const std::string& native_name, int flags,
                    const struct stat& info, UniqueFd& fd) {
    // O_NONBLOCK keeps the open from waiting if a pipe has taken the name, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd.reset(::open(descriptor_path(entry.get(), "").c_str(), flags));
    if (!fd && errno == ENOENT) {
        // The second attempt goes by name through the drive map, and a name may lead to another
        // file by now, which the comparison below catches.
        const int again = c.drives.open_entry(p.drive, names_of(p, native_name), flags);
        if (again < 0) return entry_error(c, -again);
        fd.reset(again);
    } else if (!fd) {
        return c.native_error(errno);
    }
    struct stat opened;
    if (fstat(fd.get(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        // The wrong file is closed at once, so a failure never hands back an open descriptor.
        fd.reset();
        return kAccessDenied;  // replaced meanwhile
    }
    return kOk;
}

std::uint8_t PosixDrive::open_directory(DriveContext& c, const ResolvedPath& p, UniqueFd& dir, int& opened_on) {
    const int fd = c.drives.open_entry(p.drive, p.dirs, O_PATH | O_DIRECTORY, 0, &opened_on);
    // -EXDEV becomes "path not found" here and does not go through the general translation of
    // native errors.
    if (fd < 0) return fd == -EXDEV ? std::uint8_t{kPathNotFound} : c.native_error(-fd);
    dir.reset(fd);
    return kOk;
}

// Opens the directory and describes the entry in it without opening the entry. A symbolic link is
// described itself, not its target, and `dir` stays open so that the caller can act on the name
// relative to it.
std::uint8_t PosixDrive::open_parent(DriveContext& c, const ResolvedPath& p, const std::string& native_name, UniqueFd& dir, struct stat& info,
                         int& opened_on) {
    if (const auto e = open_directory(c, p, dir, opened_on)) return e;
    if (fstatat(dir.get(), native_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return c.native_error(errno);
    return kOk;
}

// Asks this program's own table first, which needs no descriptor, and then the lock bytes that
// other processes set. With sharing off, or for anything but a regular file, the second question
// is not asked.
bool PosixDrive::held_open(DriveContext& c, const UniqueFd& dir, const std::string& native_name,
                           const struct stat& info) {
    if (c.files.is_open(info)) return true;
    if (!is_regular(info) || !c.files.sharing()) return false;
    const UniqueFd probe(
        ::openat(dir.get(), native_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    // The order matters: the descriptor has to be valid before fstat(), and the file has to be the
    // one in `info` before its lock bytes mean anything.
    return probe && fstat(probe.get(), &opened) == 0 && opened.st_ino == info.st_ino &&
           opened.st_dev == info.st_dev && c.files.held_by_any(probe.get());
}

// Takes back a file that was made. It is a best effort with no result: a failed open or unlink is
// passed over, and the directory is forgotten either way. With flags 0, unlinkat() does not remove
// a directory.
void PosixDrive::remove_made(DriveContext& c, const ResolvedPath& p, const std::string& native_name) {
    const UniqueFd dir(c.drives.open_entry(p.drive, p.dirs, O_PATH | O_DIRECTORY));
    if (dir) ::unlinkat(dir.get(), native_name.c_str(), 0);
    c.drives.forget(p.native_dir);
}

}  // namespace qz::dos
