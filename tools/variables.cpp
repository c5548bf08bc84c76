#include "tools/variables.h"

#include <algorithm>

#include "platform/memory/address_space.h"
#include "tools/cursor.h"

namespace qz::tool {

void Variables::define(const std::string& name, const Variable& v) {
    const bool recorded = std::any_of(made_.replaced.begin(), made_.replaced.end(),
                                      [&](const auto& r) { return r.first == name; });
    if (!recorded) {
        const auto it = variables_.find(name);
        made_.replaced.emplace_back(name, it == variables_.end() ? std::nullopt : std::optional<Variable>(it->second));
    }
    variables_[name] = v;
}

HostString Variables::new_string(const std::string& text) {
    const HostString made = host_.new_string(text);
    made_.strings.push_back(made);
    return made;
}

FarPtr Variables::new_block(std::uint32_t bytes) {
    const FarPtr made = host_.alloc_huge(bytes);
    made_.blocks.push_back(made);
    return made;
}

FarPtr Variables::new_string_array(const std::vector<std::string>& texts) {
    const FarPtr first = host_.new_string_array(texts, true);
    made_.blocks.push_back(first);
    for (std::uint32_t i = 0; i < texts.size(); ++i)
        made_.strings.push_back(HostString{lib_.memory().read_u32(huge_add(first, i * 4))});
    return first;
}

void Variables::undo_made() {
    if (!made_.open) return;
    made_.open = false;
    try {
        for (const HostString s : made_.strings) host_.release(s);
        for (const FarPtr b : made_.blocks) host_.free_huge(b);
    } catch (const std::exception&) {
        // What could not be given back stays allocated; the names go anyway.
    }
    for (auto it = made_.replaced.rbegin(); it != made_.replaced.rend(); ++it) {
        if (it->second) variables_[it->first] = *it->second;
        else variables_.erase(it->first);
    }
    anonymous_ = made_.anonymous;
}

FarPtr Variables::lay_out_text(const std::string& text) {
    const FarPtr at = new_block(static_cast<std::uint32_t>(text.size() + 1));
    lib_.memory().write(at, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return at;
}

const Variable& Variables::find(Cursor& c, const std::string& name) const {
    auto it = variables_.find(name);
    if (it == variables_.end()) c.fail("unknown variable " + name);
    return it->second;
}

std::vector<std::string> Variables::names() const {
    std::vector<std::string> names;
    for (const auto& [name, v] : variables_) names.push_back(name);
    return names;
}

const Result& Variables::result(Cursor& c, std::int64_t n) const {
    if (n < 1 || n > static_cast<std::int64_t>(results_.size())) c.fail("no result %" + std::to_string(n));
    return results_[static_cast<std::size_t>(n - 1)];
}

}  // namespace qz::tool
