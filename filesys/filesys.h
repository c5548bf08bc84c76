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
#include "platform/dos/dos.h"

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

// True when both paths name one native file (through a link, a second drive
// over one directory, any spelling): a copy of a file onto itself would
// empty it when the destination is created. Where the layer cannot tell
// file identities, the same canonical name (60h) decides.
bool same_file(dos::Dos& dos, std::string_view a, std::string_view b);

// The file a copy or an expansion writes, whole or not at all: beside an
// existing file, taking its place only when the writing succeeded (the old
// file stays as it was otherwise, also when the program dies midway); a new
// file is kept with what was written, as a create leaves it.
class Destination {
public:
    // Opens it as a create would; `attributes` are those it gets.
    Destination(dos::Dos& dos, std::string_view path, std::uint16_t attributes);
    ~Destination() { drop(); }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    bool ok() const { return made_.ok(); }
    std::uint8_t error() const { return made_.error; }  // the create's DOS error
    dos::Handle handle() const { return made_.value.handle; }
    bool replaces_existing() const { return made_.value.replaces_existing; }

    // Ends the writing: put in place when `written_whole` (or when it is a
    // new file), dropped otherwise. The DOS error of putting it in place.
    std::uint8_t finish(bool written_whole);
    // Ends it without putting it in place: nothing is changed.
    void drop();

private:
    dos::Dos& dos_;
    dos::Result<dos::Replacement> made_;
    bool open_ = false;
};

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
