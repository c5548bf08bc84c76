// The tests build library files with the kernel's NE file builder.
#pragma once

#include "platform/kernel/ne_file_builder.h"

namespace qz::testing {
using kernel::NeFileBuilder;
using kernel::NeResource;
}  // namespace qz::testing
