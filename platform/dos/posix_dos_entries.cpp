// The DOS layer's host entries, opened within the drive map, and the
// services that keep files whole (posix_files.h holds their host side).
#include "platform/dos/posix_dos_layer.h"

namespace qz::dos {

Result<FileIdentity> PosixDosImpl::file_identity(std::string_view path) {
    using R = Result<FileIdentity>;
    UniqueFd entry;
    std::string host_name, host_path;
    struct stat info;
    int drive = 0, opened_on = 0;
    if (const auto e = find_named_entry(path, entry, host_name, host_path, info, drive, opened_on)) return R::failure(e);
    return R{FileIdentity{info.st_dev, info.st_ino}, kOk};
}

Result<Replacement> PosixDosImpl::create_replacement(std::string_view path, std::optional<std::uint16_t> attributes) {
    using R = Result<Replacement>;
    if (attributes.value_or(0) & (kAttrVolume | kAttrDirectory)) return R::failure(kAccessDenied);
    const Resolution where = drives_.resolve(path);
    if (where.error) return R::failure(where.error);
    const ResolvedPath& p = where.path;
    if (p.name.empty() || has_wildcards(p.name)) return R::failure(kPathNotFound);
    if (p.name == "." || p.name == "..") return R::failure(kAccessDenied);
    if (const Device device = device_named(p.name); device != Device::kNone) {
        const Result<Handle> opened = install_device(device, kAccessReadWrite);
        return opened.ok() ? R{Replacement{opened.value, false}, kOk} : R::failure(opened.error);
    }
    const int slot = files_.free_slot();
    if (slot < 0) return R::failure(kTooManyOpenFiles);

    auto pending = std::make_unique<PendingFile>();
    if (attributes) pending->attributes = static_cast<std::uint8_t>(*attributes);
    if (const auto existing = drives_.find_entry(p.drive, p.host_dir, p.name)) {
        // The checks of a create over the file: a regular file inside
        // the map, not read-only, on a writable drive, held open by no
        // program in a way a create would break.
        struct stat info;
        UniqueFd entry;
        int opened_on = p.drive;
        if (const auto e = open_entry(p, *existing, entry, info, opened_on)) return R::failure(e);
        const std::string host_path = join_host(p.host_dir, *existing);
        if (read_attributes(descriptor_path(entry.get(), host_path), info, *existing) & kAttrReadOnly)
            return R::failure(kAccessDenied);
        if (const auto e = write_protected(p.drive, opened_on)) return R::failure(e);
        if (files_.is_open(info)) return R::failure(kSharingViolation);
        UniqueFd probe;
        if (reopen(entry, p, *existing, O_RDONLY, info, probe) == kOk) {
            if (const auto refused = files_.claim(probe.get(), kAccessReadWrite, kShareCodeCompat))
                return R::failure(refused);
            if (files_.held_by_other_open(probe.get())) return R::failure(kSharingViolation);
        }
        // A link is followed: the file it leads to is the one replaced.
        char* real = ::realpath(host_path.c_str(), nullptr);
        if (real == nullptr) return R::failure(host_error(errno));
        const std::string target = real;
        std::free(real);
        const std::size_t slash = target.rfind('/');
        pending->directory = slash == 0 ? "/" : target.substr(0, slash);
        pending->target_name = target.substr(slash + 1);
        pending->replaces_existing = true;
        pending->old_info = info;
    } else {
        if (!short_form(p.name)) return R::failure(kPathNotFound);  // not a name DOS can write
        UniqueFd dir;
        int opened_on = p.drive;
        if (const auto e = open_directory(p, dir, opened_on)) return R::failure(e);
        if (const auto e = write_protected(p.drive, opened_on)) return R::failure(e);
        pending->directory = p.host_dir;
        pending->target_name = p.name;
        if (pending->target_name.back() == '.') pending->target_name.pop_back();
    }
    const int fd = open_pending(*pending);
    if (fd < 0) return R::failure(host_error(errno));
    struct stat info;
    fstat(fd, &info);
    const bool replaces_existing = pending->replaces_existing;
    const Handle handle = files_.install(slot, fd, info, kAccessReadWrite, kShareCodeCompat, true, false);
    files_.get(handle)->pending = std::move(pending);
    return R{Replacement{handle, replaces_existing}, kOk};
}

Status PosixDosImpl::finish_replacement(Handle handle) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    std::uint8_t error = kOk;
    if (file->pending) {
        if (const int e = publish_pending(file->fd, *file->pending)) error = host_error(e, HostOperation::kWrite);
        drives_.forget(file->pending->directory);
        file->pending.reset();
    }
    const Status closed = close(handle);
    return error != kOk ? Status{error} : closed;
}

