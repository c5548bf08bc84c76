// The DOS core: its configuration, the services on handles, and the
// services on names passed to the drive a path is on.
#include "platform/dos/posix_dos_layer.h"

namespace qz::dos {

Status DosCore::close(Handle handle) {
    if (files_.get(handle) == nullptr) return {kInvalidHandle};
    const OpenFilePtr last = files_.release(handle);
    if (!last) return {};
    const int e = files_.finish(*last);
    return {e == 0 ? std::uint8_t{kOk} : native_error(e, NativeOperation::kWrite)};
}

Result<std::uint16_t> DosCore::read(Handle handle, std::span<std::uint8_t> into) {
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
            return R::failure(native_error(errno, NativeOperation::kRead));
        }
        done += static_cast<std::size_t>(got);
        if (got == 0 || !file->seekable) break;  // end of file, or what a device had
    }
    file->position += done;
    return R{static_cast<std::uint16_t>(done), kOk};
}

Result<std::uint16_t> DosCore::write(Handle handle, std::span<const std::uint8_t> from) {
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
            return R::failure(native_error(errno, NativeOperation::kWrite));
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
            return R::failure(native_error(errno, NativeOperation::kWrite));
        }
        done += static_cast<std::size_t>(put);
    }
    file->position += done;
    if (done > 0) file->written = true;
    return R{static_cast<std::uint16_t>(done), kOk};
}

Result<std::uint32_t> DosCore::seek(Handle handle, std::int32_t offset, std::uint8_t method) {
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
        if (fstat(file->fd, &info) != 0) return R::failure(native_error(errno));
        if (too_large(info)) return R::failure(kAccessDenied);  // its end has no DOS position
        base = info.st_size;
    }
    const std::int64_t target = base + distance;
    if (target < 0 || target > 0xFFFFFFFFll) return R::failure(kSeekError);  // nothing moves
    file->position = static_cast<std::uint64_t>(target);
    return R{static_cast<std::uint32_t>(target), kOk};
}

Result<Handle> DosCore::duplicate(Handle handle) {
    using R = Result<Handle>;
    OpenFilePtr file = files_.take(handle);
    if (!file) return R::failure(kInvalidHandle);
    const int slot = files_.free_slot();
    if (slot < 0) return R::failure(kTooManyOpenFiles);
    return R{files_.install(slot, std::move(file)), kOk};
}

Result<FileTime> DosCore::get_file_time(Handle handle) {
    using R = Result<FileTime>;
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return R::failure(kInvalidHandle);
    if (file->fd < 0) return R::failure(kInvalidHandle);
    struct stat info;
    if (fstat(file->fd, &info) != 0) return R::failure(native_error(errno));
    return R{pack_time(info.st_mtime), kOk};
}

Status DosCore::set_file_time(Handle handle, FileTime when) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr || file->fd < 0) return {kInvalidHandle};
    if (file->read_only_drive) return {device_error(kWriteProtected)};
    const std::time_t at = unpack_time(when);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {at, 0}};
    if (::futimens(file->fd, times) != 0) return {native_error(errno)};
    return {};
}

Status DosCore::lock(Handle handle, std::uint32_t offset, std::uint32_t length) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    if (!files_.sharing()) return {kInvalidFunction};  // no file sharing: no locking
    if (!file->seekable || file->fd < 0) return {kAccessDenied};
    return {files_.lock(*file, offset, length)};
}

Status DosCore::unlock(Handle handle, std::uint32_t offset, std::uint32_t length) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    if (!files_.sharing()) return {kInvalidFunction};
    return {files_.unlock(*file, offset, length)};
}

Status DosCore::commit(Handle handle) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    if (file->fd < 0 || !file->seekable) return {};
    if (::fsync(file->fd) != 0 && errno != EINVAL) return {native_error(errno, NativeOperation::kWrite)};
    if (file->written) {
        if (file->drive) file->drive->mark_written(file->fd);
        else mark_archive(file->fd);
    }
    return {};
}

FreeSpace DosCore::free_space(std::uint8_t drive_number) {
    const int drive = drive_number == 0 ? drives_.current_drive() : drive_number - 1;
    DriveContext c = context();
    return drive_numbered(drive)->free_space(c, drive);
}

Result<Handle> DosCore::create(std::string_view path, std::uint16_t attributes) {
    if (attributes & (kAttrVolume | kAttrDirectory)) return Result<Handle>::failure(kAccessDenied);
    DriveContext c = context();
    const std::shared_ptr<Drive> drive = drive_of(path);
    return install_opened(drive, drive->create(c, path, attributes));
}

Result<Handle> DosCore::open(std::string_view path, std::uint8_t mode) {
    const std::uint8_t access = mode & 0x07;
    const std::uint8_t share = (mode >> 4) & 0x07;
    if (access > kAccessReadWrite || share > kShareCodeDenyNone) return Result<Handle>::failure(kInvalidAccessCode);
    DriveContext c = context();
    const std::shared_ptr<Drive> drive = drive_of(path);
    return install_opened(drive, drive->open(c, path, access, share));
}

