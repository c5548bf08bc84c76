// A drive's cache of directories: for each native directory its entries with
// the short names DOS reports for them, kept while the directory is the same
// directory with the same change times, and dropped at once when the layer
// itself changes it. The aliases a directory was given are remembered with
// the cache, so that a name once reported goes on naming the same file.
// The DOS attributes kept in extended attributes are cached per file too,
// read again only when the file's change time moved, and never asked of a
// file system that keeps none.
//
// One cache may serve several library instances on several threads (copies
// of a drive map share their drives' caches); every call takes its lock.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos_names.h"

namespace qz::dos {

// What tells whether a directory is still the directory a listing was read
// from, with the same contents: its identity and its change times.
struct DirectoryStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    struct timespec birth {};  // zero where the file system does not keep it
    struct timespec modified {};
    struct timespec changed {};
    bool operator==(const DirectoryStamp& other) const;
};

// The stamp in a statx result (taken with STATX_BTIME).
DirectoryStamp stamp_of(const struct statx& info);

// One entry as a directory read gives it (never "." or "..").
struct ReadEntry {
    std::string name;
    unsigned char type = 0;  // the d_type of readdir; DT_UNKNOWN where the file system gives none
};

// Where a cache reads its directories: the POSIX file system, or in tests a
// directory tree kept in memory.
class DirectoryReader {
public:
    virtual ~DirectoryReader() = default;
    // The directory's stamp; nothing when it cannot be looked at.
    virtual std::optional<DirectoryStamp> stamp(const std::string& dir) = 0;
    // The directory's entries; false when it cannot be read.
    virtual bool read(const std::string& dir, std::vector<ReadEntry>& entries) = 0;
    // The time now on the clock that stamps are taken from.
    virtual struct timespec now() = 0;
};

// statx and readdir on the host.
class PosixDirectoryReader final : public DirectoryReader {
public:
    std::optional<DirectoryStamp> stamp(const std::string& dir) override;
    bool read(const std::string& dir, std::vector<ReadEntry>& entries) override;
    struct timespec now() override;
};

// A directory's entries in byte order of their native names, with their short
// names, found by short name, by native name and by native name in any case.
class DirectoryListing {
public:
    struct Entry {
        std::string native_name;
        std::string short_name;
        unsigned char type = 0;
    };
    DirectoryListing() = default;
    // Entries in byte order of their native names, as name_directory gives
    // them, with the d_type of each at the same place in `types`.
    DirectoryListing(std::vector<NamedEntry> named, const std::vector<unsigned char>& types);

    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* by_short_name(std::string_view short_name) const;
    const Entry* by_native_name(std::string_view native_name) const;
    // The first entry (in byte order) whose native name equals `name` when
    // the letters A-Z are folded.
    const Entry* by_name_any_case(std::string_view name) const;

private:
    // An index is an open-addressing table of entry numbers (plus one; 0 is
    // a free slot) with the hash of each key, so that a look-up copies
    // nothing and touches one slot and one entry in the common case.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;
    };
    using Index = std::vector<Slot>;
    template <typename Same>
    const Entry* find(const Index& index, std::uint32_t hash, Same same) const;
    void insert(Index& index, std::uint32_t hash, std::size_t entry);
    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    Index by_short_;
    Index by_host_;
    Index by_folded_;
};

class NameCache {
public:
    // Directories whose listing is kept at once; the least recently used
    // one is dropped beyond that (its aliases stay remembered).
    static constexpr std::size_t kMaxListings = 256;
    // Files whose stored attributes are kept; the table starts again beyond.
    static constexpr std::size_t kMaxAttributeEntries = 65536;

    explicit NameCache(std::shared_ptr<DirectoryReader> reader = std::make_shared<PosixDirectoryReader>());

    // The directory's listing, read again when its stamp moved; an empty
    // listing when it cannot be read. A caller that has just taken the
    // directory's stamp (through a descriptor it holds, or on its way
    // through the path) gives it, and the listing is checked against it
    // without a look of its own; a read always stamps the directory by path.
    std::shared_ptr<const DirectoryListing> listing(const std::string& native_dir,
                                                    const std::optional<DirectoryStamp>& stamp = std::nullopt);

    // Whether the listing last read of a directory has an entry of exactly
    // this native name, whether or not that listing still holds; nothing when
    // none is kept. A hint of which look answers soonest, never an answer.
    std::optional<bool> last_read_has(const std::string& native_dir, std::string_view native_name);

    // Drops the listing of a directory that the layer changed.
    void forget(const std::string& native_dir);

    // The attribute byte kept in the extended attribute of a file of a host
    // directory (nothing when it has none), read again only when the file's
    // change time moved.
    std::optional<std::uint8_t> stored_attributes(const std::string& native_dir, std::string_view name,
                                                  const struct stat& info);

    // Drops the attributes kept of a file that the layer changed.
    void forget_attributes(const struct stat& info);

    // How many times a directory was read (for tests of the cache itself).
    std::size_t directory_reads() const;

private:
    struct Kept {
        DirectoryStamp stamp;
        std::shared_ptr<const DirectoryListing> listing;
        bool settled = false;  // read late enough after the last change to be trusted
        std::uint64_t last_use = 0;
    };
    struct KeptAttributes {
        struct timespec changed {};
        std::optional<std::uint8_t> bits;
        bool settled = false;
    };
    using DirectoryIdentity = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, long>;
    using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
    struct FileIdentityHash {
        std::size_t operator()(const FileIdentity& id) const { return id.second * 0x9E3779B97F4A7C15ull ^ id.first; }
    };

    // Whether a thing last changed at `changed` cannot change again without
    // its change time moving: its change is older than the coarsest tick of
    // the file system's clock before `read_at`.
    static bool settled(const struct timespec& changed, const struct timespec& read_at);
    // The kept listing if it was read at `stamp` and trusted.
    std::shared_ptr<const DirectoryListing> kept_at(const std::string& native_dir, const DirectoryStamp& stamp);

    std::shared_ptr<DirectoryReader> reader_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Kept> listings_;
    std::map<DirectoryIdentity, AliasMemory> aliases_;
    std::unordered_map<FileIdentity, KeptAttributes, FileIdentityHash> attributes_;
    std::set<std::uint64_t> devices_without_xattrs_;
    std::uint64_t use_clock_ = 0;
    std::size_t reads_ = 0;
};

}  // namespace qz::dos
