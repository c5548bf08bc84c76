// The families' bodies of the exports. A family defines qz::impl::NAME for
// each export it builds; the public qz::NAME wraps it (memory faults become
// the export's failure result), so bodies may let a MemoryFault propagate.
#pragma once

#include "frame/library.h"
#include "qzutil/export_macros.h"

namespace qz::impl {

#define QZ_EXPORT(name, family, entry, result, fail, ...) \
    QZ_T_##result name(Library& lib QZ_PARAMS(__VA_ARGS__));
#include "qzutil/exports.def"
#undef QZ_EXPORT

// The common failure of an Integer export: the library error code set to
// `code`, the result -1.
inline std::int16_t fail(Library& lib, std::int16_t code) {
    lib.set_error_code(code);
    return -1;
}
// The same for a String export: the code set, the empty string.
inline HostString fail_empty(Library& lib, std::int16_t code) {
    lib.set_error_code(code);
    return lib.empty_result();
}

}  // namespace qz::impl
