#include "platform/dos/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_search.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/posix_files.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"

namespace qz::dos {
namespace {

constexpr std::uint8_t kShareCodeCompat = 0;
constexpr std::uint8_t kShareCodeDenyAll = 1;
constexpr std::uint8_t kShareCodeDenyWrite = 2;
constexpr std::uint8_t kShareCodeDenyRead = 3;
constexpr std::uint8_t kShareCodeDenyNone = 4;

constexpr unsigned kRead = 1;
constexpr unsigned kWrite = 2;

// What an open of each access code does with the file.
unsigned access_bits(std::uint8_t access) {
    return access == kAccessRead ? kRead : access == kAccessWrite ? kWrite : kRead | kWrite;
}

// What an open in each sharing mode refuses to every other open.
unsigned denied_bits(std::uint8_t share) {
    switch (share) {
        case kShareCodeDenyAll: return kRead | kWrite;
        case kShareCodeDenyWrite: return kWrite;
        case kShareCodeDenyRead: return kRead;
        default: return 0;
    }
}

// The character devices DOS finds under these names in every directory.
enum class Device { kNone, kNull, kConsole, kUnavailable };

Device device_named(std::string_view name) {
    const std::string stem = upper_ascii(name.substr(0, name.find('.')));
    if (stem == "NUL") return Device::kNull;
    if (stem == "CON") return Device::kConsole;
    static constexpr const char* kOthers[] = {"AUX", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* other : kOthers)
        if (stem == other) return Device::kUnavailable;
    return Device::kNone;
}

bool names_device(std::string_view name) { return device_named(name) != Device::kNone; }

// One open of a file; duplicated handles share it (and its position).
struct OpenFile {
    int fd = -1;
    bool owns_fd = true;
    bool seekable = true;
    bool device_unavailable = false;  // AUX and PRN: no such device here
    std::uint8_t access = kAccessRead;
    std::uint8_t share = kShareCodeCompat;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t position = 0;
    bool written = false;
    bool fd_writable = false;
    std::unique_ptr<PendingFile> pending;  // a replacement not yet in its place
};
using OpenFilePtr = std::shared_ptr<OpenFile>;

struct LockedRegion {
    const OpenFile* file;
    std::uint32_t offset;
    std::uint32_t length;
};

class PosixDosImpl final : public PosixDos {
public:
    PosixDosImpl(mem::AddressSpace& space, kernel::Kernel& kernel, const DosConfig& config)
        : space_(space), kernel_(kernel), config_(config), searches_(drives_, names_device) {
        drives_ = config.drives ? *config.drives : default_drive_map();
        if (config.start_in_host_cwd) {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr) drives_.start_in(cwd);
        }
        handles_.resize(std::max<std::uint16_t>(config.handle_capacity, 5));
        for (int h = 0; h < 5; ++h) {
            auto device = std::make_shared<OpenFile>();
            device->owns_fd = false;
            device->seekable = false;
            device->access = h == 0 ? kAccessRead : h <= 2 ? kAccessWrite : kAccessReadWrite;
            device->fd = h <= 2 ? h : -1;
            device->device_unavailable = h > 2;
            handles_[h] = device;
        }
    }

    ~PosixDosImpl() override {
        for (auto& handle : handles_) {
            if (!handle) continue;
            OpenFilePtr file = std::move(handle);
            for (auto& other : handles_)
                if (other == file) other.reset();
            finish(*file);
        }
    }

    // ---- configuration ----
    DriveMap& drives() override { return drives_; }
    void set_version(Version version) override { config_.version = version; }
    void set_sharing_answer(std::uint8_t answer) override { config_.sharing_answer = answer; }
    void set_dpmi_answer(std::uint16_t answer) override { config_.dpmi_answer = answer; }
    std::size_t searches_kept() const override { return searches_.kept(); }

    // ---- 30h, 1Ah, 2Fh, multiplex ----
    Version version() override { return config_.version; }
    void set_dta(FarPtr dta) override { dta_ = dta; }
    FarPtr get_dta() override { return dta_; }
    std::uint8_t sharing_installed() override { return config_.sharing_answer; }
    std::uint16_t dpmi_present() override { return config_.dpmi_answer; }

