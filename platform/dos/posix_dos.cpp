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

#include "platform/dos/confined_open.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_search.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/native_paths.h"
#include "platform/dos/open_files.h"
#include "platform/dos/posix_files.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"
#include "qzutil/little_endian.h"

namespace qz::dos {
namespace {

std::string join_host(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// The host names from a drive's root to an entry.
std::vector<std::string> names_of(const ResolvedPath& p, const std::string& host_name) {
    std::vector<std::string> names = p.dirs;
    names.push_back(host_name);
    return names;
}

bool is_regular(const struct stat& info) { return S_ISREG(info.st_mode); }

bool names_device(std::string_view name) { return device_named(name) != Device::kNone; }

bool too_large(const struct stat& info) { return static_cast<std::uint64_t>(info.st_size) > kLargestFile; }

// Whether the file open on `fd` has grown past what DOS can hold.
bool grown_too_large(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && too_large(info);
}

class PosixDosImpl final : public Dos, public DosSettings, public NativePaths {
public:
    PosixDosImpl(mem::AddressSpace& space, kernel::Kernel& kernel, const DosConfig& config)
        : space_(space), kernel_(kernel), config_(config), files_(config.handle_capacity),
          searches_(drives_, names_device) {
        if (config.drives) drives_ = *config.drives;  // none given: no drive at all
        if (config.start_in_host_cwd) {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr) drives_.start_in(cwd);
        }
        files_.set_sharing(config.sharing_answer == 0xFF);
    }

    // ---- configuration ----
    DriveMap& drives() override { return drives_; }
    void set_version(Version version) override { config_.version = version; }
    void set_sharing_answer(std::uint8_t answer) override {
        config_.sharing_answer = answer;
        files_.set_sharing(answer == 0xFF);
    }
    void set_dpmi_answer(std::uint16_t answer) override { config_.dpmi_answer = answer; }
    std::size_t searches_kept() const override { return searches_.kept(); }
    FarPtr dta() const override { return dta_; }
    DosSettings* settings() override { return this; }
    NativePaths* native_paths() override { return this; }
    std::optional<std::string> native_path_of(std::string_view dos_path) override {
        return dos::native_path_of(drives_, dos_path);
    }
    DosPathOf dos_path_of(const std::string& native_path) override { return dos::dos_path_of(drives_, native_path); }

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
            return install_device(device, kAccessReadWrite);
        const int slot = files_.free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);

