#include "platform/dos/confined_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qz::dos {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

int open_with_openat2(int dir_fd, const std::string& relative, int flags, mode_t mode, Links links) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    if (flags & (O_CREAT | O_TMPFILE)) how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    if (links == Links::kRefuse) how.resolve |= RESOLVE_NO_SYMLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dir_fd, relative.empty() ? "." : relative.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != EINTR && errno != EAGAIN) return -errno;  // EAGAIN: a rename raced the lookup
    }
}

}  // namespace

// One component at a time, never following a link: a link met is reported
// as leading out (the caller may then look for the drive it leads into).
int open_beneath_by_components(int dir_fd, std::string_view relative, int flags, mode_t mode, Links links) {
    const int link_met = links == Links::kRefuse ? -ELOOP : -EXDEV;
    if (relative.empty()) {
        const int fd = ::openat(dir_fd, ".", flags | O_CLOEXEC, mode);
        return fd >= 0 ? fd : -errno;
    }
    UniqueFd dir(::openat(dir_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return -errno;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = relative.find('/', at);
        const bool last = end == std::string_view::npos;
        const std::string part(relative.substr(at, last ? std::string_view::npos : end - at));
        if (part.empty() || part == "." || part == "..") return -EXDEV;
        struct stat info;
        const bool is_link = ::fstatat(dir.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        // O_CREAT | O_EXCL fails on any existing entry, a link included.
        if (is_link && !(last && (flags & O_CREAT) && (flags & O_EXCL))) return link_met;
        const int next = last ? ::openat(dir.get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                              : ::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno == ELOOP ? link_met : -errno;  // a link swapped in meanwhile
        if (last) return next;
        dir.reset(next);
        at = end + 1;
    }
}

int open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode, Links links) {
    static std::atomic<bool> have_openat2{true};
    if (have_openat2.load(std::memory_order_relaxed)) {
        const int fd = open_with_openat2(dir_fd, std::string(relative), flags, mode, links);
        // Kernels before 5.6 (and some sandboxes) lack the call.
        if (fd != -ENOSYS) return fd;
        have_openat2.store(false, std::memory_order_relaxed);
    }
    return open_beneath_by_components(dir_fd, relative, flags, mode, links);
}

std::string descriptor_path(int fd, const std::string& by_name) {
    static const bool have_proc = ::access("/proc/self/fd", F_OK) == 0;
    return have_proc ? "/proc/self/fd/" + std::to_string(fd) : by_name;
}

}  // namespace qz::dos
