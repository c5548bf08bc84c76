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

DirectoryStamp stamp_of(const struct statx& info) {
    DirectoryStamp stamp;
    stamp.device = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
    stamp.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME) stamp.birth = from_statx(info.stx_btime);
    stamp.modified = from_statx(info.stx_mtime);
    stamp.changed = from_statx(info.stx_ctime);
    return stamp;
}

std::optional<DirectoryStamp> PosixDirectoryReader::stamp(const std::string& dir) {
    struct statx info;
    if (statx(AT_FDCWD, dir.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!S_ISDIR(info.stx_mode)) return std::nullopt;
    return stamp_of(info);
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

namespace {

// FNV-1a over the bytes (A-Z folded to a-z where asked), then mixed so that
// the low bits, which choose the slot, depend on every byte.
template <bool kFolded>
std::uint32_t name_hash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (kFolded && byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte | 0x20);
        hash = (hash ^ byte) * 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash;
}

}  // namespace

namespace {

// The first eight bytes of a name as one number that orders as the bytes do
// (a shorter name padded with zeros, which no name holds).
std::uint64_t order_prefix(std::string_view name) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return prefix;
}

// The names and types of a directory read, in byte order of the names.
// Most names differ in their first eight bytes, so the sort compares
// numbers and only ties compare the rest.
void in_byte_order(std::vector<ReadEntry>& read, std::vector<std::string>& names, std::vector<unsigned char>& types) {
    struct Key {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Key> keys(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) keys[i] = {order_prefix(read[i].name), static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return read[a.index].name < read[b.index].name;
    });
    names.reserve(read.size());
    types.reserve(read.size());
    for (const Key& key : keys) {
        names.push_back(std::move(read[key.index].name));
        types.push_back(read[key.index].type);
    }
}

}  // namespace

DirectoryListing::DirectoryListing(std::vector<NamedEntry> named, const std::vector<unsigned char>& types) {
    entries_.reserve(named.size());
    for (std::size_t i = 0; i < named.size(); ++i)
        entries_.push_back({std::move(named[i].native_name), std::move(named[i].short_name),
                            i < types.size() ? types[i] : static_cast<unsigned char>(DT_UNKNOWN)});
    // At most two thirds of the slots in use, so that a look-up rarely
    // passes more than one slot that is not its own.
    std::size_t size = 16;
    while (size < entries_.size() + entries_.size() / 2 + 1) size *= 2;
    mask_ = size - 1;
    by_short_.assign(size, Slot{});
    by_host_.assign(size, Slot{});
    by_folded_.assign(size, Slot{});
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        insert(by_short_, name_hash<false>(entry.short_name), i);
        insert(by_host_, name_hash<false>(entry.native_name), i);
        // Names are in byte order, so the first entry of a folded spelling
        // is the one a scan in order would find: later ones are not indexed.
        const std::uint32_t folded = name_hash<true>(entry.native_name);
        if (find(by_folded_, folded, [&](const Entry& e) { return equal_ignoring_case(e.native_name, entry.native_name); }) ==
            nullptr)
            insert(by_folded_, folded, i);
    }
}

template <typename Same>
const DirectoryListing::Entry* DirectoryListing::find(const Index& index, std::uint32_t hash, Same same) const {
    if (index.empty()) return nullptr;
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
        const Slot& slot = index[at];
        if (slot.entry == 0) return nullptr;
        if (slot.hash == hash && same(entries_[slot.entry - 1])) return &entries_[slot.entry - 1];
    }
}

void DirectoryListing::insert(Index& index, std::uint32_t hash, std::size_t entry) {
    std::size_t at = hash & mask_;
    while (index[at].entry != 0) at = (at + 1) & mask_;
    index[at] = Slot{hash, static_cast<std::uint32_t>(entry + 1)};
}

const DirectoryListing::Entry* DirectoryListing::by_short_name(std::string_view short_name) const {
    return find(by_short_, name_hash<false>(short_name), [&](const Entry& e) { return e.short_name == short_name; });
}

const DirectoryListing::Entry* DirectoryListing::by_native_name(std::string_view native_name) const {
    return find(by_host_, name_hash<false>(native_name), [&](const Entry& e) { return e.native_name == native_name; });
}

const DirectoryListing::Entry* DirectoryListing::by_name_any_case(std::string_view name) const {
    return find(by_folded_, name_hash<true>(name), [&](const Entry& e) { return equal_ignoring_case(e.native_name, name); });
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

std::shared_ptr<const DirectoryListing> NameCache::kept_at(const std::string& native_dir, const DirectoryStamp& stamp) {
    std::lock_guard lock(mutex_);
    const auto kept = listings_.find(native_dir);
    if (kept == listings_.end() || !kept->second.settled || !(kept->second.stamp == stamp)) return nullptr;
    kept->second.last_use = ++use_clock_;
    return kept->second.listing;
}

std::optional<bool> NameCache::last_read_has(const std::string& native_dir, std::string_view native_name) {
    std::lock_guard lock(mutex_);
    const auto kept = listings_.find(native_dir);
    if (kept == listings_.end()) return std::nullopt;
    return kept->second.listing->by_native_name(native_name) != nullptr;
}

std::shared_ptr<const DirectoryListing> NameCache::listing(const std::string& native_dir,
                                                           const std::optional<DirectoryStamp>& given) {
    if (given)
        if (auto kept = kept_at(native_dir, *given)) return kept;
    const std::optional<DirectoryStamp> stamp = reader_->stamp(native_dir);
    if (!stamp) return std::make_shared<DirectoryListing>();
    if (!given || !(*stamp == *given))
        if (auto kept = kept_at(native_dir, *stamp)) return kept;
    const struct timespec read_at = reader_->now();
    std::vector<ReadEntry> read;
    if (!reader_->read(native_dir, read)) return std::make_shared<DirectoryListing>();
    std::vector<std::string> names;
    std::vector<unsigned char> types;
    in_byte_order(read, names, types);

    std::lock_guard lock(mutex_);
    ++reads_;
    // Aliases are remembered per directory, known by its device, inode and
    // birth time, so that a new directory that reuses a removed one's inode
    // does not inherit its names.
    const DirectoryIdentity identity{stamp->device, stamp->inode, stamp->birth.tv_sec, stamp->birth.tv_nsec};
    const auto memory = aliases_.try_emplace(identity).first;
    auto listing = std::make_shared<const DirectoryListing>(name_directory(std::move(names), &memory->second), types);
    if (memory->second.empty()) aliases_.erase(memory);  // only directories with aliases are remembered

    const bool trusted = settled(stamp->changed, read_at) && settled(stamp->modified, read_at);
    if (listings_.size() >= kMaxListings && listings_.find(native_dir) == listings_.end()) {
        const auto oldest = std::min_element(listings_.begin(), listings_.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        listings_.erase(oldest);
    }
    listings_[native_dir] = Kept{*stamp, listing, trusted, ++use_clock_};
    return listing;
}

void NameCache::forget(const std::string& native_dir) {
    std::lock_guard lock(mutex_);
    listings_.erase(native_dir);
}

std::optional<std::uint8_t> NameCache::stored_attributes(const std::string& native_dir, std::string_view name,
                                                         const struct stat& info) {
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
    std::string native_path = native_dir;
    if (native_path.empty() || native_path.back() != '/') native_path.push_back('/');
    native_path.append(name);
    const std::optional<std::uint8_t> bits = read_stored_attributes(native_path, error);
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
