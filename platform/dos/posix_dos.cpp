// The DOS layer over this computer's files: its configuration and the
// services on handles.
#include "platform/dos/posix_dos_layer.h"

namespace qz::dos {

FreeSpace PosixDosImpl::free_space(std::uint8_t drive_number) {
    const int drive = drive_number == 0 ? drives_.current_drive() : drive_number - 1;
    FreeSpace space;  // 0xFFFF: invalid drive
    if (!drives_.ensure_root(drive)) return space;
    struct statvfs info;
    if (fstatvfs(drives_.root_fd(drive), &info) != 0) return space;
    // Report as DOS did for big disks: 512-byte sectors, clusters of up to
    // 64 sectors, counts capped at 65535 (about 2 GB).
    const std::uint64_t total = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    const std::uint64_t available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    std::uint64_t sectors_per_cluster = 1;
    while (sectors_per_cluster < 64 && total / (sectors_per_cluster * 512) > 0xFFFF) sectors_per_cluster *= 2;
    const std::uint64_t cluster = sectors_per_cluster * 512;
    space.sectors_per_cluster = static_cast<std::uint16_t>(sectors_per_cluster);
    space.bytes_per_sector = 512;
    space.total_clusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(total / cluster, 0xFFFF));
    space.available_clusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(available / cluster, 0xFFFF));
    return space;
}

Status PosixDosImpl::close(Handle handle) {
    if (files_.get(handle) == nullptr) return {kInvalidHandle};
    const OpenFilePtr last = files_.release(handle);
    if (!last) return {};
    const int e = files_.finish(*last);
    return {e == 0 ? std::uint8_t{kOk} : host_error(e, HostOperation::kWrite)};
}

Result<std::uint16_t> PosixDosImpl::read(Handle handle, std::span<std::uint8_t> into) {
    using R = Result<std::uint16_t>;
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return R::failure(kInvalidHandle);
    if (file->access == kAccessWrite) return R::failure(kAccessDenied);
    if (file->device_unavailable) return R::failure(device_error(kDriveNotReady));
    into = into.first(std::min<std::size_t>(into.size(), 0xFFFF));
    if (into.empty()) return R{0, kOk};
    if (const auto refused = files_.locked_by_other(*file, into.size(), false)) return R::failure(refused);
    // Bytes past 4 GB - 1 no DOS program can address: a file grown
    // beyond is refused rather than read as if it ended there.
    if (file->seekable && file->position + into.size() > kLargestFile && grown_too_large(file->fd))
        return R::failure(kAccessDenied);
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = file->seekable
                                ? ::pread(file->fd, into.data() + done, into.size() - done,
                                          static_cast<off_t>(file->position + done))
                                : ::read(file->fd, into.data() + done, into.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            return R::failure(host_error(errno, HostOperation::kRead));
        }
        done += static_cast<std::size_t>(got);
        if (got == 0 || !file->seekable) break;  // end of file, or what a device had
    }
    file->position += done;
    return R{static_cast<std::uint16_t>(done), kOk};
}

Result<std::uint16_t> PosixDosImpl::write(Handle handle, std::span<const std::uint8_t> from) {
    using R = Result<std::uint16_t>;
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return R::failure(kInvalidHandle);
    if (file->access == kAccessRead) return R::failure(kAccessDenied);
    if (file->device_unavailable) return R::failure(device_error(kDriveNotReady));
    from = from.first(std::min<std::size_t>(from.size(), 0xFFFF));
    if (from.empty()) {
        // A write of no bytes sets the end of the file at the position.
        if (!file->seekable) return R{0, kOk};
        if (::ftruncate(file->fd, static_cast<off_t>(file->position)) != 0)
            return R::failure(host_error(errno, HostOperation::kWrite));
        file->written = true;
        return R{0, kOk};
    }
    if (const auto refused = files_.locked_by_other(*file, from.size(), true)) return R::failure(refused);
    // No file grows past what DOS can hold.
    if (file->seekable && file->position + from.size() > kLargestFile) return R::failure(kAccessDenied);
    std::size_t done = 0;
    while (done < from.size()) {
        const ssize_t put = file->seekable
                                ? ::pwrite(file->fd, from.data() + done, from.size() - done,
                                           static_cast<off_t>(file->position + done))
                                : ::write(file->fd, from.data() + done, from.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            // A full disk is a short write, as DOS reports it.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || done > 0) break;
            return R::failure(host_error(errno, HostOperation::kWrite));
        }
        done += static_cast<std::size_t>(put);
    }
    file->position += done;
    if (done > 0) file->written = true;
    return R{static_cast<std::uint16_t>(done), kOk};
}

