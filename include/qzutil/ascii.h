// Case folding as the system does it for names (files, modules, classes,
// procedures, profile sections and keys, fonts): the letters a-z only.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace qz::ascii {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace qz::ascii