        UniqueFd fd;
        std::string host_name;
        bool made = false;
        if (const auto existing = drives_.find_entry(p.drive, p.host_dir, p.name)) {
            // The file is emptied only once it is known that the create may
            // go ahead: not a directory, not read-only, open nowhere (in
            // this program or another, whatever the sharing mode).
            host_name = *existing;
            struct stat info;
            UniqueFd entry;
            int opened_on = p.drive;
            if (const auto e = open_entry(p, host_name, entry, info, opened_on)) return R::failure(e);
            if (read_attributes(descriptor_path(entry.get(), join_host(p.host_dir, host_name)), info, host_name) &
                kAttrReadOnly)
                return R::failure(kAccessDenied);
            if (const auto e = write_protected(p.drive, opened_on)) return R::failure(e);
            if (files_.is_open(info)) return R::failure(kSharingViolation);
            if (const auto e = reopen(entry, p, host_name, O_RDWR, info, fd)) return R::failure(e);
            if (const auto refused = files_.claim_for_emptying(fd.get())) return R::failure(refused);
            if (::ftruncate(fd.get(), 0) != 0) return R::failure(host_error(errno, HostOperation::kWrite));
            files_.end_emptying(fd.get());
        } else {
            if (!short_form(p.name)) return R::failure(kPathNotFound);  // not a name DOS can write
            UniqueFd dir;
            int opened_on = p.drive;
            if (const auto e = open_directory(p, dir, opened_on)) return R::failure(e);
            if (const auto e = write_protected(p.drive, opened_on)) return R::failure(e);
            host_name = p.name;
            if (host_name.back() == '.') host_name.pop_back();
            fd.reset(::openat(dir.get(), host_name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
            if (!fd) return R::failure(host_error(errno));
            made = true;
            if (const auto refused = files_.claim(fd.get(), kAccessReadWrite, kShareCodeCompat)) {
                remove_made(p, host_name);
                return R::failure(refused);
            }
        }
        drives_.forget(p.host_dir);
        struct stat info;
        fstat(fd.get(), &info);
        drives_.forget_attributes(info);
        if (const int e = write_attributes(descriptor_path(fd.get(), join_host(p.host_dir, host_name)), info,
                                           static_cast<std::uint8_t>(attributes | kAttrArchive))) {
            fd.reset();
            if (made) remove_made(p, host_name);  // a failed create leaves no new file behind
            return R::failure(host_error(e));
        }
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        return R{files_.install(slot, fd.release(), info, kAccessReadWrite, kShareCodeCompat, true, false), kOk};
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
        if (const Device device = device_named(p.name); device != Device::kNone) return install_device(device, access);
        if (p.name == "." || p.name == "..") return R::failure(kAccessDenied);
        const auto host_name = drives_.find_entry(p.drive, p.host_dir, p.name);
        if (!host_name) return R::failure(kFileNotFound);
        struct stat info;
        UniqueFd entry;
        int opened_on = p.drive;
        if (const auto e = open_entry(p, *host_name, entry, info, opened_on)) return R::failure(e);
        if (too_large(info)) return R::failure(kAccessDenied);
        const std::uint8_t attributes =
            read_attributes(descriptor_path(entry.get(), join_host(p.host_dir, *host_name)), info, *host_name);
        if (access != kAccessRead && (attributes & kAttrReadOnly)) return R::failure(kAccessDenied);
        const bool read_only_drive = drives_.is_read_only(p.drive) || drives_.is_read_only(opened_on);
        if (access != kAccessRead && read_only_drive) return R::failure(device_error(kWriteProtected));
        // A read-only file opened for reading in compatibility mode is shared
        // as deny-write, as DOS does.
        const std::uint8_t effective_share =
            (share == kShareCodeCompat && access == kAccessRead && (attributes & kAttrReadOnly)) ? kShareCodeDenyWrite
                                                                                                  : share;
        if (const auto refused = files_.sharing_conflict(info, access, effective_share)) return R::failure(refused);
        const int slot = files_.free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);
        // The host descriptor is read-write where the host allows it, so that
        // region locks are exclusive whatever the DOS access; the access code
        // is enforced here. On a write-protected drive it is read-only.
        UniqueFd fd;
        bool fd_writable = !read_only_drive;
        std::uint8_t failed = read_only_drive ? std::uint8_t{kAccessDenied} : reopen(entry, p, *host_name, O_RDWR, info, fd);
        if (failed && access == kAccessRead) {
            fd_writable = false;
            failed = reopen(entry, p, *host_name, O_RDONLY, info, fd);
        }
        if (failed) return R::failure(failed);
        if (const auto refused = files_.claim(fd.get(), access, effective_share)) return R::failure(refused);
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        return R{files_.install(slot, fd.release(), info, access, effective_share, fd_writable, read_only_drive), kOk};
    }

    // ---- 3Eh ----
    Status close(Handle handle) override {
        if (files_.get(handle) == nullptr) return {kInvalidHandle};
        const OpenFilePtr last = files_.release(handle);
        if (!last) return {};
        const int e = files_.finish(*last);
        return {e == 0 ? std::uint8_t{kOk} : host_error(e, HostOperation::kWrite)};
    }

    // ---- 3Fh ----
    Result<std::uint16_t> read(Handle handle, std::span<std::uint8_t> into) override {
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

    // ---- 40h ----
    Result<std::uint16_t> write(Handle handle, std::span<const std::uint8_t> from) override {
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

    // ---- 41h ----
    // A symbolic link is removed as the entry it is, whatever it leads to:
    // its target is never looked at, let alone changed.
    Status remove(std::string_view path) override { return remove_entry(path, true); }

    // Deleting a name needs no change of the file's mode on this host (the
    // directory's permission decides): a forced delete changes nothing of
    // the file, whose other names keep their attributes.
    Status remove_protected(std::string_view path) override { return remove_entry(path, false); }

    // ---- 42h ----
    Result<std::uint32_t> seek(Handle handle, std::int32_t offset, std::uint8_t method) override {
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

    // ---- 4300h, 4301h ----
    Result<std::uint16_t> get_attributes(std::string_view path) override {
        using R = Result<std::uint16_t>;
        UniqueFd entry;
        std::string host_name, host_path;
        struct stat info;
        int drive = 0, opened_on = 0;
        if (const auto e = find_named_entry(path, entry, host_name, host_path, info, drive, opened_on)) return R::failure(e);
        return R{read_attributes(descriptor_path(entry.get(), host_path), info, host_name), kOk};
    }

    Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        if (attributes & (kAttrVolume | kAttrDirectory)) return {kAccessDenied};
        UniqueFd entry;
        std::string host_name, host_path;
        struct stat info;
        int drive = 0, opened_on = 0;
        if (const auto e = find_named_entry(path, entry, host_name, host_path, info, drive, opened_on)) return {e};
        if (const auto e = write_protected(drive, opened_on)) return {e};
        drives_.forget_attributes(info);
        if (const int e =
                write_attributes(descriptor_path(entry.get(), host_path), info, static_cast<std::uint8_t>(attributes)))
            return {host_error(e)};
        return {};
    }

    // ---- 45h ----
    Result<Handle> duplicate(Handle handle) override {
        using R = Result<Handle>;
        OpenFilePtr file = files_.take(handle);
        if (!file) return R::failure(kInvalidHandle);
        const int slot = files_.free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);
        return R{files_.install(slot, std::move(file)), kOk};
    }

    // ---- 4Eh, 4Fh ----
    Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        return searches_.find_first(pattern, attributes, space_.span(dta_, kFindRecordSize));
    }

