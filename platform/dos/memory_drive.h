// A drive whose directory tree is kept in memory: directories and files
// with their DOS attributes, times and sizes, named by the same 8.3 and
// alias rules as a drive on this computer's directories (the drive map's
// name cache gives its short names). A file's bytes are an anonymous
// memory file (memfd), so the DOS core's handles, transfers, share modes
// and region locks work on it as on any file; nothing touches the disk.
// Cross-process locking does not apply: no other process can open a file
// of this drive, so its reserved lock bytes are seen by this process only.
// Map it with DriveConfig::memory; tests and scenario files lay out its
// files with write_file and make_directories.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/name_cache.h"

namespace qz::dos {

struct ResolvedPath;

class MemoryDrive final : public Drive, public DirectoryReader {
public:
    // Bytes the drive holds at most (what 36h reports).
    static constexpr std::uint64_t kCapacity = std::uint64_t{64} << 20;

    MemoryDrive();
    ~MemoryDrive() override;

    // ---- laying out files (paths from the root, '/' or '\' between names,
    // each name a native name as it is kept) ----
    // Makes or replaces a file (and the directories above it); false when a
    // name on the way is a file.
    bool write_file(std::string_view path, std::string_view contents, std::uint8_t attributes = kAttrArchive);
    bool make_directories(std::string_view path);
    std::optional<std::string> read_file(std::string_view path) const;
    // Removes a file or an empty directory; false when there is none.
    bool remove_file(std::string_view path);
    // Every entry, directories before what they hold, each with its path
    // from the root ('/' between names) and its attribute byte.
    struct Listed {
        std::string path;
        bool directory = false;
        std::uint8_t attributes = 0;
    };
    std::vector<Listed> entries() const;
    bool exists(std::string_view path) const;

    // ---- what the drive map asks of it ----
    // The name its native paths begin with ("memory:<n>"), never a path of
    // this computer's.
    const std::string& root() const { return root_; }
    // An entry's status, in statx form; nothing when it is not there.
    std::optional<struct statx> status(const std::string& native_path) const;
    // An entry's attribute byte (the directory bit included).
    std::optional<std::uint8_t> attributes(const std::string& native_path) const;

    // ---- DirectoryReader ----
    std::optional<DirectoryStamp> stamp(const std::string& dir) override;
    bool read(const std::string& dir, std::vector<ReadEntry>& entries) override;
    struct timespec now() override;

    // ---- Drive ----
    FreeSpace free_space(DriveContext& c, int drive) override;
    Result<OpenedFile> create(DriveContext& c, std::string_view path, std::uint16_t attributes) override;
    Result<OpenedFile> open(DriveContext& c, std::string_view path, std::uint8_t access, std::uint8_t share) override;
    Status remove(DriveContext& c, std::string_view path, bool read_only_refused) override;
    Result<std::uint16_t> get_attributes(DriveContext& c, std::string_view path) override;
    Status set_attributes(DriveContext& c, std::string_view path, std::uint16_t attributes) override;
    Status rename(DriveContext& c, std::string_view from, std::string_view to) override;
    Status make_directory(DriveContext& c, std::string_view path) override;
    Status remove_directory(DriveContext& c, std::string_view path) override;
    Status change_directory(DriveContext& c, std::string_view path) override;
    Result<FileIdentity> file_identity(DriveContext& c, std::string_view path) override;
    Result<OpenedFile> create_replacement(DriveContext& c, std::string_view path,
                                          std::optional<std::uint16_t> attributes) override;
    int finish_replacement(DriveContext& c, int fd, PendingFile& pending) override;
    void mark_written(int fd) override;

private:
    struct Node {
        bool directory = false;
        std::map<std::string, std::unique_ptr<Node>> entries;  // a directory's, in byte order of their names
        UniqueFd data;                                          // a file's bytes
        std::uint8_t bits = 0;                                  // read-only, hidden, system, archive
        std::uint64_t id = 0;
        struct timespec birth {};
        struct timespec modified {};
        struct timespec changed {};
    };

    // Native names from the root of a native path of this drive; nothing when
    // it is not one.
    std::optional<std::vector<std::string>> names_in(std::string_view native_path) const;
    Node* node_at(const std::vector<std::string>& names) const;
    Node* node_at(std::string_view native_path) const;
    std::unique_ptr<Node> new_node(bool directory);
    void touch(Node& dir);
    static struct statx status_of_node(const Node& node);
    static std::uint8_t attributes_of(const Node& node, std::string_view name);
    Node* file_with_data(int fd) const;

    // The entry a DOS path names ("." and ".." as the directories they
    // stand for); the error when there is none. Found through the name
    // cache, which reads this tree under its own lock: the tree's lock is
    // never held while the cache is asked, and the node is looked up again
    // under it (node_of).
    struct Found {
        std::string native_name;
        std::string native_dir;  // the parent's native path
        int drive = 0;
    };
    std::uint8_t find_named(DriveContext& c, std::string_view path, Found& found);
    Node* node_of(const Found& found) const;
    // A directory named by a DOS path, "." and ".." allowed.
    std::uint8_t resolve_directory(DriveContext& c, std::string_view path, int& drive,
                                   std::vector<std::string>& dirs);
    // A new descriptor of its own (its own open file description) on a
    // file's bytes.
    static UniqueFd reopen(const Node& file, int flags);
    // Whether a regular file is open in this program (through its handles
    // or its reserved lock bytes).
    static bool held_open(DriveContext& c, const Node& file);
    static std::uint8_t write_protected(DriveContext& c, int drive);

    mutable std::recursive_mutex mutex_;
    std::string root_;
    std::unique_ptr<Node> tree_;
    std::uint64_t next_id_ = 1;
};

}  // namespace qz::dos
