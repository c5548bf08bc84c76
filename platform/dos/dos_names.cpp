#include "platform/dos/dos_names.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "qzutil/ansi_text.h"
#include "qzutil/ascii.h"

namespace qz::dos {

char upper_ascii(char c) { return ascii::upper(c); }

std::string upper_ascii(std::string_view text) { return ascii::upper(text); }

bool equal_ignoring_case(std::string_view a, std::string_view b) { return ascii::same_ignoring_case(a, b); }

bool is_short_name_char(unsigned char c) {
    if (c >= 0x80) return true;  // code page characters
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
        case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
            return true;
        default:
            return false;
    }
}

namespace {

bool all_short_chars(std::string_view part) {
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return is_short_name_char(static_cast<unsigned char>(c)); });
}

}  // namespace

namespace {

// The name (a single trailing dot dropped) when it is a valid 8.3 name.
std::optional<std::string_view> valid_short_name(std::string_view name) {
    if (name.size() > 1 && name.back() == '.' && name[name.size() - 2] != '.') name.remove_suffix(1);
    const auto dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || !all_short_chars(stem)) return std::nullopt;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3 || !all_short_chars(ext)))
        return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string> short_form(std::string_view name) {
    const auto valid = valid_short_name(name);
    if (!valid) return std::nullopt;
    return upper_ascii(*valid);
}

bool is_short_spelling(std::string_view name) {
    const auto valid = valid_short_name(name);
    return valid && valid->size() == name.size() && is_ascii(name) &&
           std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool has_wildcards(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c == '*' || c == '?'; });
}

namespace {

// Fills `out` (of `width` bytes) from `part`: upper case, `*` turns the rest
// into `?`, extra characters are dropped as DOS drops them.
void fill_part(std::string_view part, char* out, std::size_t width) {
    std::size_t i = 0;
    for (char c : part) {
        if (i == width) break;
        if (c == '*') {
            while (i < width) out[i++] = '?';
            break;
        }
        out[i++] = upper_ascii(c);
    }
}

}  // namespace

NameForm name_form(std::string_view name) {
    NameForm form;
    form.fill(' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), form.begin());
        return form;
    }
    const auto dot = name.find('.');
    fill_part(name.substr(0, dot), form.data(), 8);
    if (dot != std::string_view::npos) fill_part(name.substr(dot + 1), form.data() + 8, 3);
    return form;
}

