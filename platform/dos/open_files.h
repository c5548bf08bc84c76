// The program's handle table and what holds between its opens: the DOS
// sharing modes (between the opens of this program, and through reserved
// native lock bytes between every process on the machine) and region locks.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/posix_files.h"

namespace qz::dos {

class Drive;

inline constexpr std::uint8_t kShareCodeCompat = 0;
inline constexpr std::uint8_t kShareCodeDenyAll = 1;
inline constexpr std::uint8_t kShareCodeDenyWrite = 2;
inline constexpr std::uint8_t kShareCodeDenyRead = 3;
inline constexpr std::uint8_t kShareCodeDenyNone = 4;

// One open of a file; duplicated handles share it (and its position).
struct OpenFile {
    int fd = -1;
    bool owns_fd = true;
    bool seekable = true;
    bool device_unavailable = false;  // AUX and PRN: no such device here
    bool read_only_drive = false;     // opened on a write-protected drive
    std::uint8_t access = kAccessRead;
    std::uint8_t share = kShareCodeCompat;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t position = 0;
    bool written = false;
    bool fd_writable = false;
    std::unique_ptr<PendingFile> pending;  // a replacement not yet in its place
    std::shared_ptr<Drive> drive;          // the drive it was opened on (none: a device)
};
using OpenFilePtr = std::shared_ptr<OpenFile>;

class OpenFiles {
public:
    // Handles 0 to capacity - 1 (at least 5): 0 to 2 the host's standard
    // input, output and error, 3 and 4 AUX and PRN.
    explicit OpenFiles(std::uint16_t capacity);
    ~OpenFiles();
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;

    // Whether sharing modes and locks are enforced (the sharing answer).
    void set_sharing(bool enforced) { sharing_ = enforced; }
    bool sharing() const { return sharing_; }

    // ---- handles ----
    int free_slot() const;  // the lowest free handle, -1 when full
    OpenFile* get(Handle handle) const;
    OpenFilePtr take(Handle handle) const;
    Handle install(int slot, OpenFilePtr file);
    // An open of a host descriptor; its device and inode from `info`.
    Handle install(int slot, int fd, const struct stat& info, std::uint8_t access, std::uint8_t share,
                   bool fd_writable, bool read_only_drive);
    // Frees a handle; gives the open when that was its last handle (the
    // caller then finishes it), null otherwise.
    OpenFilePtr release(Handle handle);
    // Last close of an open: drops its locks and closes its descriptor;
    // the native errno of a failed close, 0 otherwise. `written` opens get
    // the archive bit again; an unfinished replacement is dropped (the old
    // file stays).
    int finish(OpenFile& file);

    // ---- sharing ----
    // Whether this program holds the file open (when sharing is enforced).
    bool is_open(const struct stat& info) const;
    // The DOS 3 rules between a new open and this program's opens: 32 on a
    // conflict.
    std::uint8_t sharing_conflict(const struct stat& info, std::uint8_t access, std::uint8_t share) const;
    // Records a new open (descriptor `fd`) in the file's reserved lock
    // bytes, where every other process sees it, and checks it against the
    // opens of every process: 32 on a conflict (nothing is then kept).
    std::uint8_t claim(int fd, std::uint8_t access, std::uint8_t share) const;
    // Whether any open of any process (this one included) is recorded on
    // the file that `fd` is open on.
    bool held_by_any(int fd) const;
    // Whether an open other than `fd`'s, of this process or another, holds
    // the file: any of its reserved bytes, or a region lock in its data.
    // A create over the file (which empties it) is refused then.
    bool held_by_other_open(int fd) const;
    // A create over an existing file, about to empty it through `fd`:
    // recorded as a read-write compatibility-mode open that is emptying the
    // file, which a compatibility-mode open beginning meanwhile sees (32);
    // then 32 when any other open holds the file (nothing is then kept).
    std::uint8_t claim_for_emptying(int fd) const;
    // The file is emptied: its open is one like any other from now on.
    void end_emptying(int fd) const;

    // ---- region locks (5Ch) ----
    std::uint8_t lock(OpenFile& file, std::uint32_t offset, std::uint32_t length);  // errno-free DOS result
    std::uint8_t unlock(OpenFile& file, std::uint32_t offset, std::uint32_t length);
    // Writes (and reads through an open made with a sharing mode) stop at
    // regions locked through any other open, of this process or another
    // one: 33.
    std::uint8_t locked_by_other(const OpenFile& file, std::size_t length, bool writing) const;

private:
    struct LockedRegion {
        const OpenFile* file;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::vector<const OpenFile*> opens_of(const struct stat& info) const;

    std::vector<OpenFilePtr> handles_;
    std::vector<LockedRegion> locks_;
    bool sharing_ = true;
};

}  // namespace qz::dos
