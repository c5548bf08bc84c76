// Operations on files by name: deleting by pattern, renaming, copying with
// the source's date and time, counting matches and searching a list of
// directories.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "filesys/filesys.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "platform/dos/dos.h"

namespace qz::filesys {
namespace {

// --- deletion by pattern ---

constexpr std::size_t kPatternRoom = 99;

// Where the file-name part of a pattern begins: after its last backslash;
// without one, after a drive colon; otherwise at the start. DOS takes a
// slash as a backslash, so a slash ends the directory part too: the
// entries found are deleted in the directory that was searched.
std::size_t name_part_of(std::string_view pattern) {
    if (const std::size_t slash = pattern.find_last_of("\\/"); slash != std::string_view::npos) return slash + 1;
    if (pattern.size() >= 2 && pattern[1] == ':') return 2;
    return 0;
}

// Deletes the entry in the library DTA; false with the error code set when
// DOS refuses. A protected file is deleted by the forced delete, which
// changes none of its attributes on the way: another name of the same file
// (a hard link) stays protected, and a file that stays is still protected.
bool delete_found(Library& lib, std::string& full_path, std::size_t name_part) {
    full_path.replace(name_part, std::string::npos, found_name(lib));
    const bool is_protected = (found_attribute(lib) & kProtectedAttributes) != 0;
    return lib.dos_call(is_protected ? lib.dos().remove_protected(full_path) : lib.dos().remove(full_path));
}

// --- copying ---

constexpr std::uint32_t kCopyBlockParagraphs = 0x0FFF;  // 65,520 bytes
constexpr std::int16_t kShortWrite = error_code::kWriteFault;

// Copies until the source ends; 0, 10 for a short write, or 0x0100 + n.
// Two native files are copied by the DOS layer itself, with no pass through
// the buffer; where it cannot, in pieces of the buffer's size.
std::int16_t copy_contents(Library& lib, dos::Handle from, dos::Handle to, std::span<std::uint8_t> buffer) {
    for (;;) {
        const dos::Result<std::uint32_t> moved = lib.dos().copy_range(from, to, 0xFFFFFFFFu);
        if (moved.error == dos::kInvalidFunction) break;
        if (moved.error == dos::kDiskFull) return kShortWrite;
        if (!moved.ok()) return error_code::dos(moved.error);
        if (moved.value == 0) return 0;
    }
    for (;;) {
        const dos::Result<std::uint16_t> read = lib.dos().read(from, buffer);
        if (!read.ok()) return error_code::dos(read.error);
        if (read.value == 0) return 0;
        const dos::Result<std::uint16_t> written = lib.dos().write(to, buffer.first(read.value));
        if (!written.ok()) return error_code::dos(written.error);
        if (written.value < read.value) return kShortWrite;
        if (read.value < buffer.size()) return 0;
    }
}

// --- path search ---

// The next element of a directory list from `at` on, blanks dropped; `at`
// moves past its semicolon.
std::string next_list_element(std::span<const std::uint8_t> list, std::size_t& at) {
    std::string element;
    for (; at < list.size() && list[at] != ';'; ++at)
        if (list[at] != ' ') element.push_back(static_cast<char>(list[at]));
    if (at < list.size()) ++at;
    return element;
}

}  // namespace
}  // namespace qz::filesys

