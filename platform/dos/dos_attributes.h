// DOS file attributes kept on the host: read-only is the file's write
// permission; hidden, system and archive live in the extended attribute
// user.DOSATTRIB as the text "0x<hex>", the form other DOS-on-Unix layers
// read; a native name beginning with a dot reads as hidden. Where the file
// system has no extended attributes, only read-only and the dot rule are
// kept: files read as archive, and hidden, system and archive changes are
// dropped.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::dos {

// The attribute byte of an entry (the directory bit included).
std::uint8_t read_attributes(const std::string& native_path, const struct stat& info, std::string_view native_name);

// The attribute byte of an entry from the bits kept in its extended
// attribute (nothing: it has none) and its native status.
std::uint8_t attributes_from(const struct stat& info, std::optional<std::uint8_t> stored, std::string_view native_name);

// The bits kept in an entry's extended attribute; nothing when it has none
// or it cannot be read, `error` then the native errno (ENODATA: none kept).
std::optional<std::uint8_t> read_stored_attributes(const std::string& native_path, int& error);

// Sets read-only, hidden, system and archive (`attributes` & 0x27). Gives
// the native errno of a failure, 0 on success.
int write_attributes(const std::string& native_path, const struct stat& info, std::uint8_t attributes);

// Gives a new file (by descriptor) the hidden, system and archive bits
// stored for another: what a file keeps when it is written anew. 0 or the
// native errno; nothing to copy is no error.
int copy_stored_attributes(const std::string& from_path, int to_fd);

// After a file was written: sets the archive bit again where a backup
// program had cleared it.
void mark_archive(int fd);

}  // namespace qz::dos
