// QZREADDIRECTORYVB: the directory entries that match a pattern, one file
// information record each, into an array of the caller's 32-byte records
// (their last 8 bytes are left alone).
#include <cstdint>
#include <string_view>

#include "frame/export_impl.h"
#include "filesys/file_information.h"
#include "qzutil/record_layouts.h"
#include "platform/dos/dos.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

constexpr std::int16_t kNoPattern = -1;
constexpr std::int16_t kNoRoom = -2;
constexpr std::int16_t kMoreEntriesThanRoom = -3;

constexpr std::uint32_t kDirectoryRecordSize = layout::directory_record::kBytes;
static_assert(layout::directory_record::name.end() == files::kFileInformationSize);


// The end of a listing, as DOS reports it: no match, or no more entries.
bool listing_complete(std::int16_t error_code) {
    return error_code == 0x0100 + dos::kFileNotFound || error_code == 0x0100 + dos::kNoMoreFiles;
}

}  // namespace

std::int16_t QZREADDIRECTORYVB(Library& lib, FarPtr pattern, std::int16_t attributes, FarPtr first_record,
                               std::int16_t capacity) {
    Library::DtaGuard dta(lib);
    // A negative capacity leaves no room either: the count would never
    // reach it and the records would run on over the caller's memory.
    if (capacity <= 0) return fail(lib, kNoRoom);
    const auto pattern_text = lib.text_of(pattern);
    if (pattern_text.empty()) return fail(lib, kNoPattern);

    mem::AddressSpace& memory = lib.memory();
    const std::string_view path(reinterpret_cast<const char*>(pattern_text.data()), pattern_text.size());
    bool found = lib.dos_call(lib.dos().find_first(path, static_cast<std::uint16_t>(attributes)));
    std::int16_t count = 0;
    while (found) {
        if (count == capacity) return fail(lib, kMoreEntriesThanRoom);
        // Records lie inside the first record's segment: one that would run
        // past its end faults rather than wrapping to the segment's start.
        const auto end = static_cast<std::uint32_t>(count) * kDirectoryRecordSize + files::kFileInformationSize;
        const auto records = memory.span(first_record, end);
        const auto found_record = memory.span(lib.library_dta(), dos::kFindRecordSize);
        files::fill_file_information(found_record.first<dos::kFindRecordSize>(),
                                     records.last<files::kFileInformationSize>());
        ++count;
        found = lib.dos_call(lib.dos().find_next());
    }
    // The end of the listing leaves its DOS error in the code (258 or 274).
    return listing_complete(lib.error_code()) ? count : std::int16_t{-1};
}

}  // namespace qz::impl