    // ---- 36h ----
    FreeSpace free_space(std::uint8_t drive_number) override {
        const int drive = drive_number == 0 ? drives_.current_drive() : drive_number - 1;
        FreeSpace space;  // 0xFFFF: invalid drive
        if (!drives_.ensure_root(drive)) return space;
        struct statvfs info;
        if (statvfs(drives_.config(drive)->host_root.c_str(), &info) != 0) return space;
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

    // ---- 3Ch ----
    Result<Handle> create(std::string_view path, std::uint16_t attributes) override {
        using R = Result<Handle>;
        if (attributes & (kAttrVolume | kAttrDirectory)) return R::failure(kAccessDenied);
        const Resolution where = drives_.resolve(path);
        if (where.error) return R::failure(where.error);
        const ResolvedPath& p = where.path;
        if (p.name.empty() || has_wildcards(p.name)) return R::failure(kPathNotFound);
        if (p.name == "." || p.name == "..") return R::failure(kAccessDenied);
        if (const Device device = device_named(p.name); device != Device::kNone)
            return open_device(device, kAccessReadWrite);
        const int slot = free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);

        std::string host_path;
        int fd = -1;
        bool made = false;
        if (const auto existing = drives_.find_entry(p.drive, p.host_dir, p.name)) {
            host_path = join_host(p.host_dir, *existing);
            if (drives_.leads_outside(host_path)) return R::failure(kAccessDenied);
            struct stat info;
            if (stat(host_path.c_str(), &info) != 0) return R::failure(host_error(errno));
            if (S_ISDIR(info.st_mode)) return R::failure(kAccessDenied);
            if (read_attributes(host_path, info, *existing) & kAttrReadOnly) return R::failure(kAccessDenied);
            if (const auto refused = sharing_conflict(info, kAccessReadWrite, kShareCodeCompat))
                return R::failure(refused);
            fd = ::open(host_path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        } else {
            if (!short_form(p.name)) return R::failure(kPathNotFound);  // not a name DOS can write
            std::string host_name = p.name;
            if (host_name.back() == '.') host_name.pop_back();
            host_path = join_host(p.host_dir, host_name);
            fd = ::open(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            made = fd >= 0;
        }
        if (fd < 0) return R::failure(host_error(errno));
        drives_.forget(p.host_dir);
        struct stat info;
        fstat(fd, &info);
        drives_.forget_attributes(info);
        if (const int e = write_attributes(host_path, info, static_cast<std::uint8_t>(attributes | kAttrArchive))) {
            ::close(fd);
            if (made) ::unlink(host_path.c_str());  // a failed create leaves no new file behind
            return R::failure(host_error(e));
        }
        return R{install(slot, fd, info, kAccessReadWrite, kShareCodeCompat, true), kOk};
    }

    // ---- 3Dh ----
    Result<Handle> open(std::string_view path, std::uint8_t mode) override {
        using R = Result<Handle>;
        const std::uint8_t access = mode & 0x07;
        const std::uint8_t share = (mode >> 4) & 0x07;
        if (access > kAccessReadWrite || share > kShareCodeDenyNone) return R::failure(kInvalidAccessCode);
        const Resolution where = drives_.resolve(path);
        if (where.error) return R::failure(where.error);
        const ResolvedPath& p = where.path;
        if (p.name.empty()) return R::failure(kPathNotFound);
        if (const Device device = device_named(p.name); device != Device::kNone) return open_device(device, access);
        if (p.name == "." || p.name == "..") return R::failure(kAccessDenied);
        const auto host_name = drives_.find_entry(p.drive, p.host_dir, p.name);
        if (!host_name) return R::failure(kFileNotFound);
        const std::string host_path = join_host(p.host_dir, *host_name);
        if (drives_.leads_outside(host_path)) return R::failure(kAccessDenied);
        struct stat info;
        if (stat(host_path.c_str(), &info) != 0) return R::failure(host_error(errno));
        if (S_ISDIR(info.st_mode)) return R::failure(kAccessDenied);
        const std::uint8_t attributes = read_attributes(host_path, info, *host_name);
        if (access != kAccessRead && (attributes & kAttrReadOnly)) return R::failure(kAccessDenied);
        // A read-only file opened for reading in compatibility mode is shared
        // as deny-write, as DOS does.
        const std::uint8_t effective_share =
            (share == kShareCodeCompat && access == kAccessRead && (attributes & kAttrReadOnly)) ? kShareCodeDenyWrite
                                                                                                  : share;
        if (const auto refused = sharing_conflict(info, access, effective_share)) return R::failure(refused);
        const int slot = free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);
        // The host descriptor is read-write where the host allows it, so that
        // region locks are exclusive whatever the DOS access; the access code
        // is enforced here.
        bool fd_writable = true;
        int fd = ::open(host_path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 && access == kAccessRead) {
            fd_writable = false;
            fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        }
        if (fd < 0) return R::failure(host_error(errno));
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fstat(fd, &info);
        return R{install(slot, fd, info, access, effective_share, fd_writable), kOk};
    }

    // ---- 3Eh ----
    Status close(Handle handle) override {
        OpenFilePtr file = take(handle);
        if (!file) return {kInvalidHandle};
        handles_[handle].reset();
        if (file.use_count() > 1) return {};
        return {finish(*file)};
    }

    // ---- 3Fh ----
    Result<std::uint16_t> read(Handle handle, std::span<std::uint8_t> into) override {
        using R = Result<std::uint16_t>;
        OpenFile* file = get(handle);
        if (file == nullptr) return R::failure(kInvalidHandle);
        if (file->access == kAccessWrite) return R::failure(kAccessDenied);
        if (file->device_unavailable) return R::failure(device_error(kDriveNotReady));
        into = into.first(std::min<std::size_t>(into.size(), 0xFFFF));
        if (into.empty()) return R{0, kOk};
        if (const auto refused = locked_by_other(*file, into.size(), F_RDLCK)) return R::failure(refused);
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

    // ---- 40h ----
    Result<std::uint16_t> write(Handle handle, std::span<const std::uint8_t> from) override {
        using R = Result<std::uint16_t>;
        OpenFile* file = get(handle);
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
        if (const auto refused = locked_by_other(*file, from.size(), F_WRLCK)) return R::failure(refused);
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

    // ---- 41h ----
    Status remove(std::string_view path) override {
        const Resolution where = drives_.resolve(path);
        if (where.error) return {where.error};
        const ResolvedPath& p = where.path;
        if (p.name.empty()) return {kPathNotFound};
        if (p.name == "." || p.name == "..") return {kAccessDenied};
        const auto host_name = drives_.find_entry(p.drive, p.host_dir, p.name);
        if (!host_name) return {kFileNotFound};
        const std::string host_path = join_host(p.host_dir, *host_name);
        struct stat info;
        if (entry_stat(host_path, info) != 0) return {host_error(errno)};
        if (S_ISDIR(info.st_mode)) return {kAccessDenied};
        if (!S_ISLNK(info.st_mode) && (read_attributes(host_path, info, *host_name) & kAttrReadOnly))
            return {kAccessDenied};
        if (is_open(info)) return {kSharingViolation};
        if (::unlink(host_path.c_str()) != 0) return {host_error(errno)};
        drives_.forget(p.host_dir);
        return {};
    }

    // ---- 42h ----
    Result<std::uint32_t> seek(Handle handle, std::int32_t offset, std::uint8_t method) override {
        using R = Result<std::uint32_t>;
        OpenFile* file = get(handle);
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
            base = info.st_size;
        }
        const std::int64_t target = base + distance;
        if (target < 0 || target > 0xFFFFFFFFll) return R::failure(kSeekError);  // nothing moves
        file->position = static_cast<std::uint64_t>(target);
        return R{static_cast<std::uint32_t>(target), kOk};
    }

    // ---- 4300h, 4301h ----
    Result<std::uint16_t> get_attributes(std::string_view path) override {
        using R = Result<std::uint16_t>;
        std::string host_path, host_name;
        struct stat info;
        if (const auto e = find_named_entry(path, host_path, host_name, info)) return R::failure(e);
        return R{read_attributes(host_path, info, host_name), kOk};
    }

    Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        if (attributes & (kAttrVolume | kAttrDirectory)) return {kAccessDenied};
        std::string host_path, host_name;
        struct stat info;
        if (const auto e = find_named_entry(path, host_path, host_name, info)) return {e};
        drives_.forget_attributes(info);
        if (const int e = write_attributes(host_path, info, static_cast<std::uint8_t>(attributes))) return {host_error(e)};
        return {};
    }

    // ---- 45h ----
    Result<Handle> duplicate(Handle handle) override {
        using R = Result<Handle>;
        OpenFilePtr file = take(handle);
        if (!file) return R::failure(kInvalidHandle);
        const int slot = free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);
        handles_[slot] = file;
        return R{static_cast<Handle>(slot), kOk};
    }

