// The native side of the layer's services that keep files whole: a new file
// written beside the one it replaces and put in its place in one rename,
// and copies that the kernel makes between two files.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qz::dos {

// A file being written in the place of another. It has no name while it
// is written (where the file system allows), so a program that dies
// leaves nothing behind, and takes the target's name only when published.
struct PendingFile {
    std::string directory;    // native directory of the target (links resolved)
    std::string target_name;  // the name it takes there
    std::string temp_name;    // its name while it has one; empty while unnamed
    bool replaces_existing = false;
    struct stat old_info {};                 // the file replaced, when there is one
    std::optional<std::uint8_t> attributes;  // given; none: the old file's are kept
};

// A new, empty file in `pending.directory`: its descriptor, or -1 with errno.
int open_pending(PendingFile& pending);

// Puts the written file in the target's place: its mode and DOS
// attributes, its data on disk first when it replaces a file, then one
// rename. Gives 0 or the errno of the step that failed; on failure the new
// file is gone and the target is as it was.
int publish_pending(int fd, PendingFile& pending);

// Drops a file that is not to be published.
void discard_pending(const PendingFile& pending);

// copy_file_range from `from` at `from_at` to `to` at `to_at` until
// `length` bytes moved or the source ends.
struct RangeCopy {
    std::uint64_t moved = 0;
    int error = 0;  // errno of the call that stopped it, 0 when none did
};
RangeCopy copy_file_bytes(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length);

// Whether copy_file_range refused the pair (the file systems cannot do it)
// rather than failing: the caller moves the bytes itself.
bool copy_refused(int error);

}  // namespace qz::dos
