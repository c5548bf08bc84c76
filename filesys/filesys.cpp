// The family's shared pieces: the trailing-backslash rule, the file
// information record filled from the library DTA.
#include "filesys/filesys.h"

#include <algorithm>
#include <cstring>

#include "platform/memory/address_space.h"
#include "qzutil/little_endian.h"
#include "platform/dos/dos.h"

namespace qz::filesys {

std::string_view without_trailing_backslash(Library& lib, FarPtr at, std::span<const std::uint8_t> text) {
    if (text.empty() || text.back() != '\\') return path_of(text);
    const auto last = static_cast<std::uint16_t>(text.size() - 1);
    lib.memory().write_u8(at.plus(last), 0);
    return path_of(text.first(last));
}

bool same_file(dos::Dos& dos, std::string_view a, std::string_view b) {
    const dos::Result<dos::FileIdentity> first = dos.file_identity(a);
    const dos::Result<dos::FileIdentity> second = dos.file_identity(b);
    if (first.ok() && second.ok()) return first.value == second.value;
    // A layer that cannot tell identities: the canonical names decide.
    if (first.error != dos::kInvalidFunction && second.error != dos::kInvalidFunction) return false;
    const dos::Result<std::string> first_name = dos.truename(a);
    const dos::Result<std::string> second_name = dos.truename(b);
    return first_name.ok() && second_name.ok() && first_name.value == second_name.value;
}

Destination::Destination(dos::Dos& dos, std::string_view path, std::uint16_t attributes)
    : dos_(dos), made_(dos.create_replacement(path, attributes)), open_(made_.ok()) {}

std::uint8_t Destination::finish(bool written_whole) {
    if (!open_) return dos::kOk;
    if (!written_whole && replaces_existing()) {
        drop();
        return dos::kOk;
    }
    open_ = false;
    return dos_.finish_replacement(handle()).error;
}

void Destination::drop() {
    if (!open_) return;
    open_ = false;
    (void)dos_.close(handle());  // an unfinished replacement is dropped with its handle
}

std::uint8_t found_attribute(Library& lib) {
    return lib.memory().read_u8(lib.library_dta().plus(dos::kFindAttribute));
}

std::string_view found_name(Library& lib) {
    constexpr std::uint16_t kNameRoom = 13;
    const std::span<const std::uint8_t> name = lib.memory().span(lib.library_dta().plus(dos::kFindName), kNameRoom);
    const auto end = std::find(name.begin(), name.begin() + files::kInfoNameLength, std::uint8_t{0});
    return path_of(name.first(static_cast<std::size_t>(end - name.begin())));
}

void fill_file_information(Library& lib, std::span<std::uint8_t, files::kFileInformationSize> record) {
    const auto dta = lib.memory().span(lib.library_dta(), dos::kFindRecordSize);
    files::fill_file_information(dta.first<dos::kFindRecordSize>(), record);
}

void State::at_exit(Library&) { lz_module = 0; }

}  // namespace qz::filesys
