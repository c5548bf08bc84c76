// A module the kernel knows: its names and its resources.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"

namespace qz::kernel {

// A module's resources by (type, name).
using ResourceMap = std::map<std::pair<ResourceId, ResourceId>, std::vector<std::uint8_t>>;

struct Module {
    std::string name;       // module name, upper case: "QZUTIL"
    std::string file_name;  // DOS path of its file
    ResourceMap resources;  // (type, name)
};

}  // namespace qz::kernel