bool matches(const NameForm& pattern, std::string_view short_name) {
    const NameForm name = name_form(short_name);
    for (std::size_t i = 0; i < name.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

std::string label_as_name(std::string_view label11) {
    std::string label(label11.substr(0, 11));
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (label.size() > 8) label.insert(8, 1, '.');
    return label;
}

namespace {

// The character at the start of `text` in UTF-8 and its length in bytes;
// nothing for a byte that begins no well-formed character (an overlong
// form, a surrogate, beyond U+10FFFF, cut short).
std::optional<std::pair<char32_t, std::size_t>> utf8_character(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (byte(i) & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::pair{c, length};
}

// The code page byte of a character; nothing when the code page has none.
// The table is the one that shows the code page's texts as UTF-8, read
// backwards.
std::optional<char> code_page_byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    static const std::map<char32_t, char> kHigh = [] {
        std::map<char32_t, char> high;
        for (int b = 0x80; b < 0xA0; ++b)
            high.emplace(utf8_character(ansi::to_utf8(std::string(1, static_cast<char>(b))))->first, static_cast<char>(b));
        return high;
    }();
    const auto found = kHigh.find(c);
    if (found == kHigh.end()) return std::nullopt;
    return found->second;
}

}  // namespace

CodePageSpelling code_page_spelling(std::string_view native_name) {
    CodePageSpelling spelt;
    spelt.text.reserve(native_name.size());
    for (std::size_t at = 0; at < native_name.size();) {
        const auto character = utf8_character(native_name.substr(at));
        if (!character) return CodePageSpelling{std::string(native_name), true};  // not UTF-8: code page bytes
        const auto code = code_page_byte(character->first);
        spelt.text.push_back(code.value_or('_'));
        spelt.complete = spelt.complete && code.has_value();
        at += character->second;
    }
    return spelt;
}

bool is_ascii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

namespace {

// The characters an alias keeps of a native name part: upper case, blanks and
// dots dropped, characters DOS cannot spell turned into '_'.
std::string alias_chars(std::string_view part, std::size_t limit) {
    std::string out;
    for (char c : part) {
        if (out.size() == limit) break;
        if (c == ' ' || c == '.') continue;
        out.push_back(is_short_name_char(static_cast<unsigned char>(c)) ? upper_ascii(c) : '_');
    }
    return out;
}

struct AliasParts {
    std::string stem;  // up to 6 characters
    std::string ext;   // up to 3 characters, without the dot
};

AliasParts alias_parts(std::string_view native_name) {
    const auto first = native_name.find_first_not_of('.');
    const std::string_view trimmed = first == std::string_view::npos ? std::string_view{} : native_name.substr(first);
    const auto dot = trimmed.rfind('.');
    AliasParts parts;
    parts.stem = alias_chars(trimmed.substr(0, dot), 6);
    if (dot != std::string_view::npos) parts.ext = alias_chars(trimmed.substr(dot + 1), 3);
    if (parts.stem.empty()) parts.stem.push_back('_');
    return parts;
}

std::string alias_for(const AliasParts& parts, unsigned number) {
    const std::string digits = std::to_string(number);
    std::string name(parts.stem, 0, 8 - 1 - digits.size());
    name.push_back('~');
    name.append(digits);
    if (!parts.ext.empty()) {
        name.push_back('.');
        name.append(parts.ext);
    }
    return name;
}

}  // namespace

std::vector<NamedEntry> name_directory(std::vector<std::string> native_names, AliasMemory* remembered) {
    if (!std::is_sorted(native_names.begin(), native_names.end())) std::sort(native_names.begin(), native_names.end());
    std::vector<NamedEntry> entries;
    entries.reserve(native_names.size());  // never moves: `taken` sees the names in place
    std::unordered_set<std::string_view> taken;
    taken.reserve(native_names.size());
    std::vector<std::size_t> needing_alias;
    for (auto& host : native_names) {
        std::optional<std::string> short_name;
        if (is_ascii(host)) {
            short_name = short_form(host);
        } else if (const CodePageSpelling spelt = code_page_spelling(host); spelt.complete) {
            short_name = short_form(spelt.text);
        }
        // "FOO." is not the host's spelling of FOO: it needs an alias too.
        const bool own = short_name && host.back() != '.';
        entries.push_back({std::move(host), own ? std::move(*short_name) : std::string{}});
        if (!own || !taken.insert(entries.back().short_name).second) {
            entries.back().short_name.clear();
            needing_alias.push_back(entries.size() - 1);
        }
    }
    if (remembered != nullptr) {
        for (std::size_t index : needing_alias) {
            NamedEntry& entry = entries[index];
            const auto kept = remembered->find(entry.native_name);
            if (kept != remembered->end() && !taken.count(kept->second)) {
                entry.short_name = kept->second;
                taken.insert(entry.short_name);
            }
        }
    }
    std::map<std::string, unsigned> next_number;  // per stem and extension
    for (std::size_t index : needing_alias) {
        NamedEntry& entry = entries[index];
        if (!entry.short_name.empty()) continue;  // remembered
        const AliasParts parts = alias_parts(code_page_spelling(entry.native_name).text);
        unsigned& number = next_number[parts.stem + "." + parts.ext];
        std::string alias;
        do {
            alias = alias_for(parts, ++number);
        } while (taken.count(alias));
        entry.short_name = std::move(alias);
        taken.insert(entry.short_name);
    }
    if (remembered != nullptr) {
        remembered->clear();
        for (std::size_t index : needing_alias) remembered->emplace(entries[index].native_name, entries[index].short_name);
    }
    return entries;
}

}  // namespace qz::dos
