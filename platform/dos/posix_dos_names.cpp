// The POSIX drive's services on names: create, open, delete, attributes,
// rename, directories, canonical names.
#include "platform/dos/posix_drive.h"

namespace qz::dos {

// Carries out DOS operations on names against host directories. A DOS path is first resolved
// through the drive map into host names, then the entry or its directory is opened within that
// map, and creating, renaming and deleting go through those descriptors. Refusals come back as DOS
// error codes; create and open end in an OpenedFile that owns its descriptor, or stands for a
// device. The operations share the DriveContext: its drive map keeps names, attributes and current
// directories, so a change makes it forget what it touched, and its open-file table decides about
// sharing.
Result<OpenedFile> PosixDrive::create(DriveContext& c, std::string_view path, std::uint16_t attributes) {
    using R = Result<OpenedFile>;
    Resolution where;
    Device device = Device::kNone;
    if (const auto e = resolve_new_file(c, path, where, device)) return R::failure(e);
    // A device has nothing to empty and takes no attributes, so the create ends here with
    // read-write access.
    if (device != Device::kNone) return R{OpenedFile::of_device(device, kAccessReadWrite), kOk};
    const ResolvedPath& p = where.path;

    UniqueFd fd;
    std::string native_name;
    bool made = false;
    // An entry already there is emptied in place and keeps the spelling of its host name; only a
    // name with no match leads to a new file.
    if (const auto existing = c.drives.find_entry(p.drive, p.native_dir, p.name)) {
        // The file is emptied only once it is known that the create may
        // go ahead: not a directory, not read-only, open nowhere (in
        // this program or another, whatever the sharing mode).
        native_name = *existing;
        struct stat info;
        UniqueFd entry;
        // Starts as the drive the path names; the open reports here the drive it landed on, which
        // differs when a link leads onto another mapped drive.
        int opened_on = p.drive;
        if (const auto e = open_entry(c, p, native_name, entry, info, opened_on)) return R::failure(e);
        if (read_attributes(descriptor_path(entry.get(), join_host(p.native_dir, native_name)), info, native_name) &
            kAttrReadOnly)
            return R::failure(kAccessDenied);
        // Tested after the read-only attribute, so a read-only file on a protected drive is
        // answered with access denied and device_error is not called.
        if (const auto e = write_protected(c, p.drive, opened_on)) return R::failure(e);
        if (c.files.is_open(info)) return R::failure(kSharingViolation);
        if (const auto e = reopen(c, entry, p, native_name, O_RDWR, info, fd)) return R::failure(e);
        // The claim must come before the truncation: when it is refused, the file's contents are
        // still intact.
        if (const auto refused = c.files.claim_for_emptying(fd.get())) return R::failure(refused);
        if (::ftruncate(fd.get(), 0) != 0) return R::failure(c.native_error(errno, NativeOperation::kWrite));
        c.files.end_emptying(fd.get());
    } else {
        if (!short_form(p.name)) return R::failure(kPathNotFound);  // not a name DOS can write
        UniqueFd dir;
        int opened_on = p.drive;
        if (const auto e = open_directory(c, p, dir, opened_on)) return R::failure(e);
        if (const auto e = write_protected(c, p.drive, opened_on)) return R::failure(e);
        native_name = p.name;
        // DOS writes an empty extension as a final dot, which the host name does not carry:
        // "README." is made as "README".
        if (native_name.back() == '.') native_name.pop_back();
        // O_EXCL makes the call fail if the name has appeared since the lookup, so nothing made by
        // another program is taken over. O_NONBLOCK serves only the opening and is cleared again
        // before the file is handed out.
        fd.reset(::openat(dir.get(), native_name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
        if (!fd) return R::failure(c.native_error(errno));
        // From here on a failure may delete the name. A file that was there before the call is
        // never deleted.
        made = true;
        if (const auto refused = c.files.claim(fd.get(), kAccessReadWrite, kShareCodeCompat)) {
            remove_made(c, p, native_name);
            return R::failure(refused);
        }
    }
    c.drives.forget(p.native_dir);
    struct stat info;
    fstat(fd.get(), &info);
    c.drives.forget_attributes(info);
    // The archive bit is added to whatever the caller asks for, and the cast drops the high byte:
    // 0x01 (read-only) is written as 0x21. The descriptor is already open for writing, so a file
    // created read-only can still be filled through this handle.
    if (const int e = write_attributes(descriptor_path(fd.get(), join_host(p.native_dir, native_name)), info,
                                       static_cast<std::uint8_t>(attributes | kAttrArchive))) {
        fd.reset();
        if (made) remove_made(c, p, native_name);  // a failed create leaves no new file behind
        return R::failure(c.native_error(e));
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return R{OpenedFile::of_file(std::move(fd), info, kAccessReadWrite, kShareCodeCompat, true, false), kOk};
}

// Refusals that need only the file's status come first: its kind, size, attributes, write
// protection, sharing and a free handle. Only then is a descriptor for transfers opened. The claim
// comes last because it is made on that descriptor, and it can still refuse, in which case the
// UniqueFd closes it.
Result<OpenedFile> PosixDrive::open(DriveContext& c, std::string_view path, std::uint8_t access, std::uint8_t share) {
    using R = Result<OpenedFile>;
    Resolution where;
    Device device = Device::kNone;
    std::optional<std::string> native_name;
    if (const auto e = resolve_existing_file(c, path, where, device, native_name)) return R::failure(e);
    if (device != Device::kNone) return R{OpenedFile::of_device(device, access), kOk};
    const ResolvedPath& p = where.path;
    struct stat info;
    UniqueFd entry;
    int opened_on = p.drive;
    if (const auto e = open_entry(c, p, *native_name, entry, info, opened_on)) return R::failure(e);
    // A file DOS could not address to its end is refused whole, even for reading.
    if (too_large(info)) return R::failure(kAccessDenied);
    const std::uint8_t attributes =
        read_attributes(descriptor_path(entry.get(), join_host(p.native_dir, *native_name)), info, *native_name);
    if (access != kAccessRead && (attributes & kAttrReadOnly)) return R::failure(kAccessDenied);
    const bool read_only_drive = c.drives.is_read_only(p.drive) || c.drives.is_read_only(opened_on);
    if (access != kAccessRead && read_only_drive) return R::failure(c.device_error(kWriteProtected));
    // A read-only file opened for reading in compatibility mode is shared
    // as deny-write, as DOS does.
    const std::uint8_t effective_share =
        (share == kShareCodeCompat && access == kAccessRead && (attributes & kAttrReadOnly)) ? kShareCodeDenyWrite
                                                                                              : share;
    if (const auto refused = c.files.sharing_conflict(info, access, effective_share)) return R::failure(refused);
    // A full handle table is noticed before the file is opened for transfers or claimed, so there
    // is nothing to undo.
    if (c.files.free_slot() < 0) return R::failure(kTooManyOpenFiles);
    // The host descriptor is read-write where the host allows it, so that
    // region locks are exclusive whatever the DOS access; the access code
    // is enforced here. On a write-protected drive it is read-only.
    UniqueFd fd;
    bool fd_writable = !read_only_drive;
    // On a write-protected drive the failure is preset, which skips the read-write attempt and
    // leads straight to the read-only one below. Access there can only be reading, as anything
    // else was refused above.
    std::uint8_t failed = read_only_drive ? std::uint8_t{kAccessDenied} : reopen(c, entry, p, *native_name, O_RDWR, info, fd);
    // A host file without write permission fails the first attempt but can still be read. Any
    // other access code gets the first failure as its answer.
    if (failed && access == kAccessRead) {
        fd_writable = false;
        failed = reopen(c, entry, p, *native_name, O_RDONLY, info, fd);
    }
    if (failed) return R::failure(failed);
    if (const auto refused = c.files.claim(fd.get(), access, effective_share)) return R::failure(refused);
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return R{OpenedFile::of_file(std::move(fd), info, access, effective_share, fd_writable, read_only_drive), kOk};
}

// Answers for directories as well as files, since find_named_entry accepts an entry of any kind.
// The entry is opened with O_PATH, which needs no read permission on the file itself.
Result<std::uint16_t> PosixDrive::get_attributes(DriveContext& c, std::string_view path) {
    using R = Result<std::uint16_t>;
    UniqueFd entry;
    std::string native_name, native_path;
    struct stat info;
    int drive = 0, opened_on = 0;
    if (const auto e = find_named_entry(c, path, entry, native_name, native_path, info, drive, opened_on)) return R::failure(e);
    return R{read_attributes(descriptor_path(entry.get(), native_path), info, native_name), kOk};
}

// Works on files and directories alike, and only the low byte of the attributes is used.
Status PosixDrive::set_attributes(DriveContext& c, std::string_view path, std::uint16_t attributes) {
    UniqueFd entry;
    std::string native_name, native_path;
    struct stat info;
    int drive = 0, opened_on = 0;
    if (const auto e = find_named_entry(c, path, entry, native_name, native_path, info, drive, opened_on)) return {e};
    if (const auto e = write_protected(c, drive, opened_on)) return {e};
    // Forgotten before the write, so that even after a failed one the next query does not rely on
    // the old cached value.
    c.drives.forget_attributes(info);
    if (const int e =
            write_attributes(descriptor_path(entry.get(), native_path), info, static_cast<std::uint8_t>(attributes)))
        return {c.native_error(e)};
    return {};
}

// Moves an entry between two directory descriptors and refuses a target name that another entry
// holds. Files may change directory; a directory may only change its name where it is. All
// refusals are settled before the cached names are forgotten and the host is asked.
Status PosixDrive::rename(DriveContext& c, std::string_view from, std::string_view to) {
    Resolution source, target;
    std::optional<std::string> source_name;
    if (const auto e = resolve_rename(c, from, to, source, target, source_name)) return {e};
    const ResolvedPath& s = source.path;
    const ResolvedPath& t = target.path;
    const std::string source_path = join_host(s.native_dir, *source_name);
    UniqueFd source_dir;
    struct stat info;
    int source_on = s.drive;
    if (const auto e = open_parent(c, s, *source_name, source_dir, info, source_on)) return {e};
    if (S_ISDIR(info.st_mode)) {
        if (t.native_dir != s.native_dir) return {kAccessDenied};  // DOS moves only files
        // A current directory (or one holding it) keeps its name.
        std::vector<std::string> renamed = s.dirs;
        renamed.push_back(*source_name);
        // Several letters may be mapped to the same host root, each with its own current
        // directory, so all 26 are looked at. If C: and D: share a root and D: is in GAMES\SAVE,
        // renaming C:\GAMES compares {GAMES} with the start of {GAMES, SAVE} and is refused.
        for (int drive = 0; drive < 26; ++drive) {
            if (!c.drives.is_mapped(drive) || c.drives.native_path(drive, {}) != c.drives.native_path(s.drive, {})) continue;
            const auto& cwd = c.drives.current_directory(drive);
            if (cwd.size() >= renamed.size() && std::equal(renamed.begin(), renamed.end(), cwd.begin()))
                return {kAccessDenied};
        }
    } else if (!S_ISLNK(info.st_mode) && held_open(c, source_dir, *source_name, info)) {
        // A link is exempt, because renaming it does not touch the file it leads to, which is the
        // one that may be open.
        return {kSharingViolation};
    }
    std::string target_name = t.name;
    if (target_name.back() == '.') target_name.pop_back();
    const std::string target_path = join_host(t.native_dir, target_name);
    // An unchanged name succeeds with nothing done. RENAME_NOREPLACE would otherwise report the
    // entry's own name as taken.
    if (target_path == source_path) return {};
    // Renaming readme.txt to README.TXT finds readme.txt itself here and goes on, which is how a
    // change of case alone gets through.
    if (const auto existing = c.drives.find_entry(t.drive, t.native_dir, t.name)) {
        // Only the same entry under another case may take the name.
        if (join_host(t.native_dir, *existing) != source_path) return {kAccessDenied};
    } else if (!short_form(t.name)) {
        return {kPathNotFound};
    }
    UniqueFd target_dir;
    int target_on = t.drive;
    if (const auto e = open_directory(c, t, target_dir, target_on)) return {e};
    if (const auto e = write_protected(c, source_on, target_on)) return {e};
    c.drives.forget(s.native_dir);
    c.drives.forget(t.native_dir);
    if (::renameat2(source_dir.get(), source_name->c_str(), target_dir.get(), target_name.c_str(),
                    RENAME_NOREPLACE) != 0) {
        // EEXIST means the name was taken after the lookup above. EINVAL alone leads on to the
        // fallback; every other error ends the rename.
        if (errno != EINVAL) return {errno == EEXIST ? std::uint8_t{kAccessDenied} : c.native_error(errno)};
        // A file system without RENAME_NOREPLACE: the name was free a
        // moment ago.
        struct stat taken;
        // A plain renameat would silently replace an existing file, hence this look first. Links
        // are not followed, so even one that leads nowhere counts as taken.
        if (fstatat(target_dir.get(), target_name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
            return {kAccessDenied};
        if (::renameat(source_dir.get(), source_name->c_str(), target_dir.get(), target_name.c_str()) != 0)
            return {c.native_error(errno)};
    }
    return {};
}

// A name that is already taken, by a file or a directory, gives access denied; a name DOS could
// not write gives path not found. The existing entry is looked for first, so a long host name that
// matches is reported as taken.
Status PosixDrive::make_directory(DriveContext& c, std::string_view path) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return {where.error};
    const ResolvedPath& p = where.path;
    if (p.name.empty() || p.name == "." || p.name == ".." || has_wildcards(p.name)) return {kPathNotFound};
    if (c.drives.find_entry(p.drive, p.native_dir, p.name)) return {kAccessDenied};
    if (!short_form(p.name)) return {kPathNotFound};
    UniqueFd dir;
    int opened_on = p.drive;
    if (const auto e = open_directory(c, p, dir, opened_on)) return {e};
    if (const auto e = write_protected(c, p.drive, opened_on)) return {e};
    std::string native_name = p.name;
    if (native_name.back() == '.') native_name.pop_back();
    c.drives.forget(p.native_dir);
    // The mode is the widest one and the process's umask narrows it.
    if (::mkdirat(dir.get(), native_name.c_str(), 0777) != 0) return {c.native_error(errno)};
    return {};
}

// Removes the directory through a descriptor of its parent. An empty list of names is refused
// first, and the later steps depend on that: they take the last name and everything before it.
Status PosixDrive::remove_directory(DriveContext& c, std::string_view path) {
    int drive = 0;
    std::vector<std::string> dirs;
    if (const auto e = resolve_directory(c, path, drive, dirs)) return {e};
    if (dirs.empty()) return {kAccessDenied};  // the root
    const auto& cwd = c.drives.current_directory(drive);
    if (cwd == dirs) return {kRemoveCurrentDirectory};
    // A directory that holds the current one is refused with a different code. With \A\B current,
    // removing \A\B gives kRemoveCurrentDirectory, while removing \A gives kAccessDenied.
    if (cwd.size() > dirs.size() && std::equal(dirs.begin(), dirs.end(), cwd.begin())) return {kAccessDenied};
    int opened_on = drive;
    const UniqueFd parent(
        c.drives.open_entry(drive, {dirs.begin(), dirs.end() - 1}, O_PATH | O_DIRECTORY, 0, &opened_on));
    if (!parent) return {kPathNotFound};
    if (const auto e = write_protected(c, drive, opened_on)) return {e};
    // Two listings go stale: the directory's own and the one of its parent, where its name
    // appears.
    c.drives.forget(c.drives.native_path(drive, dirs));
    c.drives.forget(c.drives.native_path(drive, {dirs.begin(), dirs.end() - 1}));
    // The host does the test for emptiness: a directory with entries in it makes this call fail,
    // and that error is translated for DOS.
    if (::unlinkat(parent.get(), dirs.back().c_str(), AT_REMOVEDIR) != 0) return {c.native_error(errno)};
    return {};
}

// The current directory is replaced only once the new one has been resolved, so a failed change
// leaves the old one in force.
Status PosixDrive::change_directory(DriveContext& c, std::string_view path) {
    int drive = 0;
    std::vector<std::string> dirs;
    if (const auto e = resolve_directory(c, path, drive, dirs)) return {e};
    c.drives.set_current_directory(drive, std::move(dirs));
    return {};
}

Status PosixDrive::remove(DriveContext& c, std::string_view path, bool read_only_refused) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return {where.error};
    const ResolvedPath& p = where.path;
    if (p.name.empty()) return {kPathNotFound};
    if (p.name == "." || p.name == "..") return {kAccessDenied};
    const auto native_name = c.drives.find_entry(p.drive, p.native_dir, p.name);
    if (!native_name) return {kFileNotFound};
    UniqueFd dir;
    struct stat info;
    int opened_on = p.drive;
    if (const auto e = open_parent(c, p, *native_name, dir, info, opened_on)) return {e};
    if (S_ISDIR(info.st_mode)) return {kAccessDenied};
    // For a link both tests would concern its target, so they are skipped and read_only_refused
    // has no effect on it.
    if (!S_ISLNK(info.st_mode)) {
        if (read_only_refused &&
            (read_attributes(in_directory(dir, p, *native_name), info, *native_name) & kAttrReadOnly))
            return {kAccessDenied};
        if (held_open(c, dir, *native_name, info)) return {kSharingViolation};
    }
    if (const auto e = write_protected(c, p.drive, opened_on)) return {e};
    if (::unlinkat(dir.get(), native_name->c_str(), 0) != 0) return {c.native_error(errno)};
    c.drives.forget(p.native_dir);
    return {};
}

// Gives the directory as its host names from the drive's root, with an empty list for the root
// itself. The outputs may already be filled in when an error is returned, so callers must test the
// result before using them.
std::uint8_t PosixDrive::resolve_directory(DriveContext& c, std::string_view path, int& drive, std::vector<std::string>& dirs) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return where.error;
    drive = where.path.drive;
    dirs = where.path.dirs;
    const std::string& name = where.path.name;
    // No last component is left after a trailing separator or for the root, and the directories
    // resolved so far are the answer.
    if (name.empty() || name == ".") return kOk;
    if (name == "..") {
        // {A, B} becomes {A}; at the root there is nothing to drop, and ".." stays there.
        if (!dirs.empty()) dirs.pop_back();
        return kOk;
    }
    const auto native_name = c.drives.find_entry(where.path.drive, where.path.native_dir, name);
    // This must precede the stat below, which follows links and would otherwise look at a
    // directory outside the mapped drives.
    if (!native_name || c.drives.leads_outside(join_host(where.path.native_dir, *native_name))) return kPathNotFound;
    struct stat info;
    if (stat(join_host(where.path.native_dir, *native_name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return kPathNotFound;
    // The host's spelling is stored, not the caller's, so that lists of names can be compared
    // directly with a current directory.
    dirs.push_back(*native_name);
    return kOk;
}

std::uint8_t PosixDrive::find_named_entry(DriveContext& c, std::string_view path, UniqueFd& entry, std::string& native_name,
                              std::string& native_path, struct stat& info, int& drive, int& opened_on) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return where.error;
    const ResolvedPath& p = where.path;
    // An empty name, as for the root, is a path not found; a wildcard is a file not found, since
    // one entry has to be named.
    if (p.name.empty() || has_wildcards(p.name)) return p.name.empty() ? kPathNotFound : kFileNotFound;
    std::vector<std::string> names;
    drive = p.drive;
    // The dots are turned into the real directory, whose last name becomes the entry's: from \A\B,
    // ".." gives {A} and the name A. If that ends at the root, there is no name to give and the
    // call fails.
    if (p.name == "." || p.name == "..") {
        if (const auto e = resolve_directory(c, path, drive, names)) return e;
        if (names.empty()) return kPathNotFound;
        native_name = names.back();
    } else {
        const auto found = c.drives.find_entry(p.drive, p.native_dir, p.name);
        if (!found) return kFileNotFound;
        native_name = *found;
        names = names_of(p, native_name);
    }
    native_path = c.drives.native_path(drive, names);
    const int fd = c.drives.open_entry(drive, names, O_PATH, 0, &opened_on);
    // A negative result is the host's error number with its sign changed, so -EXDEV is handed on
    // as EXDEV and becomes access denied.
    if (fd < 0) return entry_error(c, -fd);
    entry.reset(fd);
    if (fstat(entry.get(), &info) != 0) return c.native_error(errno);
    return kOk;
}

}  // namespace qz::dos
