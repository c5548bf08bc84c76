#include "platform/dos/drive_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/drive_roots.h"

namespace qz::dos {

std::vector<std::string> list_host_directory(const std::string& host_dir) {
    std::vector<ReadEntry> entries;
    PosixDirectoryReader().read(host_dir, entries);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries) names.push_back(std::move(entry.name));
    return names;
}

std::string join_host(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

namespace {

bool is_directory(const std::string& host_path) {
    struct stat info;
    return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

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

std::shared_ptr<const DirectoryListing> DriveMap::listing(int drive, const std::string& host_dir) {
    return names(drive)->listing(host_dir);
}

std::optional<std::string> DriveMap::find_entry(int drive, const std::string& host_dir, std::string_view dos_name) {
    auto found = find_entry_with_short_name(drive, host_dir, dos_name);
    if (!found) return std::nullopt;
    return std::move(found->host_name);
}

std::optional<NamedEntry> DriveMap::find_entry_with_short_name(int drive, const std::string& host_dir,
                                                               std::string_view dos_name) {
    if (dos_name.empty() || dos_name.find('/') != std::string_view::npos || has_wildcards(dos_name) ||
        dos_name == "." || dos_name == "..")
        return std::nullopt;
    // A listing that still holds answers every spelling alike; without one,
    // the exact host name is looked for first, as reading the directory
    // costs more than one look at a name.
    auto entries = names(drive)->kept_listing(host_dir);
    const DirectoryListing::Entry* entry = entries ? entries->by_host_name(dos_name) : nullptr;
    if (entry == nullptr && !entries) {
        struct stat info;
        if (lstat(join_host(host_dir, dos_name).c_str(), &info) == 0) {
            std::string host_name(dos_name);
            std::string short_name = short_name_of(drive, host_dir, host_name);
            return NamedEntry{std::move(host_name), std::move(short_name)};
        }
        entries = listing(drive, host_dir);
    }
    if (entry == nullptr)
        if (const auto wanted = short_form(dos_name)) entry = entries->by_short_name(*wanted);
    if (entry == nullptr) entry = entries->by_name_any_case(dos_name);
    if (entry == nullptr) return std::nullopt;
    return NamedEntry{entry->host_name, entry->short_name};
}

std::string DriveMap::short_name_of(int drive, const std::string& host_dir, const std::string& host_name) {
    if (const auto own = short_form(host_name); own && *own == host_name) return *own;
    if (const auto* entry = listing(drive, host_dir)->by_host_name(host_name)) return entry->short_name;
    return upper_ascii(host_name);
}

void DriveMap::forget(const std::string& host_dir) {
    for (const auto& drive : drives_)
        if (drive) drive->names->forget(host_dir);
}

void DriveMap::forget_attributes(const struct stat& info) {
    for (const auto& drive : drives_)
        if (drive) drive->names->forget_attributes(info);
}

void DriveMap::map(int drive, DriveConfig config) {
    if (drive < 0 || drive >= 26) return;
    if (config.host_root.empty()) {
        drives_[drive].reset();
        return;
    }
    while (config.host_root.size() > 1 && config.host_root.back() == '/') config.host_root.pop_back();
    drives_[drive] = Drive{std::move(config), {}, false, {}, nullptr, std::make_shared<NameCache>(), {}};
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
        OwnFolder own = open_own_folder(d.config.host_root, true);
        d.problem = std::move(own.problem);
        if (!own.root) return false;
        for (const auto& sub : d.config.subdirectories) make_folders_beneath(own.root.get(), sub);
        root = std::move(own.root);
    } else {
        root.reset(::open(d.config.host_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!root) {
            d.problem = d.config.host_root + " cannot be opened as a folder (" + std::strerror(errno) + ")";
            return false;
        }
    }
    if (const auto pseudo = pseudo_file_system_of(root.get()); !pseudo.empty()) {
        d.problem =
            d.config.host_root + " is on the pseudo file system " + std::string(pseudo) + ", not a folder of files";
        return false;
    }
    d.problem.clear();
    d.root = std::make_shared<UniqueFd>(std::move(root));
    char* real_root = realpath(d.config.host_root.c_str(), nullptr);
    d.real_root = real_root != nullptr ? real_root : d.config.host_root;
    std::free(real_root);
    d.ready = true;
    return true;
}

std::string DriveMap::problem(int drive) const { return is_mapped(drive) ? drives_[drive]->problem : std::string(); }

int DriveMap::root_fd(int drive) { return ensure_root(drive) ? drives_[drive]->root->get() : -1; }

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
    const std::string full = host_path(drive, names);
    std::string target = (flags & O_NOFOLLOW) ? "" : real(full);
    if (target.empty()) {
        const std::string parent = real(host_path(drive, {names.begin(), names.end() - 1}));
        if (parent.empty()) return -EXDEV;
        target = join_host(parent, names.back());
    }
    int holder = -1;
    std::size_t holder_length = 0;
    for (int other = 0; other < 26; ++other) {
        if (!drives_[other] || !ensure_root(other)) continue;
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

bool DriveMap::is_followed_directory(const std::string& host_path) {
    // One look tells a plain directory; only a link needs its target.
    struct stat info;
    if (lstat(host_path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    return S_ISLNK(info.st_mode) && is_directory(host_path) && !leads_outside(host_path);
}

bool DriveMap::leads_outside(const std::string& host_path) {
    struct stat info;
    if (lstat(host_path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    char* real = realpath(host_path.c_str(), nullptr);
    if (real == nullptr) return true;
    const std::string target = real;
    std::free(real);
    for (int drive = 0; drive < 26; ++drive) {
        if (!drives_[drive]) continue;
        // A drive not used yet is not made for this: what does not exist
        // holds nothing.
        std::string root = drives_[drive]->real_root;
        if (!drives_[drive]->ready) {
            char* real_root = realpath(drives_[drive]->config.host_root.c_str(), nullptr);
            if (real_root == nullptr) continue;
            root = real_root;
            std::free(real_root);
        }
        if (root == "/" || target == root || (target.compare(0, root.size(), root) == 0 && target[root.size()] == '/'))
            return false;
    }
    return true;
}

void DriveMap::start_in(const std::string& host_cwd) {
    char* real_cwd = realpath(host_cwd.c_str(), nullptr);
    if (real_cwd == nullptr) return;
    const std::string cwd = real_cwd;
    std::free(real_cwd);
    int best = -1;
    std::size_t best_length = 0;
    std::string best_root;
    for (int drive = 0; drive < 26; ++drive) {
        if (!drives_[drive]) continue;
        char* real_root = realpath(drives_[drive]->config.host_root.c_str(), nullptr);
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

std::string DriveMap::host_path(int drive, const std::vector<std::string>& dirs) const {
    std::string path = drives_[drive]->config.host_root;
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
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        std::size_t end = at;
        while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
        parts.push_back(dos_path.substr(at, end - at));
        if (end >= dos_path.size()) break;
        at = end + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (!dirs.empty()) dirs.pop_back();  // never above the drive's root
            continue;
        }
        if (part.empty() || has_wildcards(part)) {
            result.error = kPathNotFound;
            return result;
        }
        const std::string parent = host_path(drive, dirs);
        auto host_name = find_entry(drive, parent, part);
        if (!host_name || !is_followed_directory(join_host(parent, *host_name))) {
            result.error = kPathNotFound;
            return result;
        }
        dirs.push_back(std::move(*host_name));
    }
    result.path.drive = drive;
    result.path.host_dir = host_path(drive, dirs);
    result.path.dirs = std::move(dirs);
    result.path.name = std::string(parts.back());
    return result;
}

}  // namespace qz::dos
