#include "platform/dos/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/dos/confined_open.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_attributes.h"

namespace qz::dos {
namespace {

std::string in_directory(const std::string& directory, const std::string& name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path + name;
}

// A name no entry of a directory is likely to have; a dot name, so that
// DOS searches take it as hidden in the moment it exists.
std::string temporary_name() {
    std::uint32_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<std::uint32_t>(getpid()) * 2654435761u ^ static_cast<std::uint32_t>(time(nullptr));
    char name[24];
    std::snprintf(name, sizeof name, ".~qz%08x.tmp", static_cast<unsigned>(bits));
    return name;
}

constexpr int kNameTries = 16;

bool is_temporary_name(std::string_view name) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    return name.size() == 16 && name.starts_with(".~qz") && name.ends_with(".tmp") &&
           std::all_of(name.begin() + 4, name.begin() + 12, hex);
}

// A byte far beyond any DOS position, locked through every file being
// written in the place of another for as long as its writer lives: a
// temporary name whose file has it free is what a writer killed before its
// rename left behind.
constexpr off_t kWriterAlive = (off_t{1} << 62) + 64;

void hold_writer_lock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kWriterAlive;
    lock.l_len = 1;
    (void)fcntl(fd, F_OFD_SETLK, &lock);
}

// Whether no writer holds the file open on `fd` any more; false where the
// host cannot tell (no such locks), so that nothing is taken then.
bool writer_gone(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kWriterAlive;
    probe.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
}

// Removes the temporary files of writers that died in the directory.
void remove_leftovers(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_name(entry->d_name)) continue;
        const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && writer_gone(fd) &&
            ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev)
            (void)::unlinkat(dir_fd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Gives an unnamed file its temporary name.
int link_unnamed(int fd, PendingFile& pending) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string name = temporary_name();
        const std::string path = in_directory(pending.directory, name);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
            pending.temp_name = name;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The mode and attributes of the published file: the old file's mode
// and stored attributes, or the attributes given; archive set, as on any
// file just written.
int set_attributes_of(int fd, const std::string& path, const PendingFile& pending) {
    if (pending.replaces_existing) {
        // The owner's group where the host lets us; a file of another
        // owner becomes ours, as a rewrite by any program does.
        if (::fchown(fd, static_cast<uid_t>(-1), pending.old_info.st_gid) != 0) errno = 0;
        if (!pending.attributes) {
            if (const int e = copy_stored_attributes(in_directory(pending.directory, pending.target_name), fd)) return e;
        }
        if (::fchmod(fd, pending.old_info.st_mode & 07777) != 0) return errno;
    }
    if (pending.attributes) {
        struct stat info;
        if (::fstat(fd, &info) != 0) return errno;
        return write_attributes(path, info, static_cast<std::uint8_t>(*pending.attributes | kAttrArchive));
    }
    mark_archive(fd);
    return 0;
}

int sync_directory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return result;
}

}  // namespace

int open_pending(PendingFile& pending) {
    remove_leftovers(pending.directory);
    const int fd = ::open(pending.directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) hold_writer_lock(fd);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a hidden name from the start.
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string name = temporary_name();
        const int named = ::open(in_directory(pending.directory, name).c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (named >= 0) {
            hold_writer_lock(named);
            pending.temp_name = name;
        }
        if (named >= 0 || errno != EEXIST) return named;
    }
    return -1;
}

int publish_pending(int fd, PendingFile& pending) {
    // The old file stays until the new one is whole on disk, so that even
    // a crash of the machine leaves one or the other.
    if (pending.replaces_existing && ::fsync(fd) != 0 && errno != EINVAL) {
        const int e = errno;
        discard_pending(pending);
        return e;
    }
    // Everything but the name is given while the file has none (reached
    // through its descriptor), so that it has a name of its own only for
    // the moment of the rename.
    int e = 0;
    if (pending.temp_name.empty() && descriptor_path(fd, "").empty()) e = link_unnamed(fd, pending);
    if (e == 0)
        e = set_attributes_of(fd, descriptor_path(fd, in_directory(pending.directory, pending.temp_name)), pending);
    if (e == 0 && pending.temp_name.empty()) e = link_unnamed(fd, pending);
    const std::string temp_path = in_directory(pending.directory, pending.temp_name);
    if (e == 0 && ::rename(temp_path.c_str(), in_directory(pending.directory, pending.target_name).c_str()) != 0)
        e = errno;
    if (e != 0) {
        discard_pending(pending);
        return e;
    }
    pending.temp_name.clear();
    return pending.replaces_existing ? sync_directory(pending.directory) : 0;
}

void discard_pending(const PendingFile& pending) {
    if (!pending.temp_name.empty()) ::unlink(in_directory(pending.directory, pending.temp_name).c_str());
}

RangeCopy copy_file_bytes(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length) {
    constexpr std::uint64_t kMostPerCall = 1u << 30;
    RangeCopy copy;
    while (copy.moved < length) {
        auto in = static_cast<loff_t>(from_at + copy.moved);
        auto out = static_cast<loff_t>(to_at + copy.moved);
        const std::size_t want = static_cast<std::size_t>(std::min(length - copy.moved, kMostPerCall));
        const ssize_t n = ::copy_file_range(from, &in, to, &out, want, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            copy.error = errno;
            break;
        }
        if (n == 0) break;  // the source ended
        copy.moved += static_cast<std::uint64_t>(n);
    }
    return copy;
}

bool copy_refused(int error) {
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == EBADF;
}

}  // namespace qz::dos
