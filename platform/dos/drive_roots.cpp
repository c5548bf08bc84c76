#include "platform/dos/drive_roots.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qz::dos {

namespace {

// Not every header has them.
constexpr long kConfigFsMagic = 0x62656570;
constexpr long kMqueueMagic = 0x19800202;
constexpr long kFuseControlMagic = 0x65735543;

struct PseudoFileSystem {
    long magic;
    std::string_view name;
};

// (devtmpfs reads as tmpfs; its entries are devices, which are never files.)
constexpr PseudoFileSystem kPseudoFileSystems[] = {
    {PROC_SUPER_MAGIC, "proc"},        {SYSFS_MAGIC, "sysfs"},
    {DEBUGFS_MAGIC, "debugfs"},        {TRACEFS_MAGIC, "tracefs"},
    {SECURITYFS_MAGIC, "securityfs"},  {SELINUX_MAGIC, "selinuxfs"},
    {SMACK_MAGIC, "smackfs"},          {CGROUP_SUPER_MAGIC, "cgroup"},
    {CGROUP2_SUPER_MAGIC, "cgroup2"},  {PSTOREFS_MAGIC, "pstore"},
    {BPF_FS_MAGIC, "bpf"},             {kConfigFsMagic, "configfs"},
    {EFIVARFS_MAGIC, "efivarfs"},      {DEVPTS_SUPER_MAGIC, "devpts"},
    {kMqueueMagic, "mqueue"},          {HUGETLBFS_MAGIC, "hugetlbfs"},
    {kFuseControlMagic, "fusectl"},    {BINFMTFS_MAGIC, "binfmt_misc"},
    {AUTOFS_SUPER_MAGIC, "autofs"},    {RDTGROUP_SUPER_MAGIC, "resctrl"},
    {NSFS_MAGIC, "nsfs"},              {USBDEVICE_SUPER_MAGIC, "usbfs"},
    {PIPEFS_MAGIC, "pipefs"},          {SOCKFS_MAGIC, "sockfs"},
    {ANON_INODE_FS_MAGIC, "anon_inodefs"},
};

std::string_view pseudo_name(const struct statfs& info) {
    // f_type is signed on some ABIs: compare the 32 bits the magic has.
    const auto type = static_cast<std::uint32_t>(info.f_type);
    for (const auto& fs : kPseudoFileSystems)
        if (static_cast<std::uint32_t>(fs.magic) == type) return fs.name;
    return {};
}

std::string error_text(int error) { return std::strerror(error); }

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why an entry that did not open as a folder without following links is
// refused.
std::string refusal(int dir_fd, const std::string& name, const std::string& path, int open_error) {
    struct stat info;
    if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
        if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
    }
    return path + " cannot be opened (" + error_text(open_error) + ")";
}

// Whether an open folder is this user's alone; the reason when not.
std::string ownership_problem(int fd, const std::string& path) {
    struct stat info;
    if (fstat(fd, &info) != 0) return path + " cannot be looked at (" + error_text(errno) + ")";
    if (info.st_uid != geteuid())
        return path + " belongs to another user (user id " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " may be written by others (mode " + mode_text(info.st_mode) + ")";
    return {};
}

}  // namespace

std::string_view pseudo_file_system_of(int fd) {
    struct statfs info;
    return fstatfs(fd, &info) == 0 ? pseudo_name(info) : std::string_view{};
}

std::string_view pseudo_file_system_at(const std::string& native_path) {
    struct statfs info;
    return statfs(native_path.c_str(), &info) == 0 ? pseudo_name(info) : std::string_view{};
}

OwnFolder open_own_folder(const std::string& native_root, bool make) {
    OwnFolder result;
    std::string path = native_root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The two names the library owns, and the folder they are in.
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size()) {
            result.problem = native_root + " is not a folder below a home folder";
            return result;
        }
        names.insert(names.begin(), path.substr(slash + 1));
        path.erase(slash);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
    }
    if (path.empty()) path = "/";
    UniqueFd dir(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        result.problem = "the folder " + path + " cannot be opened (" + error_text(errno) + ")";
        return result;
    }
    for (const std::string& name : names) {
        path = path == "/" ? "/" + name : path + "/" + name;
        constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(dir.get(), name.c_str(), kFlags));
        if (!next && errno == ENOENT) {
            if (!make) return result;  // nothing there yet
            if (::mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                result.problem = path + " cannot be made (" + error_text(errno) + ")";
                return result;
            }
            next.reset(::openat(dir.get(), name.c_str(), kFlags));
        }
        if (!next) {
            result.problem = refusal(dir.get(), name, path, errno);
            return result;
        }
        if (std::string problem = ownership_problem(next.get(), path); !problem.empty()) {
            result.problem = std::move(problem);
            return result;
        }
        dir = std::move(next);
    }
    result.root = std::move(dir);
    return result;
}

void make_folders_beneath(int dir_fd, std::string_view relative) {
    UniqueFd held;
    int dir = dir_fd;
    std::size_t at = 0;
    while (at < relative.size()) {
        const std::size_t end = std::min(relative.find('/', at), relative.size());
        const std::string name(relative.substr(at, end - at));
        at = end + 1;
        if (name.empty()) continue;
        if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return;
        UniqueFd next(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return;
        held = std::move(next);
        dir = held.get();
    }
}

}  // namespace qz::dos
