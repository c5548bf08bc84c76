// The library's message table: (code, text) entries packed as the "TEXT"
// resource "ErrorText1", and its lookup.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qz::frame {

struct ErrorTextEntry {
    std::uint16_t code;
    std::string_view text;
};

// All entries in resource order, the closing entry (code 0) last.
const std::vector<ErrorTextEntry>& error_text_entries();

// The resource's bytes: each entry as a little-endian code and its text
// with one terminating 0 byte.
std::vector<std::uint8_t> error_text_resource();

}  // namespace qz::frame
