#include "platform/dos/open_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/drive.h"
#include "platform/dos/dos_errors.h"

namespace qz::dos {
namespace {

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

// The reserved lock bytes, far beyond any DOS file (DOS positions and
// regions end below 2^33): each open holds a shared lock on the byte of
// every fact below that is true of it, so another process tests for a
// conflicting open with one F_OFD_GETLK per fact. docs/DOS.md shows the
// layout.
constexpr off_t kShareBytes = off_t{1} << 62;
enum ShareByte : off_t {
    kReads = 0,
    kWrites = 1,
    kDeniesRead = 2,
    kDeniesWrite = 3,
    kCompatibilityMode = 4,
    kSharingMode = 5,
    kEmptying = 6,
    kShareByteCount = 7,
};

struct flock native_lock(short type, off_t offset, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return lock;
}

// Whether an open other than `fd`'s holds a lock on the byte.
bool held_by_other(int fd, off_t byte, off_t count = 1) {
    struct flock probe = native_lock(F_WRLCK, kShareBytes + byte, count);
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool overlaps(std::uint32_t a_offset, std::uint32_t a_length, std::uint32_t offset, std::uint32_t length) {
    if (a_length == 0 || length == 0) return false;
    const std::uint64_t a_end = std::uint64_t{a_offset} + a_length;
    const std::uint64_t b_end = std::uint64_t{offset} + length;
    return a_offset < b_end && offset < a_end;
}

bool same_file(const OpenFile& a, const OpenFile& b) { return a.device == b.device && a.inode == b.inode; }

}  // namespace

OpenFiles::OpenFiles(std::uint16_t capacity) {
    handles_.resize(std::max<std::uint16_t>(capacity, 5));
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

OpenFiles::~OpenFiles() {
    for (auto& handle : handles_) {
        if (!handle) continue;
        OpenFilePtr file = std::move(handle);
        for (auto& other : handles_)
            if (other == file) other.reset();
        finish(*file);
    }
}

int OpenFiles::free_slot() const {
    for (std::size_t h = 0; h < handles_.size(); ++h)
        if (!handles_[h]) return static_cast<int>(h);
    return -1;
}

OpenFile* OpenFiles::get(Handle handle) const { return handle < handles_.size() ? handles_[handle].get() : nullptr; }

OpenFilePtr OpenFiles::take(Handle handle) const { return handle < handles_.size() ? handles_[handle] : nullptr; }

Handle OpenFiles::install(int slot, OpenFilePtr file) {
    handles_[static_cast<std::size_t>(slot)] = std::move(file);
    return static_cast<Handle>(slot);
}

Handle OpenFiles::install(int slot, int fd, const struct stat& info, std::uint8_t access, std::uint8_t share,
                          bool fd_writable, bool read_only_drive) {
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    file->access = access;
    file->share = share;
    file->device = info.st_dev;
    file->inode = info.st_ino;
    file->seekable = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
    file->fd_writable = fd_writable;
    file->read_only_drive = read_only_drive;
    return install(slot, std::move(file));
}

OpenFilePtr OpenFiles::release(Handle handle) {
    OpenFilePtr file = take(handle);
    if (!file) return nullptr;
    handles_[handle].reset();
    return file.use_count() > 1 ? nullptr : file;
}

int OpenFiles::finish(OpenFile& file) {
    std::erase_if(locks_, [&](const LockedRegion& region) { return region.file == &file; });
    if (file.pending) discard_pending(*file.pending);
    if (file.fd < 0 || !file.owns_fd) return 0;
    if (file.written) {
        if (file.drive) file.drive->mark_written(file.fd);
        else mark_archive(file.fd);
    }
    const int result = ::close(file.fd);  // the host drops the open's locks with it
    file.fd = -1;
    return result == 0 || errno == EINTR ? 0 : errno;
}

std::vector<const OpenFile*> OpenFiles::opens_of(const struct stat& info) const {
    std::vector<const OpenFile*> opens;
    for (const auto& handle : handles_)
        if (handle && handle->fd >= 0 && handle->owns_fd && handle->device == info.st_dev &&
            handle->inode == info.st_ino && std::find(opens.begin(), opens.end(), handle.get()) == opens.end())
            opens.push_back(handle.get());
    return opens;
}

bool OpenFiles::is_open(const struct stat& info) const { return sharing_ && !opens_of(info).empty(); }

// Compatibility-mode opens go only with one another; other modes go
// together when neither denies what the other does.
std::uint8_t OpenFiles::sharing_conflict(const struct stat& info, std::uint8_t access, std::uint8_t share) const {
    if (!sharing_) return kOk;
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

// The same rules, through the reserved bytes. The new open's bytes are
// taken first and the others' tested after, so that of two processes
// opening at once at least one sees the other: a conflict is never missed
// (both may fail, never both succeed). A file system without OFD locks
// keeps the rules within this program only.
std::uint8_t OpenFiles::claim(int fd, std::uint8_t access, std::uint8_t share) const {
    if (!sharing_) return kOk;
    const unsigned does = access_bits(access);
    const unsigned denies = denied_bits(share);
    const bool compat = share == kShareCodeCompat;
    const bool facts[kShareByteCount] = {(does & kRead) != 0, (does & kWrite) != 0, (denies & kRead) != 0,
                                         (denies & kWrite) != 0, compat, !compat};
    for (off_t byte = 0; byte < kShareByteCount; ++byte) {
        if (!facts[byte]) continue;
        struct flock lock = native_lock(F_RDLCK, kShareBytes + byte, 1);
        if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            struct flock none = native_lock(F_UNLCK, kShareBytes, kShareByteCount);
            fcntl(fd, F_OFD_SETLK, &none);
            return kOk;  // no native locks here
        }
    }
    const bool conflict = ((does & kRead) && held_by_other(fd, kDeniesRead)) ||
                          ((does & kWrite) && held_by_other(fd, kDeniesWrite)) ||
                          ((denies & kRead) && held_by_other(fd, kReads)) ||
                          ((denies & kWrite) && held_by_other(fd, kWrites)) ||
                          (compat ? held_by_other(fd, kSharingMode, 2)  // and kEmptying
                                  : held_by_other(fd, kCompatibilityMode));
    if (!conflict) return kOk;
    struct flock none = native_lock(F_UNLCK, kShareBytes, kShareByteCount);
    fcntl(fd, F_OFD_SETLK, &none);
    return kSharingViolation;
}

bool OpenFiles::held_by_any(int fd) const { return sharing_ && held_by_other(fd, 0, kShareByteCount); }

// The reserved bytes tell every open of this layer; a region locked by a
// program that records no open is seen all the same.
bool OpenFiles::held_by_other_open(int fd) const {
    if (!sharing_) return false;
    if (held_by_other(fd, 0, kShareByteCount)) return true;
    struct flock probe = native_lock(F_WRLCK, 0, kShareBytes);
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The emptying byte is taken before the others are tested: of a create and
// an open racing, at least one sees the other, so no open begins on a file
// in the moment it is emptied.
std::uint8_t OpenFiles::claim_for_emptying(int fd) const {
    if (!sharing_) return kOk;
    struct flock emptying = native_lock(F_RDLCK, kShareBytes + kEmptying, 1);
    (void)fcntl(fd, F_OFD_SETLK, &emptying);  // a file system without native locks: this program's rules only
    if (const auto refused = claim(fd, kAccessReadWrite, kShareCodeCompat)) return refused;
    if (!held_by_other_open(fd)) return kOk;
    struct flock none = native_lock(F_UNLCK, kShareBytes, kShareByteCount);
    fcntl(fd, F_OFD_SETLK, &none);
    return kSharingViolation;
}

void OpenFiles::end_emptying(int fd) const {
    struct flock done = native_lock(F_UNLCK, kShareBytes + kEmptying, 1);
    fcntl(fd, F_OFD_SETLK, &done);
}

std::uint8_t OpenFiles::lock(OpenFile& file, std::uint32_t offset, std::uint32_t length) {
    for (const auto& region : locks_)
        if (same_file(*region.file, file) && overlaps(region.offset, region.length, offset, length))
            return kLockViolation;
    if (length > 0) {
        struct flock lock = native_lock(file.fd_writable ? F_WRLCK : F_RDLCK, offset, length);
        if (fcntl(file.fd, F_OFD_SETLK, &lock) != 0)
            return errno == EAGAIN || errno == EACCES ? std::uint8_t{kLockViolation} : dos_error_from_errno(errno);
    }
    locks_.push_back({&file, offset, length});
    return kOk;
}

std::uint8_t OpenFiles::unlock(OpenFile& file, std::uint32_t offset, std::uint32_t length) {
    const auto held = std::find_if(locks_.begin(), locks_.end(), [&](const LockedRegion& region) {
        return region.file == &file && region.offset == offset && region.length == length;
    });
    if (held == locks_.end()) return kLockViolation;  // DOS unlocks only a region exactly as locked
    if (length > 0) {
        struct flock lock = native_lock(F_UNLCK, offset, length);
        if (fcntl(file.fd, F_OFD_SETLK, &lock) != 0) return dos_error_from_errno(errno);
    }
    locks_.erase(held);
    return kOk;
}

// Every write is checked, through a compatibility-mode open too: a region
// locked by one open is written by no other, in this process or another.
// Reads through a compatibility-mode open skip the check and its system
// call (as much again as the read itself): what they may see is what a
// program that chose no sharing mode asked for, and nothing is changed.
std::uint8_t OpenFiles::locked_by_other(const OpenFile& file, std::size_t length, bool writing) const {
    if (!file.seekable || !sharing_ || (!writing && file.share == kShareCodeCompat)) return kOk;
    struct flock probe = native_lock(writing ? F_WRLCK : F_RDLCK, static_cast<off_t>(file.position),
                                   static_cast<off_t>(length));
    if (fcntl(file.fd, F_OFD_GETLK, &probe) != 0) return kOk;
    return probe.l_type == F_UNLCK ? kOk : kLockViolation;
}

}  // namespace qz::dos