    Status find_next() override { return searches_.find_next(space_.span(dta_, kFindRecordSize)); }

    // ---- 56h ----
    // A symbolic link is renamed as the entry it is.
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
        UniqueFd source_dir;
        struct stat info;
        int source_on = s.drive;
        if (const auto e = open_parent(s, *source_name, source_dir, info, source_on)) return {e};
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
        } else if (!S_ISLNK(info.st_mode) && held_open(source_dir, *source_name, info)) {
            return {kSharingViolation};
        }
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
        UniqueFd target_dir;
        int target_on = t.drive;
        if (const auto e = open_directory(t, target_dir, target_on)) return {e};
        if (const auto e = write_protected(source_on, target_on)) return {e};
        drives_.forget(s.host_dir);
        drives_.forget(t.host_dir);
        if (::renameat2(source_dir.get(), source_name->c_str(), target_dir.get(), target_name.c_str(),
                        RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL) return {errno == EEXIST ? std::uint8_t{kAccessDenied} : host_error(errno)};
            // A file system without RENAME_NOREPLACE: the name was free a
            // moment ago.
            struct stat taken;
            if (fstatat(target_dir.get(), target_name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                return {kAccessDenied};
            if (::renameat(source_dir.get(), source_name->c_str(), target_dir.get(), target_name.c_str()) != 0)
                return {host_error(errno)};
        }
        return {};
    }

    // ---- 5700h, 5701h ----
    Result<FileTime> get_file_time(Handle handle) override {
        using R = Result<FileTime>;
        OpenFile* file = files_.get(handle);
        if (file == nullptr) return R::failure(kInvalidHandle);
        if (file->fd < 0) return R::failure(kInvalidHandle);
        struct stat info;
        if (fstat(file->fd, &info) != 0) return R::failure(host_error(errno));
        return R{pack_time(info.st_mtime), kOk};
    }

    Status set_file_time(Handle handle, FileTime when) override {
        OpenFile* file = files_.get(handle);
        if (file == nullptr || file->fd < 0) return {kInvalidHandle};
        if (file->read_only_drive) return {device_error(kWriteProtected)};
        const std::time_t at = unpack_time(when);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {at, 0}};
        if (::futimens(file->fd, times) != 0) return {host_error(errno)};
        return {};
    }