    // ---- 4Eh, 4Fh ----
    Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        return searches_.find_first(pattern, attributes, space_.span(dta_, kFindRecordSize));
    }

    Status find_next() override { return searches_.find_next(space_.span(dta_, kFindRecordSize)); }

    // ---- 56h ----
    Status rename(std::string_view from, std::string_view to) override {
        const Resolution source = drives_.resolve(from);
        if (source.error) return {source.error};
        const Resolution target = drives_.resolve(to);
        if (target.error) return {target.error};
        const ResolvedPath& s = source.path;
        const ResolvedPath& t = target.path;
        if (s.drive != t.drive) return {kNotSameDevice};
        if (s.name.empty() || has_wildcards(s.name)) return {kFileNotFound};
        if (s.name == "." || s.name == "..") return {kAccessDenied};
        if (t.name.empty() || has_wildcards(t.name)) return {kPathNotFound};
        if (t.name == "." || t.name == "..") return {kAccessDenied};
        const auto source_name = drives_.find_entry(s.drive, s.host_dir, s.name);
        if (!source_name) return {kFileNotFound};
        const std::string source_path = join_host(s.host_dir, *source_name);
        struct stat info;
        if (entry_stat(source_path, info) != 0) return {host_error(errno)};
        if (S_ISDIR(info.st_mode)) {
            if (t.host_dir != s.host_dir) return {kAccessDenied};  // DOS moves only files
            // A current directory (or one holding it) keeps its name.
            std::vector<std::string> renamed = s.dirs;
            renamed.push_back(*source_name);
            for (int drive = 0; drive < 26; ++drive) {
                if (!drives_.is_mapped(drive) || drives_.host_path(drive, {}) != drives_.host_path(s.drive, {})) continue;
                const auto& cwd = drives_.current_directory(drive);
                if (cwd.size() >= renamed.size() && std::equal(renamed.begin(), renamed.end(), cwd.begin()))
                    return {kAccessDenied};
            }
        }
        if (is_open(info)) return {kSharingViolation};
        std::string target_name = t.name;
        if (target_name.back() == '.') target_name.pop_back();
        const std::string target_path = join_host(t.host_dir, target_name);
        if (target_path == source_path) return {};
        if (const auto existing = drives_.find_entry(t.drive, t.host_dir, t.name)) {
            // Only the same entry under another case may take the name.
            if (join_host(t.host_dir, *existing) != source_path) return {kAccessDenied};
        } else if (!short_form(t.name)) {
            return {kPathNotFound};
        }
        drives_.forget(s.host_dir);
        drives_.forget(t.host_dir);
        if (::renameat2(AT_FDCWD, source_path.c_str(), AT_FDCWD, target_path.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL) return {errno == EEXIST ? std::uint8_t{kAccessDenied} : host_error(errno)};
            struct stat taken;
            if (lstat(target_path.c_str(), &taken) == 0) return {kAccessDenied};
            if (::rename(source_path.c_str(), target_path.c_str()) != 0) return {host_error(errno)};
        }
        return {};
    }

