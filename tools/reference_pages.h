// The reference page of every export, generated from docs/reference/.
#pragma once

#include <string_view>
#include <vector>

namespace qz::tool {

// The page of an export (its name in any case); null for no export.
const char* reference_page(std::string_view name);
// Every export with a page, in the export table's order.
std::vector<std::string_view> reference_names();

}  // namespace qz::tool