Result<std::uint16_t> DosCore::get_attributes(std::string_view path) {
    DriveContext c = context();
    return drive_of(path)->get_attributes(c, path);
}

Status DosCore::set_attributes(std::string_view path, std::uint16_t attributes) {
    if (attributes & (kAttrVolume | kAttrDirectory)) return {kAccessDenied};
    DriveContext c = context();
    return drive_of(path)->set_attributes(c, path, attributes);
}

Status DosCore::rename(std::string_view from, std::string_view to) {
    DriveContext c = context();
    return drive_of(from)->rename(c, from, to);
}

Status DosCore::make_directory(std::string_view path) {
    DriveContext c = context();
    return drive_of(path)->make_directory(c, path);
}

Status DosCore::remove_directory(std::string_view path) {
    DriveContext c = context();
    return drive_of(path)->remove_directory(c, path);
}

Status DosCore::change_directory(std::string_view path) {
    DriveContext c = context();
    return drive_of(path)->change_directory(c, path);
}

Result<std::string> DosCore::current_directory(std::uint8_t drive_number) {
    const int drive = drive_number == 0 ? drives_.current_drive() : drive_number - 1;
    DriveContext c = context();
    return drive_numbered(drive)->current_directory(c, drive);
}

Result<std::string> DosCore::truename(std::string_view path) {
    DriveContext c = context();
    return drive_of(path)->truename(c, path);
}

Result<FileIdentity> DosCore::file_identity(std::string_view path) {
    DriveContext c = context();
    return drive_of(path)->file_identity(c, path);
}

Result<Replacement> DosCore::create_replacement(std::string_view path, std::optional<std::uint16_t> attributes) {
    using R = Result<Replacement>;
    if (attributes.value_or(0) & (kAttrVolume | kAttrDirectory)) return R::failure(kAccessDenied);
    DriveContext c = context();
    const std::shared_ptr<Drive> drive = drive_of(path);
    Result<OpenedFile> opened = drive->create_replacement(c, path, attributes);
    const bool replaces_existing = opened.value.replaces_existing;
    const Result<Handle> installed = install_opened(drive, std::move(opened));
    if (!installed.ok()) return R::failure(installed.error);
    return R{Replacement{installed.value, replaces_existing}, kOk};
}

Status DosCore::finish_replacement(Handle handle) {
    OpenFile* file = files_.get(handle);
    if (file == nullptr) return {kInvalidHandle};
    std::uint8_t error = kOk;
    if (file->pending) {
        DriveContext c = context();
        if (const int e = file->drive->finish_replacement(c, file->fd, *file->pending))
            error = native_error(e, NativeOperation::kWrite);
        file->pending.reset();
    }
    const Status closed = close(handle);
    return error != kOk ? Status{error} : closed;
}

Result<Handle> DosCore::install_opened(std::shared_ptr<Drive> drive, Result<OpenedFile> opened) {
    using R = Result<Handle>;
    if (!opened.ok()) return R::failure(opened.error);
    OpenedFile& o = opened.value;
    if (o.device != Device::kNone) return install_device(o.device, o.access);
    const int slot = files_.free_slot();
    if (slot < 0) return R::failure(kTooManyOpenFiles);
    const Handle handle =
        files_.install(slot, o.fd.release(), o.info, o.access, o.share, o.fd_writable, o.read_only_drive);
    files_.get(handle)->drive = std::move(drive);
    files_.get(handle)->pending = std::move(o.pending);
    return R{handle, kOk};
}

Result<std::uint32_t> DosCore::copy_range(Handle from, Handle to, std::uint32_t length) {
    using R = Result<std::uint32_t>;
    OpenFile* in = files_.get(from);
    OpenFile* out = files_.get(to);
    if (in == nullptr || out == nullptr) return R::failure(kInvalidHandle);
    if (in->access == kAccessWrite || out->access == kAccessRead) return R::failure(kAccessDenied);
    struct stat in_info, out_info;
    if (!in->seekable || !out->seekable || in->fd < 0 || out->fd < 0 || fstat(in->fd, &in_info) != 0 ||
        fstat(out->fd, &out_info) != 0 || !S_ISREG(in_info.st_mode) || !S_ISREG(out_info.st_mode))
        return R::failure(kInvalidFunction);  // not two native files: the caller moves the bytes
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
    return R::failure(native_error(copy.error, NativeOperation::kWrite));
}

Result<Handle> DosCore::install_device(Device device, std::uint8_t access) {
    using R = Result<Handle>;
    const int slot = files_.free_slot();
    if (slot < 0) return R::failure(kTooManyOpenFiles);
    OpenFilePtr file = open_device(device, access);
    if (!file) return R::failure(native_error(errno));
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
    return std::make_unique<DosCore>(space, std::move(fails_critical_errors), config);
}

}  // namespace qz::dos
