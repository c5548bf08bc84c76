// What loading a library for its resources needs of a 16-bit Windows
// executable in the NE format: the module name (the first entry of the
// resident name table) and the resources of the resource table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/module.h"

namespace qz::kernel {

struct NeImage {
    std::string module_name;  // empty when the resident name table has none
    ResourceMap resources;
};

// Reads a whole file's bytes; nullopt when they are not an NE executable
// (no MZ header, no NE header, or a header or resource table that runs
// past the end of the file).
std::optional<NeImage> read_ne_image(std::span<const std::uint8_t> file);

}  // namespace qz::kernel
