// Every export of the library, with its exact name and argument kinds, as a
// C++ function of one library instance. Generated from the export table.
#pragma once

#include "qzutil/export_macros.h"

namespace qz {

class Library;

#define QZ_EXPORT(name, family, entry, result, fail, ...) \
    QZ_T_##result name(Library& lib QZ_PARAMS(__VA_ARGS__));
#include "qzutil/exports.def"
#undef QZ_EXPORT

}  // namespace qz