Result<std::uint32_t> PosixDosImpl::seek(Handle handle, std::int32_t offset, std::uint8_t method) {
    using R = Result<std::uint32_t>;
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return R::failure(kInvalidHandle);
    if (method > kSeekFromEnd) return R::failure(kInvalidFunction);
    if (!file->seekable) return R{0, kOk};
    std::int64_t base = 0;
    std::int64_t distance = offset;
    if (method == kSeekFromStart) {
        distance = static_cast<std::uint32_t>(offset);  // DOS's distance is unsigned from the start
    } else if (method == kSeekFromCurrent) {
        base = static_cast<std::int64_t>(file->position);
    } else {
        struct stat info;
        if (fstat(file->fd, &info) != 0) return R::failure(host_error(errno));
        if (too_large(info)) return R::failure(kAccessDenied);  // its end has no DOS position
        base = info.st_size;
    }
    const std::int64_t target = base + distance;
    if (target < 0 || target > 0xFFFFFFFFll) return R::failure(kSeekError);  // nothing moves
    file->position = static_cast<std::uint64_t>(target);
    return R{static_cast<std::uint32_t>(target), kOk};
}

Result<Handle> PosixDosImpl::duplicate(Handle handle) {
    using R = Result<Handle>;
    OpenFilePtr file = files_.take(handle);
    if (!file) return R::failure(kInvalidHandle);
    const int slot = files_.free_slot();
    if (slot < 0) return R::failure(kTooManyOpenFiles);
    return R{files_.install(slot, std::move(file)), kOk};
}

Result<FileTime> PosixDosImpl::get_file_time(Handle handle) {
    using R = Result<FileTime>;
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return R::failure(kInvalidHandle);
    if (file->fd < 0) return R::failure(kInvalidHandle);
    struct stat info;
    if (fstat(file->fd, &info) != 0) return R::failure(host_error(errno));
    return R{pack_time(info.st_mtime), kOk};
}

Status PosixDosImpl::set_file_time(Handle handle, FileTime when) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr || file->fd < 0) return {kInvalidHandle};
    if (file->read_only_drive) return {device_error(kWriteProtected)};
    const std::time_t at = unpack_time(when);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {at, 0}};
    if (::futimens(file->fd, times) != 0) return {host_error(errno)};
    return {};
}

Status PosixDosImpl::lock(Handle handle, std::uint32_t offset, std::uint32_t length) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    if (!files_.sharing()) return {kInvalidFunction};  // no file sharing: no locking
    if (!file->seekable || file->fd < 0) return {kAccessDenied};
    return {files_.lock(*file, offset, length)};
}

Status PosixDosImpl::unlock(Handle handle, std::uint32_t offset, std::uint32_t length) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    if (!files_.sharing()) return {kInvalidFunction};
    return {files_.unlock(*file, offset, length)};
}

Status PosixDosImpl::commit(Handle handle) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    if (file->fd < 0 || !file->seekable) return {};
    if (::fsync(file->fd) != 0 && errno != EINVAL) return {host_error(errno, HostOperation::kWrite)};
    if (file->written) mark_archive(file->fd);
    return {};
}

Result<Handle> PosixDosImpl::install_device(Device device, std::uint8_t access) {
    using R = Result<Handle>;
    const int slot = files_.free_slot();
    if (slot < 0) return R::failure(kTooManyOpenFiles);
    OpenFilePtr file = open_device(device, access);
    if (!file) return R::failure(host_error(errno));
    return R{files_.install(slot, std::move(file)), kOk};
}

namespace {

Version parse_version(const char* text, Version fallback) {
    unsigned major = 0, minor = 0;
    if (text == nullptr || std::sscanf(text, "%u.%u", &major, &minor) < 1 || major > 255 || minor > 255)
        return fallback;
    return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

}  // namespace

DosConfig dos_config_from_environment() {
    DosConfig config;
    UsersDrives users = users_drives_from_environment();
    for (const std::string& problem : users.problems) std::fprintf(stderr, "qzutil: %s\n", problem.c_str());
    config.drives = std::move(users.map);
    config.windows = std::move(users.windows);
    config.version = parse_version(std::getenv("QZUTIL_DOS_VERSION"), config.version);
    if (const char* sharing = std::getenv("QZUTIL_SHARING")) config.sharing_answer = std::atoi(sharing) ? 0xFF : 0;
    if (const char* dpmi = std::getenv("QZUTIL_DPMI")) config.dpmi_answer = std::atoi(dpmi) ? 0 : 0x1686;
    return config;
}

std::unique_ptr<Dos> make_posix_dos(mem::AddressSpace& space, FailsCriticalErrors fails_critical_errors,
                                    const DosConfig& config) {
    if (!fails_critical_errors) throw std::invalid_argument("the DOS layer needs to know the critical-error mode");
    return std::make_unique<PosixDosImpl>(space, std::move(fails_critical_errors), config);
}

}  // namespace qz::dos
