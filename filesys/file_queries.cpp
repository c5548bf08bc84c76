// Questions about files and directories named by a path: existence,
// attributes, the directory entry as a record, the date and time of last
// write, and the text forms of packed DOS dates and times.
#include <array>
#include <optional>
#include <string_view>

#include "dates/date_time_text.h"
#include "filesys/filesys.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "qzutil/little_endian.h"
#include "platform/dos/dos.h"

namespace qz::filesys {
namespace {

constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

// The answer of a search for an existence test: "nothing there" keeps the
// error code at 0; any other failure lands in it.
std::int16_t not_found(Library& lib, std::uint8_t dos_error) {
    if (!is_end_of_search(dos_error)) lib.capture_dos_error(dos_error);
    return kFalse;
}

// The drive a root-only path names for the free-space test: 0 for a lone
// backslash (the current drive), 1 for A: and so on; nullopt when the path
// is no drive root. A first character that is no letter names no drive.
struct DriveRoot {
    bool is_root = false;
    std::optional<std::uint8_t> drive;
};
DriveRoot drive_root(std::span<const std::uint8_t> text) {
    if (text.size() == 1 && text[0] == '\\') return {true, 0};
    if (text.size() == 3 && text[1] == ':') {
        const std::uint8_t letter = text[0] | 0x20;
        if (letter >= 'a' && letter <= 'z') return {true, static_cast<std::uint8_t>(letter - 'a' + 1)};
        return {true, std::nullopt};
    }
    return {};
}

// The text of a query's path argument; nullopt when there is none, with
// `code` (the empty name's, unless the query says otherwise) as the library
// error code. Every query enters the critical-error guard through its
// export table entry, and a query that searches takes the library DTA.
std::optional<std::span<const std::uint8_t>> path_text(Library& lib, FarPtr path_arg,
                                                       std::int16_t code = kErrEmptyName) {
    const std::span<const std::uint8_t> text = lib.text_of(path_arg);
    if (text.empty()) {
        lib.set_error_code(code);
        return std::nullopt;
    }
    return text;
}

enum class AttributeAccess { get, set };

std::int16_t file_attributes(Library& lib, AttributeAccess access, FarPtr path_arg, FarPtr attributes) {
    const auto text = path_text(lib, path_arg, error_code::dos(dos::kFileNotFound));
    if (!text) return -1;
    const std::string_view path = path_of(*text);
    if (access == AttributeAccess::set)
        return lib.dos_call(lib.dos().set_attributes(path, lib.memory().read_u16(attributes))) ? 0 : -1;
    const std::optional<std::uint16_t> found = lib.dos_call(lib.dos().get_attributes(path));
    if (!found) return -1;
    lib.memory().write_u16(attributes, *found);
    return 0;
}

enum class EntryStamp { date, time };

HostString entry_stamp(Library& lib, EntryStamp stamp, FarPtr path_arg) {
    const auto text = path_text(lib, path_arg);
    if (!text) return lib.empty_result();
    Library::DtaGuard dta(lib);
    if (!lib.dos_call(lib.dos().find_first(path_of(*text), kEveryEntryMask))) return lib.empty_result();
    const FarPtr found = lib.library_dta();
    if (stamp == EntryStamp::date)
        return lib.string_result(dates::view(dates::packed_date_text(lib.memory().read_u16(found.plus(dos::kFindDate)))));
    return lib.string_result(dates::view(dates::packed_time_text(lib.memory().read_u16(found.plus(dos::kFindTime)))));
}

}  // namespace
}  // namespace qz::filesys

namespace qz::impl {

using namespace qz::filesys;

std::int16_t QZFILEEXISTS(Library& lib, FarPtr path_arg) {
    const auto text = path_text(lib, path_arg);
    if (!text) return kFalse;
    Library::DtaGuard dta(lib);
    const std::string_view path = without_trailing_backslash(lib, path_arg, *text);
    const dos::Status found = lib.dos().find_first(path, kFilesMask);
    return found.ok() ? kTrue : not_found(lib, found.error);
}

std::int16_t QZDIRECTORYEXISTS(Library& lib, FarPtr path_arg) {
    const auto text = path_text(lib, path_arg);
    if (!text) return kFalse;
    // Drive roots are no directory entries: a valid drive answers its
    // free space.
    if (const DriveRoot root = drive_root(*text); root.is_root) {
        constexpr std::uint16_t kInvalidDrive = 0xFFFF;
        if (!root.drive) return kFalse;
        return lib.dos().free_space(*root.drive).sectors_per_cluster != kInvalidDrive ? kTrue : kFalse;
    }
    Library::DtaGuard dta(lib);
    const std::string_view path = without_trailing_backslash(lib, path_arg, *text);
    dos::Status searched = lib.dos().find_first(path, kDirectoriesMask);
    while (searched.ok()) {
        if ((found_attribute(lib) & dos::kAttrDirectory) != 0) return kTrue;
        searched = lib.dos().find_next();
    }
    return not_found(lib, searched.error);
}

std::int16_t QZGETFILEATTR(Library& lib, FarPtr path, FarPtr attributes) {
    return file_attributes(lib, AttributeAccess::get, path, attributes);
}

std::int16_t QZSETFILEATTR(Library& lib, FarPtr path, FarPtr attributes) {
    return file_attributes(lib, AttributeAccess::set, path, attributes);
}

HostString QZFILEATTRIBUTESFULL(Library& lib, std::int16_t attributes_arg) {
    static constexpr std::array<std::string_view, 6> kBitNames = {"Read only ", "Hidden ",    "System ",
                                                                  "Volume ",    "Directory ", "Archive "};
    const auto attributes = static_cast<std::uint16_t>(attributes_arg);
    std::string_view names[kBitNames.size() + 1];
    std::size_t count = 0;
    if (attributes == 0) names[count++] = "Normal ";
    for (std::size_t bit = 0; bit < kBitNames.size(); ++bit)
        if ((attributes & (1u << bit)) != 0) names[count++] = kBitNames[bit];
    if ((attributes & 0xFFC0) != 0) names[count++] = "Unusual ";

    const auto scratch = lib.scratch();
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::copy(names[i].begin(), names[i].end(), scratch.begin() + static_cast<std::ptrdiff_t>(length));
        length += names[i].size();
    }
    return lib.scratch_result(length - 1);  // without the last name's blank
}

std::int16_t QZFILEINFORMATION(Library& lib, FarPtr record_arg, FarPtr path_arg) {
    const auto text = path_text(lib, path_arg);
    if (!text) return -1;
    // The whole record is checked before the search, so a bad one changes
    // nothing.
    const auto record = lib.memory().span(record_arg, files::kFileInformationSize).first<files::kFileInformationSize>();
    const std::uint16_t mask = le::get16(record, files::kInfoAttributes);
    Library::DtaGuard dta(lib);
    if (!lib.dos_call(lib.dos().find_first(path_of(*text), mask))) return -1;
    fill_file_information(lib, record);
    return 0;
}

HostString QZFILEDATE(Library& lib, FarPtr path) { return entry_stamp(lib, EntryStamp::date, path); }

HostString QZFILETIME(Library& lib, FarPtr path) { return entry_stamp(lib, EntryStamp::time, path); }

HostString QZFILEINTTODATE(Library& lib, std::int16_t packed_date) {
    return lib.string_result(dates::view(dates::packed_date_text(static_cast<std::uint16_t>(packed_date))));
}

HostString QZFILEINTTOTIME(Library& lib, FarPtr packed_time) {
    return lib.string_result(dates::view(dates::packed_time_text(lib.memory().read_u16(packed_time))));
}

}  // namespace qz::impl
