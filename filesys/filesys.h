// What the file-system family's exports share: paths from ByVal Strings,
// the trailing-backslash rule of the existence tests, the file information
// record, and the state of the LZ expansion library loaded at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "filesys/file_information.h"
#include "frame/library.h"
#include "platform/kernel/kernel.h"

namespace qz::filesys {

// Search attribute masks.
inline constexpr std::uint16_t kFilesMask = 0xC7;        // read-only, hidden, system, the two top bits
inline constexpr std::uint16_t kDirectoriesMask = 0xD7;  // the same, and directories
inline constexpr std::uint16_t kEveryEntryMask = 0xFFFF;
inline constexpr std::uint8_t kProtectedAttributes = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem;

// The family's own library error codes.
inline constexpr std::int16_t kErrEmptyName = -1;   // an empty file name, pattern or path list
inline constexpr std::int16_t kErrCannotOpen = -1;  // QZLZEXPAND: a file the LZ library cannot open

// The bytes of a ByVal String as a DOS path.
inline std::string_view path_of(std::span<const std::uint8_t> text) {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// True when both paths name one host file (through a link, a second drive
// over one directory, any spelling): a copy of a file onto itself would
// empty it when the destination is created. Where the layer cannot tell
// file identities, the same canonical name (60h) decides.
bool same_file(dos::Dos& dos, std::string_view a, std::string_view b);

// A search that ran out of entries rather than failing: "file not found"
// or "no more files".
inline bool is_end_of_search(std::uint8_t dos_error) {
    return dos_error == dos::kFileNotFound || dos_error == dos::kNoMoreFiles;
}

// The path of a ByVal String whose last byte, if it is a backslash, has been
// overwritten with NUL in the caller's text (so C:\DOS\ is searched as
// C:\DOS). `text` is the string as read, `at` its far address.
std::string_view without_trailing_backslash(Library& lib, FarPtr at, std::span<const std::uint8_t> text);

// Fills a file information record from the entry in the library DTA.
void fill_file_information(Library& lib, std::span<std::uint8_t, files::kFileInformationSize> record);

// The entry the last search left in the library DTA.
std::uint8_t found_attribute(Library& lib);
// Its name as DOS reports it, up to its NUL (at most 12 bytes).
std::string_view found_name(Library& lib);

// The LZ expansion library, loaded on first use and freed at exit. Its
// three entries (LZOpenFile, LZClose, LZCopy) are the operations of the
// machine's LZ expansion service, asked for at each call, so that no entry
// outlives the service it belongs to.
struct State : FamilyState {
    kernel::Instance lz_module = 0;  // 0 while not loaded

    int exit_order() const override { return 1; }
    void at_exit(Library& lib) override;
};

inline State& state(Library& lib) { return lib.state<State>(); }

}  // namespace qz::filesys
