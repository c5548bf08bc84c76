#include "platform/dos/name_cache.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/dos_attributes.h"

namespace qz::dos {
namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct timespec from_statx(const struct statx_timestamp& t) {
    struct timespec out {};
    out.tv_sec = t.tv_sec;
    out.tv_nsec = t.tv_nsec;
    return out;
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

bool DirectoryStamp::operator==(const DirectoryStamp& other) const {
    return device == other.device && inode == other.inode && same_time(birth, other.birth) &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
}

std::optional<DirectoryStamp> PosixDirectoryReader::stamp(const std::string& dir) {
    struct statx info;
    if (statx(AT_FDCWD, dir.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!S_ISDIR(info.stx_mode)) return std::nullopt;
    DirectoryStamp stamp;
    stamp.device = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
    stamp.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME) stamp.birth = from_statx(info.stx_btime);
    stamp.modified = from_statx(info.stx_mtime);
    stamp.changed = from_statx(info.stx_ctime);
    return stamp;
}

bool PosixDirectoryReader::read(const std::string& dir, std::vector<ReadEntry>& entries) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return false;
    while (const dirent* entry = readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        entries.push_back({entry->d_name, entry->d_type});
    }
    closedir(stream);
    return true;
}

struct timespec PosixDirectoryReader::now() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

DirectoryListing::DirectoryListing(std::vector<NamedEntry> named, const std::vector<ReadEntry>& read) {
    std::unordered_map<std::string_view, unsigned char> types;
    types.reserve(read.size());
    for (const auto& entry : read) types.emplace(entry.name, entry.type);
    entries_.reserve(named.size());
    by_short_.reserve(named.size());
    by_host_.reserve(named.size());
    by_folded_.reserve(named.size());
    for (auto& entry : named) {
        const auto type = types.find(entry.host_name);
        entries_.push_back({std::move(entry.host_name), std::move(entry.short_name),
                            type != types.end() ? type->second : static_cast<unsigned char>(DT_UNKNOWN)});
    }
    // Names are in byte order, so the first entry of a folded spelling is
    // the one a scan in order would find.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        by_short_.emplace(entries_[i].short_name, i);
        by_host_.emplace(entries_[i].host_name, i);
        by_folded_.emplace(upper_ascii(entries_[i].host_name), i);
    }
}

const DirectoryListing::Entry* DirectoryListing::at(const Index& index, std::string_view key) const {
    const auto found = index.find(key);
    return found == index.end() ? nullptr : &entries_[found->second];
}

const DirectoryListing::Entry* DirectoryListing::by_short_name(std::string_view short_name) const {
    return at(by_short_, short_name);
}

const DirectoryListing::Entry* DirectoryListing::by_host_name(std::string_view host_name) const {
    return at(by_host_, host_name);
}

const DirectoryListing::Entry* DirectoryListing::by_name_any_case(std::string_view name) const {
    return at(by_folded_, upper_ascii(name));
}

NameCache::NameCache(std::shared_ptr<DirectoryReader> reader) : reader_(std::move(reader)) {}

bool NameCache::settled(const struct timespec& changed, const struct timespec& read_at) {
    // Change times come from a clock that moves in ticks (a few
    // milliseconds; two seconds where a file system keeps whole seconds
    // only), so a change made in the tick of the last one may carry the
    // same time: only what was read well after its last change is trusted.
    const std::int64_t margin = changed.tv_nsec == 0 ? 2'500'000'000 : 100'000'000;
    return nanoseconds(read_at) - nanoseconds(changed) > margin;
}

std::shared_ptr<const DirectoryListing> NameCache::kept_at(const std::string& host_dir, const DirectoryStamp& stamp) {
    std::lock_guard lock(mutex_);
    const auto kept = listings_.find(host_dir);
    if (kept == listings_.end() || !kept->second.settled || !(kept->second.stamp == stamp)) return nullptr;
    kept->second.last_use = ++use_clock_;
    return kept->second.listing;
}

std::shared_ptr<const DirectoryListing> NameCache::kept_listing(const std::string& host_dir) {
    const std::optional<DirectoryStamp> stamp = reader_->stamp(host_dir);
    return stamp ? kept_at(host_dir, *stamp) : nullptr;
}

std::shared_ptr<const DirectoryListing> NameCache::listing(const std::string& host_dir) {
    const std::optional<DirectoryStamp> stamp = reader_->stamp(host_dir);
    if (!stamp) return std::make_shared<DirectoryListing>();
    if (auto kept = kept_at(host_dir, *stamp)) return kept;
    const struct timespec read_at = reader_->now();
    std::vector<ReadEntry> read;
    if (!reader_->read(host_dir, read)) return std::make_shared<DirectoryListing>();
    std::vector<std::string> names;
    names.reserve(read.size());
    for (const auto& entry : read) names.push_back(entry.name);

    std::lock_guard lock(mutex_);
    ++reads_;
    // Aliases are remembered per directory, known by its device, inode and
    // birth time, so that a new directory that reuses a removed one's inode
    // does not inherit its names.
    const DirectoryIdentity identity{stamp->device, stamp->inode, stamp->birth.tv_sec, stamp->birth.tv_nsec};
    const auto memory = aliases_.try_emplace(identity).first;
    auto listing = std::make_shared<const DirectoryListing>(name_directory(std::move(names), &memory->second), read);
    if (memory->second.empty()) aliases_.erase(memory);  // only directories with aliases are remembered

    const bool trusted = settled(stamp->changed, read_at) && settled(stamp->modified, read_at);
    if (listings_.size() >= kMaxListings && listings_.find(host_dir) == listings_.end()) {
        const auto oldest = std::min_element(listings_.begin(), listings_.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        listings_.erase(oldest);
    }
    listings_[host_dir] = Kept{*stamp, listing, trusted, ++use_clock_};
    return listing;
}

void NameCache::forget(const std::string& host_dir) {
    std::lock_guard lock(mutex_);
    listings_.erase(host_dir);
}

std::optional<std::uint8_t> NameCache::stored_attributes(const std::string& host_path, const struct stat& info) {
    const FileIdentity identity{info.st_dev, info.st_ino};
    {
        std::lock_guard lock(mutex_);
        if (devices_without_xattrs_.count(info.st_dev)) return std::nullopt;
        const auto kept = attributes_.find(identity);
        if (kept != attributes_.end() && kept->second.settled && same_time(kept->second.changed, info.st_ctim))
            return kept->second.bits;
    }
    const struct timespec read_at = reader_->now();
    int error = 0;
    const std::optional<std::uint8_t> bits = read_stored_attributes(host_path, error);
    std::lock_guard lock(mutex_);
    if (error == ENOTSUP || error == EOPNOTSUPP) {
        // The file system keeps no extended attributes: never ask it again.
        devices_without_xattrs_.insert(info.st_dev);
        return std::nullopt;
    }
    if (bits || error == ENODATA) {
        if (attributes_.size() >= kMaxAttributeEntries) attributes_.clear();
        attributes_[identity] = KeptAttributes{info.st_ctim, bits, settled(info.st_ctim, read_at)};
    }
    return bits;
}

void NameCache::forget_attributes(const struct stat& info) {
    std::lock_guard lock(mutex_);
    attributes_.erase(FileIdentity{info.st_dev, info.st_ino});
}

std::size_t NameCache::directory_reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace qz::dos
