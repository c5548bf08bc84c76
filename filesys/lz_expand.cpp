// Expanding a file compressed in the SZDD format, through
// the LZ expansion library loaded at run time.
#include <string_view>

#include "filesys/filesys.h"
#include "frame/export_impl.h"
#include "platform/kernel/module.h"
#include "platform/lzexpand/lzexpand.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"

namespace qz::filesys {
namespace {

constexpr std::string_view kLzModule = "LZEXPAND";  // the module of "lzexpand.dll"
constexpr std::int16_t kLzUnavailable = -100;
constexpr std::uint16_t kOpenRead = 0x0000;
constexpr std::uint16_t kOpenCreate = 0x1000;
constexpr std::uint16_t kOpenDelete = 0x0200;

// Loads "lzexpand.dll" unless it is loaded: the library is there when the
// machine has the LZ expansion service, and loading it makes it a module
// of the kernel under its module name (a module already known is taken as
// it is). A failed load leaves nothing loaded, so the next call tries again.
bool load_lz_library(Library& lib) {
    State& s = state(lib);
    if (!lib.has_lzexpand()) {
        s.lz_module = 0;
        return false;
    }
    if (s.lz_module != 0) return true;
    kernel::Kernel& kernel = lib.kernel();
    kernel::Instance module = kernel.find_module(kLzModule);
    if (module == 0) module = kernel.add_module({std::string(kLzModule), kernel.system_directory() + "\\LZEXPAND.DLL", {}});
    s.lz_module = module;
    return true;
}

}  // namespace
}  // namespace qz::filesys

namespace qz::impl {

using namespace qz::filesys;

std::int32_t QZLZEXPAND(Library& lib, FarPtr source_arg, FarPtr destination_arg, std::int16_t style) {
    if (!load_lz_library(lib)) return fail(lib, kLzUnavailable);
    lib.clear_error_code();
    lzexpand::LzExpand& lz = lib.lzexpand();
    const std::string_view source = path_of(lib.text_of(source_arg));
    const std::string_view destination = path_of(lib.text_of(destination_arg));

    // Expanding a file onto itself would empty it when the destination is
    // created: it counts as a file that could not be opened.
    if (same_file(lib.dos(), source, destination)) return fail(lib, kErrCannotOpen);
    // The source is only read: flags that would create (truncate) or delete
    // it are not passed on.
    const auto source_style =
        static_cast<std::uint16_t>((static_cast<std::uint16_t>(style) | kOpenRead) & ~(kOpenCreate | kOpenDelete));
    // Any negative result is an LZ error code, never a handle.
    const std::int16_t from = lz.open_file(source, source_style);
    if (from < 0) return fail(lib, kErrCannotOpen);
    // An existing destination is expanded into beside it, as a copy is, and
    // replaced only by a whole expansion; a new one is the LZ library's own
    // create.
    Destination onto(lib.dos(), destination, 0);
    if (onto.ok() && onto.replaces_existing()) {
        std::int32_t copied = lz.copy(from, static_cast<std::int16_t>(onto.handle()));
        if (onto.finish(copied >= 0) != dos::kOk && copied >= 0) copied = lzexpand::LZERROR_WRITE;
        lz.close(from);
        return copied;
    }
    onto.drop();
    const std::int16_t to = lz.open_file(destination, kOpenCreate);
    if (to < 0) {
        lz.close(from);
        return fail(lib, kErrCannotOpen);
    }
    const std::int32_t copied = lz.copy(from, to);
    lz.close(to);
    lz.close(from);
    return copied;
}

}  // namespace qz::impl
