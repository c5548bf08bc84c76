// DOS file names over native names: 8.3 validity, the short names a directory
// listing reports (with NAME~N.EXT aliases for native names DOS cannot spell),
// and DOS wildcard matching in the 11-character name-and-extension form.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::dos {

// Upper case of the ASCII letters only; other bytes are left alone.
char upper_ascii(char c);
std::string upper_ascii(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A byte DOS accepts inside a name or an extension.
bool is_short_name_char(unsigned char c);

// The DOS spelling of `name` if it is a valid 8.3 name (1 to 8 name
// characters, optionally a dot and 1 to 3 extension characters): upper case.
// A single trailing dot ("FOO.") is accepted and dropped, as DOS does.
std::optional<std::string> short_form(std::string_view name);

// Whether a name is already the short form DOS reports for it (short_form
// gives it back unchanged): 8.3, upper case, no trailing dot, ASCII (a
// name in other letters may be the code page spelling of another one).
bool is_short_spelling(std::string_view name);

// Whether a DOS name contains the wildcards * or ?.
bool has_wildcards(std::string_view name);

// The 11-byte blank-padded name-and-extension form of a DOS name or
// pattern; `*` fills the rest of its part with `?`. "." and ".." keep their
// own forms.
using NameForm = std::array<char, 11>;
NameForm name_form(std::string_view name);

// DOS wildcard match of a short name against a pattern's name form: `?`
// matches any byte, the blank padding included.
bool matches(const NameForm& pattern, std::string_view short_name);

// Turns the 11-byte form back into NAME.EXT (used for volume labels, whose
// eleven characters are reported with a dot after the eighth).
std::string label_as_name(std::string_view label11);

// A native name as DOS spells it. Native names are UTF-8: one that is turns
// into the Western ANSI code page (1252), each character the code page has
// no code for as '_' (`complete` false). A name that is not UTF-8 is taken
// as code page bytes already, as a DOS program made it.
struct CodePageSpelling {
    std::string text;
    bool complete = true;
};
CodePageSpelling code_page_spelling(std::string_view native_name);

// Whether a name is ASCII alone: its DOS spelling is then its host
// spelling, whatever other names are beside it.
bool is_ascii(std::string_view name);

// One entry of a native directory with the short name DOS reports for it.
struct NamedEntry {
    std::string native_name;
    std::string short_name;
};

// Aliases given to a directory's entries before, by native name.
using AliasMemory = std::map<std::string, std::string>;

// Short names of a directory's entries. Entries are taken in byte order of
// their native names; a native name whose code page spelling
// (code_page_spelling) is complete and in upper case a valid 8.3 name keeps
// it unless an earlier entry took it already; an entry that had an alias in
// `remembered` keeps it while no real name claims it, so that a name handed
// out stays the name of the same file when other entries come and go; every
// other entry gets BASE~N.EXT with the smallest free N. With nothing
// remembered, the same directory contents always give the same names.
// `remembered`, when given, is replaced by the aliases given now.
std::vector<NamedEntry> name_directory(std::vector<std::string> native_names, AliasMemory* remembered = nullptr);

}  // namespace qz::dos
