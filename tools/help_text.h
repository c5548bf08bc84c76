// The texts of `qzutil help`: the usage, and one section per topic.
#pragma once

#include <string_view>

namespace qz::tool {

extern const char* const kUsage;

// The help on a topic ("" for all of it); null for an unknown topic.
const char* help_text(std::string_view topic);

}  // namespace qz::tool