Result<std::uint32_t> PosixDosImpl::copy_range(Handle from, Handle to, std::uint32_t length) {
    using R = Result<std::uint32_t>;
    OpenFile* in = files_.get(from);
    OpenFile* out = files_.get(to);
    if (in == nullptr || out == nullptr) return R::failure(kInvalidHandle);
    if (in->access == kAccessWrite || out->access == kAccessRead) return R::failure(kAccessDenied);
    struct stat in_info, out_info;
    if (!in->seekable || !out->seekable || in->fd < 0 || out->fd < 0 || fstat(in->fd, &in_info) != 0 ||
        fstat(out->fd, &out_info) != 0 || !S_ISREG(in_info.st_mode) || !S_ISREG(out_info.st_mode))
        return R::failure(kInvalidFunction);  // not two host files: the caller moves the bytes
    // Neither end may have to pass 4 GB - 1: that is refused before a
    // byte moves, never cut short.
    if (too_large(in_info)) return R::failure(kAccessDenied);
    const std::uint64_t left =
        static_cast<std::uint64_t>(in_info.st_size) > in->position ? in_info.st_size - in->position : 0;
    const std::uint64_t want = std::min<std::uint64_t>(length, left);
    if (want == 0) return R{0, kOk};
    if (out->position + want > kLargestFile) return R::failure(kAccessDenied);
    if (const auto refused = files_.locked_by_other(*in, want, false)) return R::failure(refused);
    if (const auto refused = files_.locked_by_other(*out, want, true)) return R::failure(refused);
    const RangeCopy copy = copy_file_bytes(in->fd, in->position, out->fd, out->position, want);
    in->position += copy.moved;
    out->position += copy.moved;
    if (copy.moved > 0) out->written = true;
    if (copy.error == 0 || (copy.moved > 0 && copy_refused(copy.error)))
        return R{static_cast<std::uint32_t>(copy.moved), kOk};
    if (copy_refused(copy.error)) return R::failure(kInvalidFunction);
    if (copy.error == ENOSPC || copy.error == EDQUOT || copy.error == EFBIG) return R::failure(kDiskFull);
    return R::failure(host_error(copy.error, HostOperation::kWrite));
}

std::uint8_t PosixDosImpl::open_entry(const ResolvedPath& p, const std::string& host_name, UniqueFd& entry, struct stat& info,
                        int& opened_on) {
    const int fd = drives_.open_entry(p.drive, names_of(p, host_name), O_PATH, 0, &opened_on);
    if (fd < 0) return entry_error(-fd);
    entry.reset(fd);
    if (fstat(entry.get(), &info) != 0) return host_error(errno);
    return is_regular(info) ? std::uint8_t{kOk} : std::uint8_t{kAccessDenied};
}

std::uint8_t PosixDosImpl::reopen(const UniqueFd& entry, const ResolvedPath& p, const std::string& host_name, int flags,
                    const struct stat& info, UniqueFd& fd) {
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd.reset(::open(descriptor_path(entry.get(), "").c_str(), flags));
    if (!fd && errno == ENOENT) {
        const int again = drives_.open_entry(p.drive, names_of(p, host_name), flags);
        if (again < 0) return entry_error(-again);
        fd.reset(again);
    } else if (!fd) {
        return host_error(errno);
    }
    struct stat opened;
    if (fstat(fd.get(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        fd.reset();
        return kAccessDenied;  // replaced meanwhile
    }
    return kOk;
}

std::uint8_t PosixDosImpl::open_directory(const ResolvedPath& p, UniqueFd& dir, int& opened_on) {
    const int fd = drives_.open_entry(p.drive, p.dirs, O_PATH | O_DIRECTORY, 0, &opened_on);
    if (fd < 0) return fd == -EXDEV ? std::uint8_t{kPathNotFound} : host_error(-fd);
    dir.reset(fd);
    return kOk;
}

std::uint8_t PosixDosImpl::open_parent(const ResolvedPath& p, const std::string& host_name, UniqueFd& dir, struct stat& info,
                         int& opened_on) {
    if (const auto e = open_directory(p, dir, opened_on)) return e;
    if (fstatat(dir.get(), host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return host_error(errno);
    return kOk;
}

bool PosixDosImpl::held_open(const UniqueFd& dir, const std::string& host_name, const struct stat& info) const {
    if (files_.is_open(info)) return true;
    if (!is_regular(info) || !files_.sharing()) return false;
    const UniqueFd probe(
        ::openat(dir.get(), host_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    return probe && fstat(probe.get(), &opened) == 0 && opened.st_ino == info.st_ino &&
           opened.st_dev == info.st_dev && files_.held_by_any(probe.get());
}

void PosixDosImpl::remove_made(const ResolvedPath& p, const std::string& host_name) {
    const UniqueFd dir(drives_.open_entry(p.drive, p.dirs, O_PATH | O_DIRECTORY));
    if (dir) ::unlinkat(dir.get(), host_name.c_str(), 0);
    drives_.forget(p.host_dir);
}

}  // namespace qz::dos
