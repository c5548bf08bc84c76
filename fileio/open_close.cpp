// Opening and closing files through the file handle table, the two size
// queries and positioning.
#include "fileio/fileio_state.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "platform/dos/dos.h"

namespace qz::fileio {
namespace {

// The access code, with the caller's sharing and inheritance bits on a DOS
// that knows them (3.0 and later).
std::uint8_t access_byte(Library& lib, OpenMode mode, std::int16_t share) {
    const std::uint8_t code = static_cast<std::uint8_t>(mode);
    if (lib.dos().version().major < 3) return code;
    return static_cast<std::uint8_t>(code | (static_cast<std::uint16_t>(share) & 0xF0));
}

// Creates (or empties) the file and closes the handle again.
bool create_empty(Library& lib, std::string_view path, std::int16_t attribute) {
    const std::optional<Handle> created =
        lib.dos_call(lib.dos().create(path, static_cast<std::uint16_t>(attribute)));
    return created && lib.dos_call(lib.dos().close(*created));
}

}  // namespace

std::int16_t open_file(Library& lib, OpenMode mode, std::int16_t attribute, std::int16_t share,
                       std::string_view path) {
    lib.clear_error_code();
    Library::CriticalErrorGuard guard(lib);
    if (path.empty()) return impl::fail(lib, error_code::kInvalidDevice);
    const std::uint8_t access = access_byte(lib, mode, share);
    if (mode == OpenMode::write) {
        // An existing file is emptied only after an open in the caller's
        // sharing mode has shown that it may be had (a file this program
        // holds stays as it was, and the open's own failure is the one
        // reported). In compatibility mode the create's own checks are the
        // open's.
        const bool shares = (access & 0x70) != 0;
        const dos::Result<Handle> trial =
            shares ? lib.dos().open(path, access) : dos::Result<Handle>::failure(dos::kFileNotFound);
        if (!trial.ok() && trial.error != dos::kFileNotFound) {
            lib.capture_dos_error(trial.error);
            return -1;
        }
        if (trial.ok() && !lib.dos_call(lib.dos().close(trial.value))) return -1;
        if (!create_empty(lib, path, attribute)) return -1;
    }

    // A random file that is missing is created once, then opened; a second
    // "missing" after a successful create is reported rather than retried
    // for ever.
    bool created = false;
    std::optional<Handle> handle;
    for (;;) {
        const dos::Result<Handle> opened = lib.dos().open(path, access);
        if (opened.ok()) {
            handle = opened.value;
            break;
        }
        const bool missing = opened.error == dos::kFileNotFound || opened.error == dos::kNoMoreFiles;
        if (mode != OpenMode::random || !missing || created) {
            lib.capture_dos_error(opened.error);
            return -1;
        }
        if (!create_empty(lib, path, attribute)) return -1;
        created = true;
    }

    if (!state(lib).files.set(*handle, 1)) {
        (void)impl::QZCLOSEFILEM(lib, static_cast<std::int16_t>(*handle));
        return impl::fail(lib, kErrFileTable);
    }
    return static_cast<std::int16_t>(*handle);
}

}  // namespace qz::fileio

namespace qz::impl {

using namespace qz::fileio;

std::int16_t QZOPENREAD(Library& lib, std::int16_t share, FarPtr name) {
    return open_file(lib, OpenMode::read, 0, share, path_of(lib.text_of(name)));
}

std::int16_t QZOPENWRITE(Library& lib, std::int16_t attribute, std::int16_t share, FarPtr name) {
    return open_file(lib, OpenMode::write, attribute, share, path_of(lib.text_of(name)));
}

std::int16_t QZOPENRANDOM(Library& lib, std::int16_t attribute, std::int16_t share, FarPtr name) {
    return open_file(lib, OpenMode::random, attribute, share, path_of(lib.text_of(name)));
}

std::int16_t QZCLOSEFILEM(Library& lib, std::int16_t handle_arg) {
    const auto handle = static_cast<Handle>(handle_arg);
    // A failed release leaves its code but does not stop the close.
    (void)release_locks(lib, handle);
    // The line buffer only reads ahead: there is nothing to write out.
    detach_line_buffer(lib, handle);
    if (!lib.dos_call(lib.dos().close(handle))) return -1;
    if (!state(lib).files.remove(handle)) return fail(lib, kErrFileTable);
    return 0;
}

std::int32_t QZOPENFILESIZE(Library& lib, std::int16_t handle_arg) {
    const auto handle = static_cast<Handle>(handle_arg);
    dos::Dos& dos = lib.dos();
    const std::optional<std::uint32_t> here = lib.dos_call(dos.seek(handle, 0, dos::kSeekFromCurrent));
    if (!here) return -1;
    const std::optional<std::uint32_t> size = lib.dos_call(dos.seek(handle, 0, dos::kSeekFromEnd));
    if (!size) return -1;
    if (!lib.dos_call(dos.seek(handle, static_cast<std::int32_t>(*here), dos::kSeekFromStart))) return -1;
    return static_cast<std::int32_t>(*size);
}

std::int32_t QZFILESIZE(Library& lib, FarPtr name) {
    constexpr std::uint16_t kEveryAttribute = 0xFFFF;
    Library::DtaGuard dta(lib);
    const std::string_view pattern = path_of(lib.text_of(name));
    if (pattern.empty()) return fail(lib, kErrEmptyPattern);
    if (!lib.dos_call(lib.dos().find_first(pattern, kEveryAttribute))) return -1;
    return lib.memory().read_i32(lib.library_dta().plus(dos::kFindSize));
}

std::int16_t QZSETFILEPOINTER(Library& lib, std::int32_t position, std::int16_t handle_arg) {
    const auto handle = static_cast<Handle>(handle_arg);
    // The error code is deliberately left as the caller had it.
    if (!lib.dos_call(lib.dos().seek(handle, position, dos::kSeekFromStart))) return -1;
    if (const std::uint16_t buffer = find_line_buffer(lib, handle); buffer != 0)
        reposition_line_buffer(lib, buffer, static_cast<std::uint32_t>(position));
    return 0;
}

}  // namespace qz::impl
