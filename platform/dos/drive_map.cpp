#include "platform/dos/drive_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/drive_roots.h"
#include "platform/dos/memory_drive.h"

namespace qz::dos {

std::vector<std::string> list_native_directory(const std::string& native_dir) {
    std::vector<ReadEntry> entries;
    PosixDirectoryReader().read(native_dir, entries);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries) names.push_back(std::move(entry.name));
    return names;
}

std::string join_host(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// An entry reached on a pseudo file system (below a drive mapped at "/",
// say) is not opened: its files look regular but block or read empty.
int refuse_pseudo(int fd) {
    if (fd < 0 || pseudo_file_system_of(fd).empty()) return fd;
    ::close(fd);
    return -EACCES;
}

}  // namespace

std::shared_ptr<NameCache> DriveMap::names(int drive) const {
    return is_mapped(drive) ? drives_[drive]->names : std::make_shared<NameCache>();
}

struct stat status_of(const struct statx& info) {
    struct stat out {};
    out.st_dev = makedev(info.stx_dev_major, info.stx_dev_minor);
    out.st_ino = info.stx_ino;
    out.st_mode = info.stx_mode;
    out.st_nlink = info.stx_nlink;
    out.st_uid = info.stx_uid;
    out.st_gid = info.stx_gid;
    out.st_rdev = makedev(info.stx_rdev_major, info.stx_rdev_minor);
    out.st_size = static_cast<off_t>(info.stx_size);
    out.st_blksize = static_cast<blksize_t>(info.stx_blksize);
    out.st_blocks = static_cast<blkcnt_t>(info.stx_blocks);
    out.st_atim = {static_cast<time_t>(info.stx_atime.tv_sec), static_cast<long>(info.stx_atime.tv_nsec)};
    out.st_mtim = {static_cast<time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
    out.st_ctim = {static_cast<time_t>(info.stx_ctime.tv_sec), static_cast<long>(info.stx_ctime.tv_nsec)};
    return out;
}

std::optional<DirectoryStamp> DriveMap::root_stamp(int drive, const std::string& native_dir) {
    if (!is_mapped(drive) || native_dir != drives_[drive]->config.native_root) return std::nullopt;
    const int root = root_fd(drive);
    struct statx info;
    if (root < 0 || statx(root, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    return stamp_of(info);
}

std::shared_ptr<const DirectoryListing> DriveMap::listing(int drive, const std::string& native_dir,
                                                          const std::optional<DirectoryStamp>& stamp) {
    return names(drive)->listing(native_dir, stamp ? stamp : root_stamp(drive, native_dir));
}

std::optional<std::string> DriveMap::find_entry(int drive, const std::string& native_dir, std::string_view dos_name) {
    auto found = look_up(drive, native_dir, dos_name, false);
    if (!found) return std::nullopt;
    return std::move(found->native_name);
}

std::optional<NamedEntry> DriveMap::find_entry_with_short_name(int drive, const std::string& native_dir,
                                                               std::string_view dos_name) {
    auto found = look_up(drive, native_dir, dos_name, true);
    if (!found) return std::nullopt;
    return NamedEntry{std::move(found->native_name), std::move(found->short_name)};
}

std::optional<FoundEntry> DriveMap::look_up(int drive, const std::string& native_dir, std::string_view dos_name,
                                            bool with_short_name, std::optional<DirectoryStamp> dir_stamp) {
    if (dos_name.empty() || dos_name.find('/') != std::string_view::npos || has_wildcards(dos_name) ||
        dos_name == "." || dos_name == "..")
        return std::nullopt;
    const std::shared_ptr<NameCache> cache = names(drive);
    // One look at the name as written answers alone when it finds an entry
    // and either no short name is asked (the exact native name wins) or the
    // name is spelled as DOS reports it (8.3, upper case, ASCII: other
    // letters may be the code page spelling of another native name): only a case
    // variant sorting before it could take that short name, upper case
    // sorts first, and no alias takes a real name's own short name. Any
    // other answer depends on the other entries (a lower-case name keeps its
    // upper case only while no case variant sorts before it; the name may be
    // another entry's alias; of the spellings that fold alike the first in
    // byte order wins), and a look at one more spelling, say the lower case,
    // cannot rule out the variants between: the listing answers. The
    // listing last read says whether the name is there, so that a name it
    // does not hold costs no look that would miss.
    const bool short_spelling = is_short_spelling(dos_name);
    if ((!with_short_name || short_spelling) && cache->last_read_has(native_dir, dos_name).value_or(true)) {
        if (const auto in_memory = memory(drive)) {
            if (const auto info = in_memory->status(join_host(native_dir, dos_name)))
                return FoundEntry{std::string(dos_name), with_short_name ? std::string(dos_name) : std::string(), info};
        } else {
            struct statx info;
            if (statx(AT_FDCWD, join_host(native_dir, dos_name).c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                      STATX_BASIC_STATS | STATX_BTIME, &info) == 0)
                return FoundEntry{std::string(dos_name), with_short_name ? std::string(dos_name) : std::string(), info};
        }
    }
    if (!dir_stamp) dir_stamp = root_stamp(drive, native_dir);
    const auto entries = cache->listing(native_dir, dir_stamp);
    const DirectoryListing::Entry* entry = entries->by_native_name(dos_name);
    if (entry == nullptr) {
        // A name spelled as DOS reports it is its own short form.
        if (short_spelling) entry = entries->by_short_name(dos_name);
        else if (const auto wanted = short_form(dos_name)) entry = entries->by_short_name(*wanted);
    }
    if (entry == nullptr) entry = entries->by_name_any_case(dos_name);
    if (entry == nullptr) return std::nullopt;
    return FoundEntry{entry->native_name, with_short_name ? entry->short_name : std::string(), std::nullopt};
}

std::string DriveMap::short_name_of(int drive, const std::string& native_dir, const std::string& native_name) {
    if (const auto own = short_form(native_name); own && *own == native_name && is_ascii(native_name)) return *own;
    if (const auto* entry = listing(drive, native_dir)->by_native_name(native_name)) return entry->short_name;
    return upper_ascii(native_name);
}

void DriveMap::forget(const std::string& native_dir) {
    for (const auto& drive : drives_)
        if (drive) drive->names->forget(native_dir);
}

void DriveMap::forget_attributes(const struct stat& info) {
    for (const auto& drive : drives_)
        if (drive) drive->names->forget_attributes(info);
}

void DriveMap::map(int drive, DriveConfig config) {
    if (drive < 0 || drive >= 26) return;
    if (config.memory) {
        config.native_root = config.memory->root();
        auto names = std::make_shared<NameCache>(config.memory);
        drives_[drive] = Drive{std::move(config), {}, true, {}, nullptr, std::move(names), {}};
        return;
    }
    if (config.native_root.empty()) {
        drives_[drive].reset();
        return;
    }
    while (config.native_root.size() > 1 && config.native_root.back() == '/') config.native_root.pop_back();
    drives_[drive] = Drive{std::move(config), {}, false, {}, nullptr, std::make_shared<NameCache>(), {}};
}

std::shared_ptr<MemoryDrive> DriveMap::memory(int drive) const {
    return is_mapped(drive) ? drives_[drive]->config.memory : nullptr;
}

bool DriveMap::is_mapped(int drive) const { return drive >= 0 && drive < 26 && drives_[drive].has_value(); }

bool DriveMap::is_read_only(int drive) const { return is_mapped(drive) && drives_[drive]->config.read_only; }

const DriveConfig* DriveMap::config(int drive) const { return is_mapped(drive) ? &drives_[drive]->config : nullptr; }

void DriveMap::set_label(int drive, std::string label) {
    if (is_mapped(drive)) drives_[drive]->config.label = upper_ascii(label.substr(0, 11));
}

bool DriveMap::select_drive(int drive) {
    if (!is_mapped(drive)) return false;
    current_ = drive;
    return true;
}

bool DriveMap::ensure_root(int drive) {
    if (!is_mapped(drive)) return false;
    Drive& d = *drives_[drive];
    if (d.ready) return true;
    UniqueFd root;
    if (d.config.own_folder) {
        OwnFolder own = open_own_folder(d.config.native_root, true);
        d.problem = std::move(own.problem);
        if (!own.root) return false;
        for (const auto& sub : d.config.subdirectories) make_folders_beneath(own.root.get(), sub);
        root = std::move(own.root);
    } else {
        root.reset(::open(d.config.native_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!root) {
            d.problem = d.config.native_root + " cannot be opened as a folder (" + std::strerror(errno) + ")";
            return false;
        }
    }
    if (const auto pseudo = pseudo_file_system_of(root.get()); !pseudo.empty()) {
        d.problem =
            d.config.native_root + " is on the pseudo file system " + std::string(pseudo) + ", not a folder of files";
        return false;
    }
    d.problem.clear();
    d.root = std::make_shared<UniqueFd>(std::move(root));
    char* real_root = realpath(d.config.native_root.c_str(), nullptr);
    d.real_root = real_root != nullptr ? real_root : d.config.native_root;
    std::free(real_root);
    d.ready = true;
    return true;
}

std::string DriveMap::problem(int drive) const { return is_mapped(drive) ? drives_[drive]->problem : std::string(); }

int DriveMap::root_fd(int drive) { return ensure_root(drive) && drives_[drive]->root ? drives_[drive]->root->get() : -1; }

int DriveMap::open_entry(int drive, const std::vector<std::string>& names, int flags, mode_t mode,
                         int* opened_on) {
    if (opened_on != nullptr) *opened_on = drive;
    const int root = root_fd(drive);
    if (root < 0) return -ENOENT;
    std::string relative;
    for (const auto& name : names) relative += (relative.empty() ? "" : "/") + name;
    const int fd = refuse_pseudo(open_beneath(root, relative, flags, mode, Links::kFollowBeneath));
    if (fd != -EXDEV || names.empty()) return fd;

    // A link leads out of the drive's root (or is absolute): where does it
    // end? A last component that is not followed (or not there yet) is
    // taken as it is, after its directory.
    auto real = [](const std::string& path) {
        char* resolved = realpath(path.c_str(), nullptr);
        std::string text = resolved != nullptr ? resolved : "";
        std::free(resolved);
        return text;
    };
    const std::string full = native_path(drive, names);
    std::string target = (flags & O_NOFOLLOW) ? "" : real(full);
    if (target.empty()) {
        const std::string parent = real(native_path(drive, {names.begin(), names.end() - 1}));
        if (parent.empty()) return -EXDEV;
        target = join_host(parent, names.back());
    }
    int holder = -1;
    std::size_t holder_length = 0;
    for (int other = 0; other < 26; ++other) {
        if (!drives_[other] || drives_[other]->config.memory || !ensure_root(other)) continue;
        const std::string& root_path = drives_[other]->real_root;
        const bool holds = root_path == "/" || target == root_path ||
                           (target.compare(0, root_path.size(), root_path) == 0 && target[root_path.size()] == '/');
        if (holds && (holder < 0 || root_path.size() > holder_length)) {
            holder = other;
            holder_length = root_path.size();
        }
    }
    if (holder < 0) return -EXDEV;
    std::string rest = target.substr(std::min(target.size(), holder_length));
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (opened_on != nullptr) *opened_on = holder;
    // The path found has no links left: one swapped in since fails.
    const int reached = refuse_pseudo(open_beneath(drives_[holder]->root->get(), rest, flags, mode, Links::kRefuse));
    return reached == -ELOOP ? -EXDEV : reached;
}

std::optional<DirectoryStamp> DriveMap::followed_directory(const std::string& native_path,
                                                           const std::optional<struct statx>& seen) {
    // One look tells a plain directory; only a link needs its target.
    constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
    struct statx info;
    if (seen) info = *seen;
    else if (statx(AT_FDCWD, native_path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kWanted, &info) != 0)
        return std::nullopt;
    if (S_ISDIR(info.stx_mode)) return stamp_of(info);
    if (!S_ISLNK(info.stx_mode)) return std::nullopt;
    if (statx(AT_FDCWD, native_path.c_str(), AT_STATX_SYNC_AS_STAT, kWanted, &info) != 0 || !S_ISDIR(info.stx_mode) ||
        leads_outside(native_path))
        return std::nullopt;
    return stamp_of(info);
}

std::optional<DirectoryStamp> DriveMap::directory_at(int drive, const std::string& native_path,
                                                     const std::optional<struct statx>& seen) {
    const auto in_memory = memory(drive);
    if (!in_memory) return followed_directory(native_path, seen);
    const auto info = seen ? seen : in_memory->status(native_path);  // no links in memory
    if (!info || !S_ISDIR(info->stx_mode)) return std::nullopt;
    return stamp_of(*info);
}

bool DriveMap::leads_outside(const std::string& native_path) {
    struct stat info;
    if (lstat(native_path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    char* real = realpath(native_path.c_str(), nullptr);
    if (real == nullptr) return true;
    const std::string target = real;
    std::free(real);
    for (int drive = 0; drive < 26; ++drive) {
        if (!drives_[drive] || drives_[drive]->config.memory) continue;
        // A drive not used yet is not made for this: what does not exist
        // holds nothing.
        std::string root = drives_[drive]->real_root;
        if (!drives_[drive]->ready) {
            char* real_root = realpath(drives_[drive]->config.native_root.c_str(), nullptr);
            if (real_root == nullptr) continue;
            root = real_root;
            std::free(real_root);
        }
        if (root == "/" || target == root || (target.compare(0, root.size(), root) == 0 && target[root.size()] == '/'))
            return false;
    }
    return true;
}

void DriveMap::start_in(const std::string& native_cwd) {
    char* real_cwd = realpath(native_cwd.c_str(), nullptr);
    if (real_cwd == nullptr) return;
    const std::string cwd = real_cwd;
    std::free(real_cwd);
    int best = -1;
    std::size_t best_length = 0;
    std::string best_root;
    for (int drive = 0; drive < 26; ++drive) {
        if (!drives_[drive] || drives_[drive]->config.memory) continue;
        char* real_root = realpath(drives_[drive]->config.native_root.c_str(), nullptr);
        if (real_root == nullptr) continue;
        const std::string root = real_root;
        std::free(real_root);
        const bool holds = root == "/" || cwd == root || (cwd.compare(0, root.size(), root) == 0 && cwd[root.size()] == '/');
        if (holds && (best < 0 || root.size() > best_length)) {
            best = drive;
            best_length = root.size();
            best_root = root;
        }
    }
    if (best < 0) return;
    std::vector<std::string> dirs;
    std::string rest = cwd.substr(best_root == "/" ? 1 : best_root.size());
    std::size_t at = 0;
    while (at < rest.size()) {
        if (rest[at] == '/') {
            ++at;
            continue;
        }
        const auto end = rest.find('/', at);
        dirs.push_back(rest.substr(at, end - at));
        at = end == std::string::npos ? rest.size() : end;
    }
    current_ = best;
    drives_[best]->cwd = std::move(dirs);
}

std::string DriveMap::native_path(int drive, const std::vector<std::string>& dirs) const {
    std::string path = drives_[drive]->config.native_root;
    for (const auto& dir : dirs) path = join_host(path, dir);
    return path;
}

const std::vector<std::string>& DriveMap::current_directory(int drive) const { return drives_[drive]->cwd; }

void DriveMap::set_current_directory(int drive, std::vector<std::string> dirs) {
    if (is_mapped(drive)) drives_[drive]->cwd = std::move(dirs);
}

Resolution DriveMap::resolve(std::string_view dos_path) {
    Resolution result;
    if (dos_path.empty() || dos_path.size() > kMaxPath || dos_path.find('\0') != std::string_view::npos) {
        result.error = kPathNotFound;
        return result;
    }
    int drive = current_;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        const char letter = upper_ascii(dos_path[0]);
        if (letter < 'A' || letter > 'Z') {
            result.error = kInvalidDrive;
            return result;
        }
        drive = letter - 'A';
        dos_path.remove_prefix(2);
    }
    if (!ensure_root(drive)) {
        result.error = kInvalidDrive;
        return result;
    }
    std::vector<std::string> dirs;
    if (!dos_path.empty() && is_separator(dos_path.front())) dos_path.remove_prefix(1);
    else dirs = drives_[drive]->cwd;

    // Split into components; the last one is kept as written.
    std::array<std::string_view, kMaxPath + 1> parts;
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t end = at;
        while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
        parts[count++] = dos_path.substr(at, end - at);
        if (end >= dos_path.size()) break;
        at = end + 1;
    }
    // Each directory's look on the way gives its stamp, against which the
    // next lookup checks that directory's listing.
    std::optional<DirectoryStamp> stamp;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::string_view part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (!dirs.empty()) dirs.pop_back();  // never above the drive's root
            stamp.reset();
            continue;
        }
        if (part.empty() || has_wildcards(part)) {
            result.error = kPathNotFound;
            return result;
        }
        const std::string parent = native_path(drive, dirs);
        auto found = look_up(drive, parent, part, false, stamp);
        if (found) stamp = directory_at(drive, join_host(parent, found->native_name), found->status);
        if (!found || !stamp) {
            result.error = kPathNotFound;
            return result;
        }
        dirs.push_back(std::move(found->native_name));
    }
    result.path.dir_stamp = stamp;
    result.path.drive = drive;
    result.path.native_dir = native_path(drive, dirs);
    result.path.dirs = std::move(dirs);
    result.path.name = std::string(parts[count - 1]);
    return result;
}

}  // namespace qz::dos
