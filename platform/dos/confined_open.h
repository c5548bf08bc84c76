// Opening native entries beneath a directory descriptor in one step that
// cannot leave it, so that a symbolic link swapped in while a path is in use
// reaches nothing outside the drive it was looked up on.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

namespace qz::dos {

// A native file descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// How symbolic links met on the way are treated.
enum class Links {
    kFollowBeneath,  // followed while they stay beneath the directory
    kRefuse,         // any link fails the open (ELOOP)
};

// Opens `relative` (native names joined by '/'; empty for the directory
// itself) beneath the directory `dir_fd` with the open(2) `flags` and
// `mode`. A path that would lead out of the directory (through "..", an
// absolute link or a link out) fails with EXDEV. Gives the descriptor, or
// -errno. Uses openat2 where the kernel has it, otherwise opens one
// component at a time with O_NOFOLLOW, when a link met fails with EXDEV.
int open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode, Links links);

// The component-by-component way alone (what open_beneath falls back to),
// for kernels without openat2 and for testing it on kernels that have it.
int open_beneath_by_components(int dir_fd, std::string_view relative, int flags, mode_t mode, Links links);

// A path naming the open descriptor itself, through which calls that take
// only a path (extended attributes, chmod of an O_PATH descriptor) act on
// exactly that inode; `by_name` where /proc is not mounted.
std::string descriptor_path(int fd, const std::string& by_name);

}  // namespace qz::dos