namespace qz::impl {

using namespace qz::filesys;

std::int16_t QZKILLFILES(Library& lib, std::int16_t force, FarPtr pattern_arg) {
    Library::DtaGuard dta(lib);
    const std::string_view pattern = path_of(lib.text_of(pattern_arg));
    if (pattern.empty() || pattern.size() >= kPatternRoom) return -1;

    // The entry's full path is built in a string of its own, so a long
    // directory part leaves room for any name; DOS's path limit decides.
    std::string full_path(pattern);
    const std::size_t name_part = name_part_of(pattern);
    const std::uint16_t mask = force == 0 ? 0 : kProtectedAttributes;
    if (!lib.dos_call(lib.dos().find_first(pattern, mask))) return lib.error_code();
    for (;;) {
        const bool spared = force == 0 && (found_attribute(lib) & kProtectedAttributes) != 0;
        if (!spared && !delete_found(lib, full_path, name_part)) return lib.error_code();
        const dos::Status next = lib.dos().find_next();
        if (!next.ok()) {
            lib.capture_dos_error(next.error);
            // The end of the search, however many entries it had, is success.
            return is_end_of_search(next.error) ? 0 : lib.error_code();
        }
    }
}

std::int16_t QZRENAMEFILE(Library& lib, FarPtr old_name_arg, FarPtr new_name_arg) {
    const std::string_view old_name = path_of(lib.text_of(old_name_arg));
    const std::string_view new_name = path_of(lib.text_of(new_name_arg));
    if (old_name.empty() || new_name.empty()) return fail(lib, kErrEmptyName);
    return lib.dos_call(lib.dos().rename(old_name, new_name)) ? 0 : -1;
}

std::int16_t QZCOPYFILE(Library& lib, FarPtr source_arg, FarPtr destination_arg) {
    dos::Dos& dos = lib.dos();
    const std::string_view source = path_of(lib.text_of(source_arg));
    const std::string_view destination = path_of(lib.text_of(destination_arg));

    // A file copied onto itself would be emptied by the create (DOS without
    // file sharing allows it): refused as the sharing violation it is.
    if (same_file(dos, source, destination)) {
        lib.capture_dos_error(dos::kSharingViolation);
        return -1;
    }
    const std::uint8_t access = lib.dos_version() >= 0x0300 ? dos::kShareDenyNone : dos::kAccessRead;
    const dos::Result<dos::Handle> from = dos.open(source, access);
    if (!from.ok()) {
        lib.capture_dos_error(from.error);
        return -1;
    }
    const std::uint16_t attributes = dos.get_attributes(source).value;  // a failure leaves 0
    // A failed copy leaves an existing destination as it was.
    Destination to(dos, destination, attributes & 0x3F);

    std::int16_t status = 0;
    if (!to.ok()) {
        status = error_code::dos(to.error());
    } else {
        Library::ScopedBlock block(lib, kCopyBlockParagraphs);
        const std::span<std::uint8_t> buffer =
            block ? lib.memory().span(block.address(), kCopyBlockParagraphs * 16) : std::span<std::uint8_t>(lib.scratch());
        status = copy_contents(lib, from.value, to.handle(), buffer);
    }

    // The destination carries the source's date and time, also after a
    // failed copy to a new file, which keeps what was copied.
    const dos::Result<dos::FileTime> when = dos.get_file_time(from.value);
    (void)dos.close(from.value);
    if (to.ok()) {
        if (when.ok()) (void)dos.set_file_time(to.handle(), when.value);
        const std::uint8_t finished = to.finish(status == 0);
        if (finished != dos::kOk && status == 0) status = error_code::dos(finished);
    }
    lib.set_error_code(status);
    return status == 0 ? 0 : -1;
}

std::int16_t QZMATCHINGFILES(Library& lib, FarPtr pattern_arg, std::int16_t attributes) {
    Library::DtaGuard dta(lib);
    const std::string_view pattern = path_of(lib.text_of(pattern_arg));
    if (pattern.empty()) return fail(lib, kErrEmptyName);
    std::int16_t count = 0;
    dos::Status searched = lib.dos().find_first(pattern, static_cast<std::uint16_t>(attributes));
    while (searched.ok()) {
        ++count;
        searched = lib.dos().find_next();
    }
    lib.capture_dos_error(searched.error);
    return is_end_of_search(searched.error) ? count : -1;
}

HostString QZPATHSEARCH(Library& lib, FarPtr attributes_arg, HostString list_arg, HostString name_arg) {
    constexpr std::int16_t kNotFound = error_code::dos(dos::kFileNotFound);
    Library::DtaGuard dta(lib);
    // The file name and the list are copied into areas of this call.
    const std::span<const std::uint8_t> name_text = lib.text_of(name_arg);
    const std::span<const std::uint8_t> list_text = lib.text_of(list_arg);
    if (name_text.empty() || list_text.empty()) return fail_empty(lib, kErrEmptyName);
    const std::string name(path_of(name_text));
    const std::string list(path_of(list_text));
    const std::span<const std::uint8_t> list_bytes(reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
    const std::uint16_t mask = lib.memory().read_u16(attributes_arg);

    // Texts longer than DOS's own areas are accepted; a path DOS cannot
    // take fails as DOS fails it.
    std::size_t at = 0;
    for (;;) {
        lib.clear_error_code();
        std::string candidate = next_list_element(list_bytes, at);
        if (candidate.empty()) return fail_empty(lib, kNotFound);
        if (candidate.back() != '\\') candidate.push_back('\\');
        const std::size_t directory_length = candidate.size();
        candidate += name;
        const dos::Status found = lib.dos().find_first(candidate, mask);
        if (found.ok()) {
            lib.memory().write_u16(attributes_arg, found_attribute(lib));
            candidate.replace(directory_length, std::string::npos, found_name(lib));
            return lib.string_result(candidate);
        }
        if (!is_end_of_search(found.error)) {
            lib.capture_dos_error(found.error);
            return lib.empty_result();
        }
    }
}

}  // namespace qz::impl