    // ---- 5700h, 5701h ----
    Result<FileTime> get_file_time(Handle handle) override {
        using R = Result<FileTime>;
        OpenFile* file = get(handle);
        if (file == nullptr) return R::failure(kInvalidHandle);
        if (file->fd < 0) return R::failure(kInvalidHandle);
        struct stat info;
        if (fstat(file->fd, &info) != 0) return R::failure(host_error(errno));
        return R{pack_time(info.st_mtime), kOk};
    }

    Status set_file_time(Handle handle, FileTime when) override {
        OpenFile* file = get(handle);
        if (file == nullptr || file->fd < 0) return {kInvalidHandle};
        const std::time_t at = unpack_time(when);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {at, 0}};
        if (::futimens(file->fd, times) != 0) return {host_error(errno)};
        return {};
    }

    // ---- 5C00h, 5C01h ----
    Status lock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        OpenFile* file = get(handle);
        if (file == nullptr) return {kInvalidHandle};
        if (config_.sharing_answer != 0xFF) return {kInvalidFunction};  // no file sharing: no locking
        if (!file->seekable || file->fd < 0) return {kAccessDenied};
        for (const auto& region : locks_)
            if (same_file(*region.file, *file) && overlaps(region, offset, length)) return {kLockViolation};
        if (length > 0) {
            struct flock lock = host_lock(file->fd_writable ? F_WRLCK : F_RDLCK, offset, length);
            if (fcntl(file->fd, F_OFD_SETLK, &lock) != 0)
                return {errno == EAGAIN || errno == EACCES ? std::uint8_t{kLockViolation} : host_error(errno)};
        }
        locks_.push_back({file, offset, length});
        return {};
    }

    Status unlock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        OpenFile* file = get(handle);
        if (file == nullptr) return {kInvalidHandle};
        if (config_.sharing_answer != 0xFF) return {kInvalidFunction};
        const auto held = std::find_if(locks_.begin(), locks_.end(), [&](const LockedRegion& region) {
            return region.file == file && region.offset == offset && region.length == length;
        });
        if (held == locks_.end()) return {kLockViolation};  // DOS unlocks only a region exactly as locked
        if (length > 0) {
            struct flock lock = host_lock(F_UNLCK, offset, length);
            if (fcntl(file->fd, F_OFD_SETLK, &lock) != 0) return {host_error(errno)};
        }
        locks_.erase(held);
        return {};
    }

    // ---- 68h ----
    Status commit(Handle handle) override {
        OpenFile* file = get(handle);
        if (file == nullptr) return {kInvalidHandle};
        if (file->fd < 0 || !file->seekable) return {};
        if (::fsync(file->fd) != 0 && errno != EINVAL) return {host_error(errno, HostOperation::kWrite)};
        if (file->written) mark_archive(file->fd);
        return {};
    }

    // ---- 0Eh, 19h, 39h, 3Ah, 3Bh, 47h ----
    Result<std::uint8_t> select_disk(std::uint8_t drive) override {
        drives_.select_drive(drive);  // an unmapped drive leaves the current one
        return {26, kOk};
    }

    std::uint8_t current_disk() override { return static_cast<std::uint8_t>(drives_.current_drive()); }

    Status make_directory(std::string_view path) override {
        const Resolution where = drives_.resolve(path);
        if (where.error) return {where.error};
        const ResolvedPath& p = where.path;
        if (p.name.empty() || p.name == "." || p.name == ".." || has_wildcards(p.name)) return {kPathNotFound};
        if (drives_.find_entry(p.drive, p.host_dir, p.name)) return {kAccessDenied};
        if (!short_form(p.name)) return {kPathNotFound};
        std::string host_name = p.name;
        if (host_name.back() == '.') host_name.pop_back();
        drives_.forget(p.host_dir);
        if (::mkdir(join_host(p.host_dir, host_name).c_str(), 0777) != 0) return {host_error(errno)};
        return {};
    }

    Status remove_directory(std::string_view path) override {
        int drive = 0;
        std::vector<std::string> dirs;
        if (const auto e = resolve_directory(path, drive, dirs)) return {e};
        if (dirs.empty()) return {kAccessDenied};  // the root
        const auto& cwd = drives_.current_directory(drive);
        if (cwd == dirs) return {kRemoveCurrentDirectory};
        if (cwd.size() > dirs.size() && std::equal(dirs.begin(), dirs.end(), cwd.begin())) return {kAccessDenied};
        drives_.forget(drives_.host_path(drive, dirs));
        drives_.forget(drives_.host_path(drive, {dirs.begin(), dirs.end() - 1}));
        if (::rmdir(drives_.host_path(drive, dirs).c_str()) != 0) return {host_error(errno)};
        return {};
    }

    Status change_directory(std::string_view path) override {
        int drive = 0;
        std::vector<std::string> dirs;
        if (const auto e = resolve_directory(path, drive, dirs)) return {e};
        drives_.set_current_directory(drive, std::move(dirs));
        return {};
    }

    Result<std::string> current_directory(std::uint8_t drive_number) override {
        using R = Result<std::string>;
        const int drive = drive_number == 0 ? drives_.current_drive() : drive_number - 1;
        if (!drives_.ensure_root(drive)) return R::failure(kInvalidDrive);
        std::string text;
        std::vector<std::string> walked;
        for (const auto& dir : drives_.current_directory(drive)) {
            if (!text.empty()) text.push_back('\\');
            text += drives_.short_name_of(drive, drives_.host_path(drive, walked), dir);
            walked.push_back(dir);
        }
        return R{text, kOk};
    }

    Result<std::string> truename(std::string_view path) override {
        using R = Result<std::string>;
        const Resolution where = drives_.resolve(path);
        if (where.error) return R::failure(where.error);
        const ResolvedPath& p = where.path;
        std::string text{static_cast<char>('A' + p.drive), ':'};
        std::vector<std::string> walked;
        for (const auto& dir : p.dirs) {
            text += '\\' + drives_.short_name_of(p.drive, drives_.host_path(p.drive, walked), dir);
            walked.push_back(dir);
        }
        if (p.name.empty()) return R{text + '\\', kOk};
        const std::optional<std::string> host_name = drives_.find_entry(p.drive, p.host_dir, p.name);
        text += '\\' + (host_name ? drives_.short_name_of(p.drive, p.host_dir, *host_name) : upper_ascii(p.name));
        return R{text, kOk};
    }

    // ---- the services that keep files whole (posix_files.h) ----
    Result<FileIdentity> file_identity(std::string_view path) override {
        using R = Result<FileIdentity>;
        std::string host_path, host_name;
        struct stat info;
        if (const auto e = find_named_entry(path, host_path, host_name, info)) return R::failure(e);
        return R{FileIdentity{info.st_dev, info.st_ino}, kOk};
    }

    Result<Replacement> create_replacement(std::string_view path, std::optional<std::uint16_t> attributes) override {
        using R = Result<Replacement>;
        if (attributes.value_or(0) & (kAttrVolume | kAttrDirectory)) return R::failure(kAccessDenied);
        const Resolution where = drives_.resolve(path);
        if (where.error) return R::failure(where.error);
        const ResolvedPath& p = where.path;
        if (p.name.empty() || has_wildcards(p.name)) return R::failure(kPathNotFound);
        if (p.name == "." || p.name == "..") return R::failure(kAccessDenied);
        if (const Device device = device_named(p.name); device != Device::kNone) {
            const Result<Handle> opened = open_device(device, kAccessReadWrite);
            return opened.ok() ? R{Replacement{opened.value, false}, kOk} : R::failure(opened.error);
        }
        const int slot = free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);

        auto pending = std::make_unique<PendingFile>();
        if (attributes) pending->attributes = static_cast<std::uint8_t>(*attributes);
        if (const auto existing = drives_.find_entry(p.drive, p.host_dir, p.name)) {
            const std::string host_path = join_host(p.host_dir, *existing);
            if (drives_.leads_outside(host_path)) return R::failure(kAccessDenied);
            struct stat info;
            if (stat(host_path.c_str(), &info) != 0) return R::failure(host_error(errno));
            if (!S_ISREG(info.st_mode)) return R::failure(kAccessDenied);
            if (read_attributes(host_path, info, *existing) & kAttrReadOnly) return R::failure(kAccessDenied);
            if (const auto refused = sharing_conflict(info, kAccessReadWrite, kShareCodeCompat))
                return R::failure(refused);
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
            pending->directory = p.host_dir;
            pending->target_name = p.name;
            if (pending->target_name.back() == '.') pending->target_name.pop_back();
        }
        const int fd = open_pending(*pending);
        if (fd < 0) return R::failure(host_error(errno));
        struct stat info;
        fstat(fd, &info);
        const bool replaces_existing = pending->replaces_existing;
        const Handle handle = install(slot, fd, info, kAccessReadWrite, kShareCodeCompat, true);
        handles_[handle]->pending = std::move(pending);
        return R{Replacement{handle, replaces_existing}, kOk};
    }

    Status finish_replacement(Handle handle) override {
        OpenFile* file = get(handle);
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

    Result<std::uint32_t> copy_range(Handle from, Handle to, std::uint32_t length) override {
        using R = Result<std::uint32_t>;
        OpenFile* in = get(from);
        OpenFile* out = get(to);
        if (in == nullptr || out == nullptr) return R::failure(kInvalidHandle);
        if (in->access == kAccessWrite || out->access == kAccessRead) return R::failure(kAccessDenied);
        struct stat in_info, out_info;
        if (!in->seekable || !out->seekable || in->fd < 0 || out->fd < 0 || fstat(in->fd, &in_info) != 0 ||
            fstat(out->fd, &out_info) != 0 || !S_ISREG(in_info.st_mode) || !S_ISREG(out_info.st_mode))
            return R::failure(kInvalidFunction);  // not two host files: the caller moves the bytes
        const std::uint64_t left =
            static_cast<std::uint64_t>(in_info.st_size) > in->position ? in_info.st_size - in->position : 0;
        const std::uint64_t room = 0xFFFFFFFFull - std::min<std::uint64_t>(out->position, 0xFFFFFFFFull);
        const std::uint64_t want = std::min<std::uint64_t>({length, left, room});
        if (want == 0) return R{0, kOk};
        if (const auto refused = locked_by_other(*in, want, F_RDLCK)) return R::failure(refused);
        if (const auto refused = locked_by_other(*out, want, F_WRLCK)) return R::failure(refused);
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

private:
    // ---- errors ----
    // A device error is failed with its own number only when the
    // critical-error mode says so; otherwise the prompt DOS would raise
    // cannot be answered here, and the call fails as if "Fail" was chosen.
    std::uint8_t device_error(std::uint8_t error) const {
        if (is_critical_error(error) && !(kernel_.error_mode() & kernel::SEM_FAILCRITICALERRORS)) return kFailOnInt24;
        return error;
    }
    std::uint8_t host_error(int host_errno, HostOperation operation = HostOperation::kOther) const {
        return device_error(dos_error_from_errno(host_errno, operation));
    }

    // ---- handles ----
    int free_slot() const {
        for (std::size_t h = 0; h < handles_.size(); ++h)
            if (!handles_[h]) return static_cast<int>(h);
        return -1;
    }
    OpenFile* get(Handle handle) const { return handle < handles_.size() ? handles_[handle].get() : nullptr; }
    OpenFilePtr take(Handle handle) const { return handle < handles_.size() ? handles_[handle] : nullptr; }

    Handle install(int slot, int fd, const struct stat& info, std::uint8_t access, std::uint8_t share, bool fd_writable) {
        auto file = std::make_shared<OpenFile>();
        file->fd = fd;
        file->access = access;
        file->share = share;
        file->device = info.st_dev;
        file->inode = info.st_ino;
        file->seekable = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
        file->fd_writable = fd_writable;
        handles_[slot] = std::move(file);
        return static_cast<Handle>(slot);
    }

    Result<Handle> open_device(Device device, std::uint8_t access) {
        using R = Result<Handle>;
        const int slot = free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);
        auto file = std::make_shared<OpenFile>();
        file->seekable = false;
        file->access = access;
        if (device == Device::kNull) {
            file->fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        } else if (device == Device::kConsole) {
            file->fd = ::fcntl(access == kAccessRead ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        } else {
            file->owns_fd = false;
            file->device_unavailable = true;
        }
        if (device != Device::kUnavailable && file->fd < 0) return R::failure(host_error(errno));
        handles_[slot] = std::move(file);
        return R{static_cast<Handle>(slot), kOk};
    }

    // Last close of an open: keeps the archive bit, drops its locks (the
    // host drops them with the descriptor) and closes the descriptor.
    std::uint8_t finish(OpenFile& file) {
        std::erase_if(locks_, [&](const LockedRegion& region) { return region.file == &file; });
        if (file.pending) discard_pending(*file.pending);  // closed unfinished: the old file stays
        if (file.fd < 0 || !file.owns_fd) return kOk;
        if (file.written) mark_archive(file.fd);
        const int result = ::close(file.fd);
        file.fd = -1;
        return result == 0 || errno == EINTR ? std::uint8_t{kOk} : host_error(errno, HostOperation::kWrite);
    }

    // ---- sharing ----
    static bool same_file(const OpenFile& a, const OpenFile& b) { return a.device == b.device && a.inode == b.inode; }

    bool sharing_enforced() const { return config_.sharing_answer == 0xFF; }

    std::vector<const OpenFile*> opens_of(const struct stat& info) const {
        std::vector<const OpenFile*> opens;
        for (const auto& handle : handles_)
            if (handle && handle->fd >= 0 && handle->owns_fd && handle->device == info.st_dev &&
                handle->inode == info.st_ino && std::find(opens.begin(), opens.end(), handle.get()) == opens.end())
                opens.push_back(handle.get());
        return opens;
    }

    bool is_open(const struct stat& info) const { return sharing_enforced() && !opens_of(info).empty(); }

    // The sharing rules of DOS 3 between a new open and those already made:
    // compatibility-mode opens go only with one another; other modes go
    // together when neither denies what the other does.
    std::uint8_t sharing_conflict(const struct stat& info, std::uint8_t access, std::uint8_t share) const {
        if (!sharing_enforced()) return kOk;
        for (const OpenFile* other : opens_of(info)) {
            const bool compat_new = share == kShareCodeCompat;
            const bool compat_old = other->share == kShareCodeCompat;
            if (compat_new && compat_old) continue;
            if (compat_new != compat_old) return kSharingViolation;
            if ((denied_bits(other->share) & access_bits(access)) || (denied_bits(share) & access_bits(other->access)))
                return kSharingViolation;
        }
        return kOk;
    }

    // ---- locks ----
    static bool overlaps(const LockedRegion& region, std::uint32_t offset, std::uint32_t length) {
        if (region.length == 0 || length == 0) return false;
        const std::uint64_t a_end = std::uint64_t{region.offset} + region.length;
        const std::uint64_t b_end = std::uint64_t{offset} + length;
        return region.offset < b_end && offset < a_end;
    }

    static struct flock host_lock(short type, std::uint64_t offset, std::uint64_t length) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(offset);
        lock.l_len = static_cast<off_t>(length);
        return lock;
    }

    // Reads and writes of an open made with a sharing mode stop at regions
    // locked through another open, in this process or another one.
    // Compatibility-mode opens, which DOS gives to one program alone, skip the
    // check and its system call.
    std::uint8_t locked_by_other(const OpenFile& file, std::size_t length, short type) const {
        if (file.share == kShareCodeCompat || !file.seekable || !sharing_enforced()) return kOk;
        struct flock probe = host_lock(type, file.position, length);
        if (fcntl(file.fd, F_OFD_GETLK, &probe) != 0) return kOk;
        return probe.l_type == F_UNLCK ? kOk : kLockViolation;
    }

    // ---- names ----
    // The host status of an entry that is deleted or renamed: what a link
    // leads to, unless the link leads out of the drive map, which is not
    // followed and is acted on as the link it is.
    int entry_stat(const std::string& host_path, struct stat& info) {
        return drives_.leads_outside(host_path) ? lstat(host_path.c_str(), &info) : stat(host_path.c_str(), &info);
    }

    // A directory named by a DOS path, "." and ".." and a trailing separator
    // allowed.
    std::uint8_t resolve_directory(std::string_view path, int& drive, std::vector<std::string>& dirs) {
        const Resolution where = drives_.resolve(path);
        if (where.error) return where.error;
        drive = where.path.drive;
        dirs = where.path.dirs;
        const std::string& name = where.path.name;
        if (name.empty() || name == ".") return kOk;
        if (name == "..") {
            if (!dirs.empty()) dirs.pop_back();
            return kOk;
        }
        const auto host_name = drives_.find_entry(where.path.drive, where.path.host_dir, name);
        if (!host_name || drives_.leads_outside(join_host(where.path.host_dir, *host_name))) return kPathNotFound;
        struct stat info;
        if (stat(join_host(where.path.host_dir, *host_name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return kPathNotFound;
        dirs.push_back(*host_name);
        return kOk;
    }

    // The directory entry a DOS path names ("." and ".." as the directories
    // they stand for; the root has no entry).
    std::uint8_t find_named_entry(std::string_view path, std::string& host_path, std::string& host_name,
                                  struct stat& info) {
        const Resolution where = drives_.resolve(path);
        if (where.error) return where.error;
        const ResolvedPath& p = where.path;
        if (p.name.empty() || has_wildcards(p.name)) return p.name.empty() ? kPathNotFound : kFileNotFound;
        if (p.name == "." || p.name == "..") {
            int drive = 0;
            std::vector<std::string> dirs;
            if (const auto e = resolve_directory(path, drive, dirs)) return e;
            if (dirs.empty()) return kPathNotFound;
            host_name = dirs.back();
            host_path = drives_.host_path(drive, dirs);
        } else {
            const auto found = drives_.find_entry(p.drive, p.host_dir, p.name);
            if (!found) return kFileNotFound;
            host_name = *found;
            host_path = join_host(p.host_dir, host_name);
            if (drives_.leads_outside(host_path)) return kAccessDenied;
        }
        if (stat(host_path.c_str(), &info) != 0) return host_error(errno);
        return kOk;
    }

    mem::AddressSpace& space_;
    kernel::Kernel& kernel_;
    DosConfig config_;
    DriveMap drives_;
    FarPtr dta_;
    std::vector<OpenFilePtr> handles_;
    std::vector<LockedRegion> locks_;
    DirectorySearches searches_;
};

Version parse_version(const char* text, Version fallback) {
    unsigned major = 0, minor = 0;
    if (text == nullptr || std::sscanf(text, "%u.%u", &major, &minor) < 1 || major > 255 || minor > 255)
        return fallback;
    return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

}  // namespace

DosConfig dos_config_from_environment() {
    DosConfig config;
    config.version = parse_version(std::getenv("QZUTIL_DOS_VERSION"), config.version);
    if (const char* sharing = std::getenv("QZUTIL_SHARING")) config.sharing_answer = std::atoi(sharing) ? 0xFF : 0;
    if (const char* dpmi = std::getenv("QZUTIL_DPMI")) config.dpmi_answer = std::atoi(dpmi) ? 0 : 0x1686;
    return config;
}

std::unique_ptr<Dos> make_posix_dos(mem::AddressSpace& space, kernel::Kernel& kernel, const DosConfig& config) {
    return std::make_unique<PosixDosImpl>(space, kernel, config);
}

PosixDos* as_posix_dos(Dos& dos) { return dynamic_cast<PosixDos*>(&dos); }

}  // namespace qz::dos
