#include "platform/dos/memory_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/open_files.h"

namespace qz::dos {
namespace {

// The device number of a memory drive's directories: none of the host's.
constexpr unsigned kDeviceMajor = 0xFFF;
constexpr std::uint8_t kKeptBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

struct timespec clock_now() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

struct statx_timestamp statx_time(const struct timespec& t) {
    struct statx_timestamp out {};
    out.tv_sec = t.tv_sec;
    out.tv_nsec = static_cast<std::uint32_t>(t.tv_nsec);
    return out;
}

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) names.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::string without_trailing_dot(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

}  // namespace

MemoryDrive::MemoryDrive() {
    static std::atomic<unsigned> drives{0};
    root_ = "memory:" + std::to_string(++drives);
    tree_ = new_node(true);
}

MemoryDrive::~MemoryDrive() = default;

std::unique_ptr<MemoryDrive::Node> MemoryDrive::new_node(bool directory) {
    auto node = std::make_unique<Node>();
    node->directory = directory;
    node->id = next_id_++;
    node->birth = node->modified = node->changed = clock_now();
    if (!directory) {
        node->data.reset(memfd_create("qzutil-memory-drive", MFD_CLOEXEC));
        node->bits = kAttrArchive;
    }
    return node;
}

void MemoryDrive::touch(Node& dir) { dir.modified = dir.changed = clock_now(); }

std::optional<std::vector<std::string>> MemoryDrive::names_in(std::string_view native_path) const {
    if (native_path.substr(0, root_.size()) != root_) return std::nullopt;
    native_path.remove_prefix(root_.size());
    if (!native_path.empty() && native_path.front() != '/') return std::nullopt;
    return split(native_path);
}

MemoryDrive::Node* MemoryDrive::node_at(const std::vector<std::string>& names) const {
    Node* node = tree_.get();
    for (const auto& name : names) {
        if (!node->directory) return nullptr;
        const auto it = node->entries.find(name);
        if (it == node->entries.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

MemoryDrive::Node* MemoryDrive::node_at(std::string_view native_path) const {
    const auto names = names_in(native_path);
    return names ? node_at(*names) : nullptr;
}

struct statx MemoryDrive::status_of_node(const Node& node) {
    struct statx info {};
    info.stx_mask = STATX_BASIC_STATS | STATX_BTIME;
    info.stx_nlink = 1;
    if (!node.directory) {
        struct stat data {};
        fstat(node.data.get(), &data);
        info.stx_dev_major = major(data.st_dev);
        info.stx_dev_minor = minor(data.st_dev);
        info.stx_ino = data.st_ino;
        info.stx_size = static_cast<std::uint64_t>(data.st_size);
        info.stx_mode = static_cast<std::uint16_t>(S_IFREG | ((node.bits & kAttrReadOnly) ? 0444 : 0666));
        info.stx_mtime = statx_time(data.st_mtim);
        info.stx_ctime = statx_time(data.st_ctim);
        info.stx_btime = statx_time(node.birth);
        return info;
    }
    info.stx_dev_major = kDeviceMajor;
    info.stx_dev_minor = 0;
    info.stx_ino = node.id;
    info.stx_mode = S_IFDIR | 0777;
    info.stx_mtime = statx_time(node.modified);
    info.stx_ctime = statx_time(node.changed);
    info.stx_btime = statx_time(node.birth);
    return info;
}

std::uint8_t MemoryDrive::attributes_of(const Node& node, std::string_view name) {
    return attributes_from(status_of(status_of_node(node)), node.bits, name);
}

MemoryDrive::Node* MemoryDrive::file_with_data(int fd) const {
    struct stat wanted;
    if (fstat(fd, &wanted) != 0) return nullptr;
    std::vector<Node*> left{tree_.get()};
    while (!left.empty()) {
        Node* dir = left.back();
        left.pop_back();
        for (auto& [name, node] : dir->entries) {
            if (node->directory) {
                left.push_back(node.get());
                continue;
            }
            struct stat info;
            if (fstat(node->data.get(), &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino)
                return node.get();
        }
    }
    return nullptr;
}

// ---- laying out files ----

bool MemoryDrive::make_directories(std::string_view path) {
    std::lock_guard lock(mutex_);
    Node* dir = tree_.get();
    for (const auto& name : split(path)) {
        auto& entry = dir->entries[name];
        if (!entry) {
            entry = new_node(true);
            touch(*dir);
        }
        if (!entry->directory) return false;
        dir = entry.get();
    }
    return true;
}

bool MemoryDrive::write_file(std::string_view path, std::string_view contents, std::uint8_t attributes) {
    std::vector<std::string> names = split(path);
    if (names.empty()) return false;
    const std::string name = names.back();
    names.pop_back();
    std::string dir_path;
    for (const auto& n : names) dir_path += n + "/";
    if (!make_directories(dir_path)) return false;
    std::lock_guard lock(mutex_);
    Node* dir = node_at(names);
    auto& entry = dir->entries[name];
    if (entry && entry->directory) return false;
    if (!entry) entry = new_node(false);
    if (!entry->data) return false;
    if (ftruncate(entry->data.get(), 0) != 0) return false;
    for (std::size_t done = 0; done < contents.size();) {
        const ssize_t put = pwrite(entry->data.get(), contents.data() + done, contents.size() - done,
                                   static_cast<off_t>(done));
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    entry->bits = attributes & kKeptBits;
    touch(*dir);
    return true;
}

std::optional<std::string> MemoryDrive::read_file(std::string_view path) const {
    std::lock_guard lock(mutex_);
    const Node* node = node_at(split(path));
    if (node == nullptr || node->directory) return std::nullopt;
    std::string contents;
    char buffer[8192];
    for (off_t at = 0;;) {
        const ssize_t got = pread(node->data.get(), buffer, sizeof buffer, at);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return contents;
}

bool MemoryDrive::remove_file(std::string_view path) {
    std::vector<std::string> names = split(path);
    if (names.empty()) return false;
    const std::string name = names.back();
    names.pop_back();
    std::lock_guard lock(mutex_);
    Node* dir = node_at(names);
    if (dir == nullptr || !dir->directory) return false;
    const auto it = dir->entries.find(name);
    if (it == dir->entries.end() || (it->second->directory && !it->second->entries.empty())) return false;
    dir->entries.erase(it);
    touch(*dir);
    return true;
}

std::vector<MemoryDrive::Listed> MemoryDrive::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<Listed> listed;
    std::vector<std::pair<std::string, const Node*>> left{{"", tree_.get()}};
    while (!left.empty()) {
        const auto [prefix, dir] = left.back();
        left.pop_back();
        for (const auto& [name, node] : dir->entries) {
            const std::string path = prefix + name;
            listed.push_back({path, node->directory, attributes_of(*node, name)});
            if (node->directory) left.emplace_back(path + "/", node.get());
        }
    }
    return listed;
}

bool MemoryDrive::exists(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return node_at(split(path)) != nullptr;
}

// ---- what the drive map asks ----

std::optional<struct statx> MemoryDrive::status(const std::string& native_path) const {
    std::lock_guard lock(mutex_);
    const Node* node = node_at(native_path);
    if (node == nullptr) return std::nullopt;
    return status_of_node(*node);
}

std::optional<std::uint8_t> MemoryDrive::attributes(const std::string& native_path) const {
    std::lock_guard lock(mutex_);
    const Node* node = node_at(native_path);
    if (node == nullptr) return std::nullopt;
    const std::size_t slash = native_path.rfind('/');
    return attributes_of(*node, slash == std::string::npos ? std::string_view{} : std::string_view(native_path).substr(slash + 1));
}

std::optional<DirectoryStamp> MemoryDrive::stamp(const std::string& dir) {
    std::lock_guard lock(mutex_);
    const Node* node = node_at(dir);
    if (node == nullptr || !node->directory) return std::nullopt;
    return stamp_of(status_of_node(*node));
}

bool MemoryDrive::read(const std::string& dir, std::vector<ReadEntry>& entries) {
    std::lock_guard lock(mutex_);
    const Node* node = node_at(dir);
    if (node == nullptr || !node->directory) return false;
    for (const auto& [name, entry] : node->entries)
        entries.push_back({name, static_cast<unsigned char>(entry->directory ? DT_DIR : DT_REG)});
    return true;
}

struct timespec MemoryDrive::now() { return clock_now(); }

// ---- the services ----

UniqueFd MemoryDrive::reopen(const Node& file, int flags) {
    return UniqueFd(::open(descriptor_path(file.data.get(), "").c_str(), flags | O_CLOEXEC));
}

bool MemoryDrive::held_open(DriveContext& c, const Node& file) {
    const struct stat info = status_of(status_of_node(file));
    if (c.files.is_open(info)) return true;
    if (!c.files.sharing()) return false;
    const UniqueFd probe = reopen(file, O_RDONLY);
    return probe && c.files.held_by_any(probe.get());
}

std::uint8_t MemoryDrive::write_protected(DriveContext& c, int drive) {
    return c.drives.is_read_only(drive) ? c.device_error(kWriteProtected) : std::uint8_t{kOk};
}

FreeSpace MemoryDrive::free_space(DriveContext& c, int drive) {
    FreeSpace space;
    if (!c.drives.ensure_root(drive)) return space;
    std::lock_guard lock(mutex_);
    std::uint64_t used = 0;
    std::vector<const Node*> left{tree_.get()};
    while (!left.empty()) {
        const Node* dir = left.back();
        left.pop_back();
        for (const auto& [name, node] : dir->entries) {
            if (node->directory) left.push_back(node.get());
            else used += status_of_node(*node).stx_size;
        }
    }
    // 512-byte sectors, 8 to a cluster, as a small disk.
    constexpr std::uint64_t kCluster = 8 * 512;
    space.sectors_per_cluster = 8;
    space.bytes_per_sector = 512;
    space.total_clusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(kCapacity / kCluster, 0xFFFF));
    const std::uint64_t used_clusters = (used + kCluster - 1) / kCluster;
    space.available_clusters = static_cast<std::uint16_t>(
        std::min<std::uint64_t>(space.total_clusters - std::min<std::uint64_t>(used_clusters, space.total_clusters), 0xFFFF));
    return space;
}

std::uint8_t MemoryDrive::resolve_directory(DriveContext& c, std::string_view path, int& drive,
                                            std::vector<std::string>& dirs) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return where.error;
    drive = where.path.drive;
    dirs = where.path.dirs;
    const std::string& name = where.path.name;
    if (name.empty() || name == ".") return kOk;
    if (name == "..") {
        if (!dirs.empty()) dirs.pop_back();
        return kOk;
    }
    const auto native_name = c.drives.find_entry(drive, where.path.native_dir, name);
    if (!native_name) return kPathNotFound;
    std::lock_guard lock(mutex_);
    dirs.push_back(*native_name);
    const Node* node = node_at(dirs);
    if (node == nullptr || !node->directory) return kPathNotFound;
    return kOk;
}

std::uint8_t MemoryDrive::find_named(DriveContext& c, std::string_view path, Found& found) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return where.error;
    const ResolvedPath& p = where.path;
    if (p.name.empty() || has_wildcards(p.name)) return p.name.empty() ? kPathNotFound : kFileNotFound;
    std::vector<std::string> names;
    found.drive = p.drive;
    if (p.name == "." || p.name == "..") {
        if (const auto e = resolve_directory(c, path, found.drive, names)) return e;
        if (names.empty()) return kPathNotFound;
    } else {
        const auto native_name = c.drives.find_entry(p.drive, p.native_dir, p.name);
        if (!native_name) return kFileNotFound;
        names = p.dirs;
        names.push_back(*native_name);
    }
    found.native_name = names.back();
    names.pop_back();
    found.native_dir = c.drives.native_path(found.drive, names);
    return kOk;
}

MemoryDrive::Node* MemoryDrive::node_of(const Found& found) const {
    Node* dir = node_at(found.native_dir);
    if (dir == nullptr || !dir->directory) return nullptr;
    const auto it = dir->entries.find(found.native_name);
    return it == dir->entries.end() ? nullptr : it->second.get();
}

Result<OpenedFile> MemoryDrive::create(DriveContext& c, std::string_view path, std::uint16_t attributes) {
    using R = Result<OpenedFile>;
    Resolution where;
    Device device = Device::kNone;
    if (const auto e = resolve_new_file(c, path, where, device)) return R::failure(e);
    if (device != Device::kNone) return R{OpenedFile::of_device(device, kAccessReadWrite), kOk};
    const ResolvedPath& p = where.path;
    const auto existing = c.drives.find_entry(p.drive, p.native_dir, p.name);
    std::unique_lock lock(mutex_);
    Node* dir = node_at(p.native_dir);
    if (dir == nullptr || !dir->directory) return R::failure(kPathNotFound);
    UniqueFd fd;
    Node* file = nullptr;
    if (existing) {
        const auto it = dir->entries.find(*existing);
        if (it == dir->entries.end()) return R::failure(kFileNotFound);
        file = it->second.get();
        // Emptied only once it is known that the create may go ahead.
        if (file->directory || (file->bits & kAttrReadOnly)) return R::failure(kAccessDenied);
        if (const auto e = write_protected(c, p.drive)) return R::failure(e);
        if (c.files.is_open(status_of(status_of_node(*file)))) return R::failure(kSharingViolation);
        fd = reopen(*file, O_RDWR);
        if (!fd) return R::failure(c.native_error(errno));
        if (const auto refused = c.files.claim_for_emptying(fd.get())) return R::failure(refused);
        if (::ftruncate(fd.get(), 0) != 0) return R::failure(c.native_error(errno, NativeOperation::kWrite));
        c.files.end_emptying(fd.get());
    } else {
        if (!short_form(p.name)) return R::failure(kPathNotFound);  // not a name DOS can write
        if (const auto e = write_protected(c, p.drive)) return R::failure(e);
        std::unique_ptr<Node> made = new_node(false);
        if (!made->data) return R::failure(c.native_error(errno));
        fd = reopen(*made, O_RDWR);
        if (!fd) return R::failure(c.native_error(errno));
        if (const auto refused = c.files.claim(fd.get(), kAccessReadWrite, kShareCodeCompat))
            return R::failure(refused);
        file = made.get();
        dir->entries[without_trailing_dot(p.name)] = std::move(made);
        touch(*dir);
    }
    file->bits = static_cast<std::uint8_t>((attributes | kAttrArchive) & kKeptBits);
    lock.unlock();  // the name cache reads this tree under its own lock
    c.drives.forget(p.native_dir);
    struct stat info;
    fstat(fd.get(), &info);
    return R{OpenedFile::of_file(std::move(fd), info, kAccessReadWrite, kShareCodeCompat, true, false), kOk};
}

Result<OpenedFile> MemoryDrive::open(DriveContext& c, std::string_view path, std::uint8_t access, std::uint8_t share) {
    using R = Result<OpenedFile>;
    Resolution where;
    Device device = Device::kNone;
    std::optional<std::string> native_name;
    if (const auto e = resolve_existing_file(c, path, where, device, native_name)) return R::failure(e);
    if (device != Device::kNone) return R{OpenedFile::of_device(device, access), kOk};
    const ResolvedPath& p = where.path;
    std::lock_guard lock(mutex_);
    const Node* dir = node_at(p.native_dir);
    if (dir == nullptr) return R::failure(kFileNotFound);
    const auto it = dir->entries.find(*native_name);
    if (it == dir->entries.end()) return R::failure(kFileNotFound);
    const Node& file = *it->second;
    if (file.directory) return R::failure(kAccessDenied);
    const std::uint8_t attributes = attributes_of(file, *native_name);
    if (access != kAccessRead && (attributes & kAttrReadOnly)) return R::failure(kAccessDenied);
    const bool read_only_drive = c.drives.is_read_only(p.drive);
    if (access != kAccessRead && read_only_drive) return R::failure(c.device_error(kWriteProtected));
    // A read-only file opened for reading in compatibility mode is shared
    // as deny-write, as DOS does.
    const std::uint8_t effective_share =
        (share == kShareCodeCompat && access == kAccessRead && (attributes & kAttrReadOnly)) ? kShareCodeDenyWrite
                                                                                              : share;
    const struct stat info = status_of(status_of_node(file));
    if (const auto refused = c.files.sharing_conflict(info, access, effective_share)) return R::failure(refused);
    if (c.files.free_slot() < 0) return R::failure(kTooManyOpenFiles);
    UniqueFd fd = reopen(file, read_only_drive ? O_RDONLY : O_RDWR);
    if (!fd) return R::failure(c.native_error(errno));
    if (const auto refused = c.files.claim(fd.get(), access, effective_share)) return R::failure(refused);
    return R{OpenedFile::of_file(std::move(fd), info, access, effective_share, !read_only_drive, read_only_drive), kOk};
}

Status MemoryDrive::remove(DriveContext& c, std::string_view path, bool read_only_refused) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return {where.error};
    const ResolvedPath& p = where.path;
    if (p.name.empty()) return {kPathNotFound};
    if (p.name == "." || p.name == "..") return {kAccessDenied};
    const auto native_name = c.drives.find_entry(p.drive, p.native_dir, p.name);
    if (!native_name) return {kFileNotFound};
    std::unique_lock lock(mutex_);
    Node* dir = node_at(p.native_dir);
    if (dir == nullptr) return {kFileNotFound};
    const auto it = dir->entries.find(*native_name);
    if (it == dir->entries.end()) return {kFileNotFound};
    const Node& file = *it->second;
    if (file.directory) return {kAccessDenied};
    if (read_only_refused && (file.bits & kAttrReadOnly)) return {kAccessDenied};
    if (held_open(c, file)) return {kSharingViolation};
    if (const auto e = write_protected(c, p.drive)) return {e};
    dir->entries.erase(it);
    touch(*dir);
    lock.unlock();
    c.drives.forget(p.native_dir);
    return {};
}

Result<std::uint16_t> MemoryDrive::get_attributes(DriveContext& c, std::string_view path) {
    using R = Result<std::uint16_t>;
    Found found;
    if (const auto e = find_named(c, path, found)) return R::failure(e);
    std::lock_guard lock(mutex_);
    const Node* node = node_of(found);
    if (node == nullptr) return R::failure(kFileNotFound);
    return R{attributes_of(*node, found.native_name), kOk};
}

Status MemoryDrive::set_attributes(DriveContext& c, std::string_view path, std::uint16_t attributes) {
    Found found;
    if (const auto e = find_named(c, path, found)) return {e};
    if (const auto e = write_protected(c, found.drive)) return {e};
    std::lock_guard lock(mutex_);
    Node* node = node_of(found);
    if (node == nullptr) return {kFileNotFound};
    node->bits = static_cast<std::uint8_t>(attributes & kKeptBits);
    node->changed = clock_now();
    return {};
}

Status MemoryDrive::rename(DriveContext& c, std::string_view from, std::string_view to) {
    Resolution source, target;
    std::optional<std::string> source_name;
    if (const auto e = resolve_rename(c, from, to, source, target, source_name)) return {e};
    const ResolvedPath& s = source.path;
    const ResolvedPath& t = target.path;
    const auto existing = c.drives.find_entry(t.drive, t.native_dir, t.name);
    std::unique_lock lock(mutex_);
    Node* source_dir = node_at(s.native_dir);
    if (source_dir == nullptr) return {kFileNotFound};
    const auto it = source_dir->entries.find(*source_name);
    if (it == source_dir->entries.end()) return {kFileNotFound};
    const Node& moved = *it->second;
    if (moved.directory) {
        if (t.native_dir != s.native_dir) return {kAccessDenied};  // DOS moves only files
        // A current directory (or one holding it) keeps its name.
        std::vector<std::string> renamed = s.dirs;
        renamed.push_back(*source_name);
        const auto& cwd = c.drives.current_directory(s.drive);
        if (cwd.size() >= renamed.size() && std::equal(renamed.begin(), renamed.end(), cwd.begin()))
            return {kAccessDenied};
    } else if (held_open(c, moved)) {
        return {kSharingViolation};
    }
    const std::string target_name = without_trailing_dot(t.name);
    if (t.native_dir == s.native_dir && target_name == *source_name) return {};
    if (existing) {
        // Only the same entry under another case may take the name.
        if (t.native_dir != s.native_dir || *existing != *source_name) return {kAccessDenied};
    } else if (!short_form(t.name)) {
        return {kPathNotFound};
    }
    Node* target_dir = node_at(t.native_dir);
    if (target_dir == nullptr || !target_dir->directory) return {kPathNotFound};
    if (const auto e = write_protected(c, s.drive)) return {e};
    std::unique_ptr<Node> node = std::move(it->second);
    source_dir->entries.erase(it);
    target_dir->entries[target_name] = std::move(node);
    touch(*source_dir);
    touch(*target_dir);
    lock.unlock();
    c.drives.forget(s.native_dir);
    c.drives.forget(t.native_dir);
    return {};
}

Status MemoryDrive::make_directory(DriveContext& c, std::string_view path) {
    const Resolution where = c.drives.resolve(path);
    if (where.error) return {where.error};
    const ResolvedPath& p = where.path;
    if (p.name.empty() || p.name == "." || p.name == ".." || has_wildcards(p.name)) return {kPathNotFound};
    if (c.drives.find_entry(p.drive, p.native_dir, p.name)) return {kAccessDenied};
    if (!short_form(p.name)) return {kPathNotFound};
    std::unique_lock lock(mutex_);
    Node* dir = node_at(p.native_dir);
    if (dir == nullptr || !dir->directory) return {kPathNotFound};
    if (const auto e = write_protected(c, p.drive)) return {e};
    dir->entries[without_trailing_dot(p.name)] = new_node(true);
    touch(*dir);
    lock.unlock();
    c.drives.forget(p.native_dir);
    return {};
}

Status MemoryDrive::remove_directory(DriveContext& c, std::string_view path) {
    int drive = 0;
    std::vector<std::string> dirs;
    if (const auto e = resolve_directory(c, path, drive, dirs)) return {e};
    if (dirs.empty()) return {kAccessDenied};  // the root
    const auto& cwd = c.drives.current_directory(drive);
    if (cwd == dirs) return {kRemoveCurrentDirectory};
    if (cwd.size() > dirs.size() && std::equal(dirs.begin(), dirs.end(), cwd.begin())) return {kAccessDenied};
    const std::vector<std::string> parent_names(dirs.begin(), dirs.end() - 1);
    std::unique_lock lock(mutex_);
    Node* parent = node_at(parent_names);
    if (parent == nullptr) return {kPathNotFound};
    if (const auto e = write_protected(c, drive)) return {e};
    const auto it = parent->entries.find(dirs.back());
    if (it == parent->entries.end() || !it->second->directory) return {kPathNotFound};
    if (!it->second->entries.empty()) return {kAccessDenied};
    parent->entries.erase(it);
    touch(*parent);
    lock.unlock();
    c.drives.forget(c.drives.native_path(drive, dirs));
    c.drives.forget(c.drives.native_path(drive, parent_names));
    return {};
}

Status MemoryDrive::change_directory(DriveContext& c, std::string_view path) {
    int drive = 0;
    std::vector<std::string> dirs;
    if (const auto e = resolve_directory(c, path, drive, dirs)) return {e};
    c.drives.set_current_directory(drive, std::move(dirs));
    return {};
}

Result<FileIdentity> MemoryDrive::file_identity(DriveContext& c, std::string_view path) {
    using R = Result<FileIdentity>;
    Found found;
    if (const auto e = find_named(c, path, found)) return R::failure(e);
    std::lock_guard lock(mutex_);
    const Node* node = node_of(found);
    if (node == nullptr) return R::failure(kFileNotFound);
    const struct stat info = status_of(status_of_node(*node));
    return R{FileIdentity{info.st_dev, info.st_ino}, kOk};
}

Result<OpenedFile> MemoryDrive::create_replacement(DriveContext& c, std::string_view path,
                                                   std::optional<std::uint16_t> attributes) {
    using R = Result<OpenedFile>;
    Resolution where;
    Device device = Device::kNone;
    if (const auto e = resolve_new_file(c, path, where, device)) return R::failure(e);
    if (device != Device::kNone) return R{OpenedFile::of_device(device, kAccessReadWrite), kOk};
    const ResolvedPath& p = where.path;
    auto pending = std::make_unique<PendingFile>();
    if (attributes) pending->attributes = static_cast<std::uint8_t>(*attributes);
    pending->directory = p.native_dir;
    const auto existing = c.drives.find_entry(p.drive, p.native_dir, p.name);
    std::lock_guard lock(mutex_);
    const Node* dir = node_at(p.native_dir);
    if (dir == nullptr || !dir->directory) return R::failure(kPathNotFound);
    if (existing) {
        // The checks of a create over the file: a file, not read-only, on
        // a writable drive, held open by no open in a way a create would
        // break.
        const auto it = dir->entries.find(*existing);
        if (it == dir->entries.end()) return R::failure(kFileNotFound);
        const Node& file = *it->second;
        if (file.directory || (file.bits & kAttrReadOnly)) return R::failure(kAccessDenied);
        if (const auto e = write_protected(c, p.drive)) return R::failure(e);
        const struct stat info = status_of(status_of_node(file));
        if (c.files.is_open(info)) return R::failure(kSharingViolation);
        if (const UniqueFd probe = reopen(file, O_RDONLY)) {
            if (const auto refused = c.files.claim(probe.get(), kAccessReadWrite, kShareCodeCompat))
                return R::failure(refused);
            if (c.files.held_by_other_open(probe.get())) return R::failure(kSharingViolation);
        }
        pending->target_name = *existing;
        pending->replaces_existing = true;
        pending->old_info = info;
    } else {
        if (!short_form(p.name)) return R::failure(kPathNotFound);  // not a name DOS can write
        if (const auto e = write_protected(c, p.drive)) return R::failure(e);
        pending->target_name = without_trailing_dot(p.name);
    }
    UniqueFd fd(memfd_create("qzutil-memory-drive", MFD_CLOEXEC));
    if (!fd) return R::failure(c.native_error(errno));
    struct stat info;
    fstat(fd.get(), &info);
    const bool replaces_existing = pending->replaces_existing;
    OpenedFile opened = OpenedFile::of_file(std::move(fd), info, kAccessReadWrite, kShareCodeCompat, true, false);
    opened.pending = std::move(pending);
    opened.replaces_existing = replaces_existing;
    return R{std::move(opened), kOk};
}

int MemoryDrive::finish_replacement(DriveContext& c, int fd, PendingFile& pending) {
    std::unique_lock lock(mutex_);
    Node* dir = node_at(pending.directory);
    if (dir == nullptr || !dir->directory) return ENOENT;
    auto& entry = dir->entries[pending.target_name];
    if (entry && entry->directory) return EISDIR;
    const std::uint8_t old_bits = entry ? entry->bits : 0;
    auto file = std::make_unique<Node>();
    file->id = next_id_++;
    file->birth = file->modified = file->changed = clock_now();
    // The handle's own open stays the handle's: the file keeps an open of
    // its own on the same bytes.
    file->data.reset(::open(descriptor_path(fd, "").c_str(), O_RDWR | O_CLOEXEC));
    if (!file->data) {
        if (!entry) dir->entries.erase(pending.target_name);
        return errno;
    }
    const std::uint8_t bits = pending.attributes ? *pending.attributes : pending.replaces_existing ? old_bits : 0;
    file->bits = static_cast<std::uint8_t>((bits | kAttrArchive) & kKeptBits);
    entry = std::move(file);
    touch(*dir);
    lock.unlock();
    c.drives.forget(pending.directory);
    return 0;
}

void MemoryDrive::mark_written(int fd) {
    std::lock_guard lock(mutex_);
    if (Node* file = file_with_data(fd)) file->bits |= kAttrArchive;
}

}  // namespace qz::dos
