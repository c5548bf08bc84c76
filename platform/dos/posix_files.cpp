#include "platform/dos/posix_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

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
    const int fd = ::open(pending.directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a hidden name from the start.
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string name = temporary_name();
        const int named = ::open(in_directory(pending.directory, name).c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (named >= 0) pending.temp_name = name;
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
    if (pending.temp_name.empty()) {
        if (const int e = link_unnamed(fd, pending)) return e;
    }
    const std::string temp_path = in_directory(pending.directory, pending.temp_name);
    int e = set_attributes_of(fd, temp_path, pending);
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