    // ---- 5C00h, 5C01h ----
    Status lock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        OpenFile* file = files_.get(handle);
        if (file == nullptr) return {kInvalidHandle};
        if (!files_.sharing()) return {kInvalidFunction};  // no file sharing: no locking
        if (!file->seekable || file->fd < 0) return {kAccessDenied};
        return {files_.lock(*file, offset, length)};
    }

    Status unlock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        OpenFile* file = files_.get(handle);
        if (file == nullptr) return {kInvalidHandle};
        if (!files_.sharing()) return {kInvalidFunction};
        return {files_.unlock(*file, offset, length)};
    }

    // ---- 68h ----
    Status commit(Handle handle) override {
        OpenFile* file = files_.get(handle);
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
        UniqueFd dir;
        int opened_on = p.drive;
        if (const auto e = open_directory(p, dir, opened_on)) return {e};
        if (const auto e = write_protected(p.drive, opened_on)) return {e};
        std::string host_name = p.name;
        if (host_name.back() == '.') host_name.pop_back();
        drives_.forget(p.host_dir);
        if (::mkdirat(dir.get(), host_name.c_str(), 0777) != 0) return {host_error(errno)};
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
        int opened_on = drive;
        const UniqueFd parent(
            drives_.open_entry(drive, {dirs.begin(), dirs.end() - 1}, O_PATH | O_DIRECTORY, 0, &opened_on));
        if (!parent) return {kPathNotFound};
        if (const auto e = write_protected(drive, opened_on)) return {e};
        drives_.forget(drives_.host_path(drive, dirs));
        drives_.forget(drives_.host_path(drive, {dirs.begin(), dirs.end() - 1}));
        if (::unlinkat(parent.get(), dirs.back().c_str(), AT_REMOVEDIR) != 0) return {host_error(errno)};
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
        UniqueFd entry;
        std::string host_name, host_path;
        struct stat info;
        int drive = 0, opened_on = 0;
        if (const auto e = find_named_entry(path, entry, host_name, host_path, info, drive, opened_on)) return R::failure(e);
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

    Status finish_replacement(Handle handle) override {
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

    Result<std::uint32_t> copy_range(Handle from, Handle to, std::uint32_t length) override {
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
    // An entry that could not be opened within the drive map: a path that
    // leads outside every drive is refused as access denied.
    std::uint8_t entry_error(int host_errno) const {
        return host_errno == EXDEV ? std::uint8_t{kAccessDenied} : host_error(host_errno);
    }
    // Every change on a write-protected drive fails with 19, a device
    // error like any other.
    // A link may lead onto another drive: the drive an entry was opened on
    // counts as well as the one its path names.
    std::uint8_t write_protected(int drive, int opened_on) const {
        return drives_.is_read_only(drive) || drives_.is_read_only(opened_on) ? device_error(kWriteProtected)
                                                                               : std::uint8_t{kOk};
    }

    // 41h, with the read-only attribute refusing the delete or not.
    Status remove_entry(std::string_view path, bool read_only_refused) {
        const Resolution where = drives_.resolve(path);
        if (where.error) return {where.error};
        const ResolvedPath& p = where.path;
        if (p.name.empty()) return {kPathNotFound};
        if (p.name == "." || p.name == "..") return {kAccessDenied};
        const auto host_name = drives_.find_entry(p.drive, p.host_dir, p.name);
        if (!host_name) return {kFileNotFound};
        UniqueFd dir;
        struct stat info;
        int opened_on = p.drive;
        if (const auto e = open_parent(p, *host_name, dir, info, opened_on)) return {e};
        if (S_ISDIR(info.st_mode)) return {kAccessDenied};
        if (!S_ISLNK(info.st_mode)) {
            if (read_only_refused &&
                (read_attributes(in_directory(dir, p, *host_name), info, *host_name) & kAttrReadOnly))
                return {kAccessDenied};
            if (held_open(dir, *host_name, info)) return {kSharingViolation};
        }
        if (const auto e = write_protected(p.drive, opened_on)) return {e};
        if (::unlinkat(dir.get(), host_name->c_str(), 0) != 0) return {host_error(errno)};
        drives_.forget(p.host_dir);
        return {};
    }

    // ---- host entries, opened within the drive map ----
    // The file a path names, opened for what it is (O_PATH: nothing of a
    // device or FIFO is touched) and looked at: only regular files are
    // files; directories, FIFOs, sockets and devices are refused with 5.
    std::uint8_t open_entry(const ResolvedPath& p, const std::string& host_name, UniqueFd& entry, struct stat& info,
                            int& opened_on) {
        const int fd = drives_.open_entry(p.drive, names_of(p, host_name), O_PATH, 0, &opened_on);
        if (fd < 0) return entry_error(-fd);
        entry.reset(fd);
        if (fstat(entry.get(), &info) != 0) return host_error(errno);
        return is_regular(info) ? std::uint8_t{kOk} : std::uint8_t{kAccessDenied};
    }

    // Opens for transfers the very file `entry` stands for (never blocking),
    // through the descriptor itself; where /proc is missing, by its names
    // again, checked to be the same file.
    std::uint8_t reopen(const UniqueFd& entry, const ResolvedPath& p, const std::string& host_name, int flags,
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

    // The directory a path's last component is in.
    std::uint8_t open_directory(const ResolvedPath& p, UniqueFd& dir, int& opened_on) {
        const int fd = drives_.open_entry(p.drive, p.dirs, O_PATH | O_DIRECTORY, 0, &opened_on);
        if (fd < 0) return fd == -EXDEV ? std::uint8_t{kPathNotFound} : host_error(-fd);
        dir.reset(fd);
        return kOk;
    }

    // The directory holding an entry, and the entry's own status (a link
    // as the link).
    std::uint8_t open_parent(const ResolvedPath& p, const std::string& host_name, UniqueFd& dir, struct stat& info,
                             int& opened_on) {
        if (const auto e = open_directory(p, dir, opened_on)) return e;
        if (fstatat(dir.get(), host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return host_error(errno);
        return kOk;
    }

    // A path to an entry through its directory's descriptor.
    static std::string in_directory(const UniqueFd& dir, const ResolvedPath& p, const std::string& host_name) {
        return join_host(descriptor_path(dir.get(), p.host_dir), host_name);
    }

    // Whether a regular file is open, in this program or (through its
    // reserved lock bytes) in any other.
    bool held_open(const UniqueFd& dir, const std::string& host_name, const struct stat& info) const {
        if (files_.is_open(info)) return true;
        if (!is_regular(info) || !files_.sharing()) return false;
        const UniqueFd probe(
            ::openat(dir.get(), host_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        return probe && fstat(probe.get(), &opened) == 0 && opened.st_ino == info.st_ino &&
               opened.st_dev == info.st_dev && files_.held_by_any(probe.get());
    }

    // Takes back a file this layer has just made.
    void remove_made(const ResolvedPath& p, const std::string& host_name) {
        const UniqueFd dir(drives_.open_entry(p.drive, p.dirs, O_PATH | O_DIRECTORY));
        if (dir) ::unlinkat(dir.get(), host_name.c_str(), 0);
        drives_.forget(p.host_dir);
    }

    Result<Handle> install_device(Device device, std::uint8_t access) {
        using R = Result<Handle>;
        const int slot = files_.free_slot();
        if (slot < 0) return R::failure(kTooManyOpenFiles);
        OpenFilePtr file = open_device(device, access);
        if (!file) return R::failure(host_error(errno));
        return R{files_.install(slot, std::move(file)), kOk};
    }

    // ---- names ----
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


    // The entry a DOS path names ("." and ".." as the directories they
    // stand for; the root has no entry), opened as O_PATH within the drive
    // map, links inside the map followed.
    std::uint8_t find_named_entry(std::string_view path, UniqueFd& entry, std::string& host_name,
                                  std::string& host_path, struct stat& info, int& drive, int& opened_on) {
        const Resolution where = drives_.resolve(path);
        if (where.error) return where.error;
        const ResolvedPath& p = where.path;
        if (p.name.empty() || has_wildcards(p.name)) return p.name.empty() ? kPathNotFound : kFileNotFound;
        std::vector<std::string> names;
        drive = p.drive;
        if (p.name == "." || p.name == "..") {
            if (const auto e = resolve_directory(path, drive, names)) return e;
            if (names.empty()) return kPathNotFound;
            host_name = names.back();
        } else {
            const auto found = drives_.find_entry(p.drive, p.host_dir, p.name);
            if (!found) return kFileNotFound;
            host_name = *found;
            names = names_of(p, host_name);
        }
        host_path = drives_.host_path(drive, names);
        const int fd = drives_.open_entry(drive, names, O_PATH, 0, &opened_on);
        if (fd < 0) return entry_error(-fd);
        entry.reset(fd);
        if (fstat(entry.get(), &info) != 0) return host_error(errno);
        return kOk;
    }

    mem::AddressSpace& space_;
    kernel::Kernel& kernel_;
    DosConfig config_;
    DriveMap drives_;
    FarPtr dta_;
    OpenFiles files_;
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
    UsersDrives users = users_drives_from_environment();
    for (const std::string& problem : users.problems) std::fprintf(stderr, "qzutil: %s\n", problem.c_str());
    config.drives = std::move(users.map);
    config.windows = std::move(users.windows);
    config.version = parse_version(std::getenv("QZUTIL_DOS_VERSION"), config.version);
    if (const char* sharing = std::getenv("QZUTIL_SHARING")) config.sharing_answer = std::atoi(sharing) ? 0xFF : 0;
    if (const char* dpmi = std::getenv("QZUTIL_DPMI")) config.dpmi_answer = std::atoi(dpmi) ? 0 : 0x1686;
    return config;
}

std::unique_ptr<Dos> make_posix_dos(mem::AddressSpace& space, kernel::Kernel& kernel, const DosConfig& config) {
    return std::make_unique<PosixDosImpl>(space, kernel, config);
}

}  // namespace qz::dos
