// The profile services: GetPrivateProfileString and GetProfileString over
// real INI files, read through the machine's DOS on every call (the file on
// disk is the only copy, so a change by another program is seen at once).
// A machine whose profiles have a service of their own (ForeignProfiles)
// gets every read and write handed to it instead.
//
// The rules are those of Windows 3.1:
// - "[name]" opens a section; section and key names compare without regard
//   to case (the letters A-Z); the first section of a name is the one read,
//   and within it the first line of a key.
// - "key = value": blanks (spaces and tabs) around the key and the value are
//   dropped; a value enclosed in a matching pair of single or double quotes
//   loses them (so quotes keep blanks that would otherwise be trimmed).
// - Lines beginning with ';' are comments; lines without '=' are no entries;
//   a Ctrl-Z ends the text, as in any DOS text file.
// - A missing file, section or key gives the default text (null: empty),
//   with its trailing blanks dropped; for the key list it gives an empty list.
// - A value longer than the buffer is cut to size - 1 bytes plus a NUL and
//   the count is size - 1; a key list that does not fit is cut to size - 2
//   bytes followed by two NULs and the count is size - 2.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "qzutil/ascii.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"

namespace qz::kernel {

namespace {

constexpr std::size_t kWritePiece = 65520;
// The largest answer a foreign profile is asked for: a 16-bit call's.
constexpr std::size_t kForeignAnswer = 0xFFFF;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

constexpr auto same_name = ascii::same_ignoring_case;

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The whole file through DOS; nullopt when it cannot be opened or is no
// disk file. Only the size found at the open is read, so a device (CON,
// which reads the keyboard) never keeps the call waiting. `complete` says
// whether every byte was read: a file that exists but could not be read
// (or read to its end) must not be written over from what was read.
std::optional<std::string> read_profile_file(dos::Dos& dos, const std::string& path, bool* complete = nullptr) {
    if (complete) *complete = false;
    const auto opened = dos.open(path, dos::kAccessRead);
    if (!opened.ok()) {
        if (complete) *complete = opened.error == dos::kFileNotFound;
        return std::nullopt;
    }
    const auto size = dos.seek(opened.value, 0, dos::kSeekFromEnd);
    if (!size.ok() || !dos.seek(opened.value, 0, dos::kSeekFromStart).ok()) {
        (void)dos.close(opened.value);  // read only
        return std::nullopt;
    }
    std::string text;
    std::array<std::uint8_t, 4096> chunk{};
    while (text.size() < size.value) {
        const std::size_t want = std::min<std::size_t>(chunk.size(), size.value - text.size());
        const auto got = dos.read(opened.value, std::span(chunk).first(want));
        if (!got.ok() || got.value == 0) break;
        text.append(reinterpret_cast<const char*>(chunk.data()), got.value);
    }
    (void)dos.close(opened.value);  // read only: nothing is lost by a failed close
    if (complete) *complete = text.size() == size.value;
    if (const std::size_t end = text.find('\x1a'); end != std::string::npos) text.resize(end);
    return text;
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

// The entries of the first section named `section`, in file order; empty
// when there is no such section.
std::vector<Entry> section_entries(std::string_view text, std::string_view section) {
    std::vector<Entry> entries;
    bool inside = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (!line.empty() && line.front() == '[') {
            if (inside) break;  // the next section ends this one
            std::string_view name = line.substr(1);
            name = trim(name.substr(0, name.find(']')));
            inside = same_name(name, section);
            continue;
        }
        if (!inside || line.empty() || line.front() == ';') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        if (key.empty()) continue;
        entries.push_back({key, unquote(trim(line.substr(equals + 1)))});
    }
    return entries;
}

// One text, cut to the buffer with its NUL; gives the bytes copied.
std::uint16_t copy_text(std::span<std::uint8_t> buffer, std::string_view text) {
    if (buffer.empty()) return 0;
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), n, buffer.begin());
    buffer[n] = 0;
    return static_cast<std::uint16_t>(n);
}

// The key list: each key and a NUL, then one more NUL.
std::uint16_t copy_key_list(std::span<std::uint8_t> buffer, const std::vector<Entry>& entries) {
    std::string list;
    for (const Entry& e : entries) {
        list.append(e.key);
        list.push_back('\0');
    }
    if (list.size() + 1 <= buffer.size()) {
        std::copy(list.begin(), list.end(), buffer.begin());
        buffer[list.size()] = 0;
        return static_cast<std::uint16_t>(list.size());
    }
    if (buffer.size() < 2) {
        if (!buffer.empty()) buffer[0] = 0;
        return 0;
    }
    const std::size_t n = buffer.size() - 2;
    std::copy_n(list.begin(), n, buffer.begin());
    buffer[n] = 0;
    buffer[n + 1] = 0;
    return static_cast<std::uint16_t>(n);
}

std::string_view without_trailing_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string Kernel::profile_path(std::string_view file_name) const {
    if (file_name.find_first_of("\\/:") != std::string_view::npos) return std::string(file_name);
    std::string path = windows_directory_;
    if (path.empty() || path.back() != '\\') path.push_back('\\');
    path.append(file_name);
    return path;
}

std::uint16_t Kernel::get_private_profile_string_untraced(dos::Dos& dos, std::optional<std::string_view> section,
                                                 std::optional<std::string_view> key,
                                                 std::optional<std::string_view> default_text,
                                                 std::span<std::uint8_t> buffer, std::string_view file_name) {
    const std::string path = profile_path(file_name);
    // A foreign profile answers for itself, but for a section that changes
    // held back may touch: those are made on its text here, as for a file.
    const bool held = section && holds_changes_of(path);
    if (foreign_profiles_ && !held) return foreign_profiles_->read(section, key, default_text, buffer, path);
    std::vector<Entry> entries;
    // The text stays alive while `entries` point into it.
    const std::optional<std::string> text = with_held_changes(
        path, foreign_profiles_ ? foreign_section_text(*section, path) : read_profile_file(dos, path));
    if (text && section) entries = section_entries(*text, *section);
    if (!key) return copy_key_list(buffer, entries);
    for (const Entry& e : entries)
        if (same_name(e.key, *key)) return copy_text(buffer, e.value);
    return copy_text(buffer, without_trailing_blanks(default_text.value_or(std::string_view{})));
}

std::uint16_t Kernel::get_profile_string(dos::Dos& dos, std::optional<std::string_view> section,
                                         std::optional<std::string_view> key,
                                         std::optional<std::string_view> default_text,
                                         std::span<std::uint8_t> buffer) {
    return get_private_profile_string(dos, section, key, default_text, buffer, "WIN.INI");
}

namespace {

// The section name of a "[name]" line; nullopt for any other line.
std::optional<std::string_view> section_of(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

bool is_key_line(std::string_view line, std::string_view key) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';') return false;
    const std::size_t eq = t.find('=');
    return eq != std::string_view::npos && same_name(trim(t.substr(0, eq)), key);
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

}  // namespace

namespace {

std::string text_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// Makes one change in the lines of a profile: the other sections and keys
// keep their lines and their order. False when there is nothing to write
// (a key to remove from a section that is not there).
bool apply_change(std::vector<std::string>& lines, const ProfileChange& change) {
    const std::string_view section = trim(change.section);
    std::size_t begin = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (const auto name = section_of(lines[i]); name && same_name(*name, section)) {
            begin = i;
            break;
        }
    std::size_t end = begin == lines.size() ? begin : begin + 1;
    while (end < lines.size() && !section_of(lines[end])) ++end;

    if (!change.key) {
        if (begin < lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                                              lines.begin() + static_cast<std::ptrdiff_t>(end));
        return true;
    }
    const std::string_view key = *change.key;
    const std::string entry = std::string(trim(key)) + "=" + change.value.value_or("");
    if (begin == lines.size()) {
        if (!change.value) return false;  // nothing to remove
        if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
        return true;
    }
    std::size_t at = end;
    for (std::size_t i = begin + 1; i < end; ++i)
        if (is_key_line(lines[i], key)) {
            at = i;
            break;
        }
    if (at < end) {
        if (change.value) lines[at] = entry;
        else lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (change.value) {
        // After the section's last entry, before the blank lines that part
        // it from the next.
        std::size_t insert = end;
        while (insert > begin + 1 && trim(lines[insert - 1]).empty()) --insert;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
    }
    return true;
}

bool same_profile(std::string_view a, std::string_view b) { return same_name(a, b); }

}  // namespace

// The file is rewritten whole, each line ended by CR LF, as Windows writes
// it, and only once for all the changes.
bool Kernel::rewrite_profile(dos::Dos& dos, const std::string& path, std::span<const ProfileChange> changes) {
    bool complete = false;
    const std::optional<std::string> text = read_profile_file(dos, path, &complete);
    if (!complete) return false;  // a file that exists but could not be read whole stays as it is
    std::vector<std::string> lines = lines_of(text.value_or(std::string{}));
    bool changed = false;
    for (const ProfileChange& change : changes) changed |= apply_change(lines, change);
    if (!changed) return true;

    const std::string out = text_of(lines);
    // The new text is written beside the old file, which it replaces only
    // when whole: a full disk, a failure or the program's death midway
    // leaves the old profile as it was.
    const auto created = dos.create_replacement(path, std::nullopt);
    if (!created.ok()) return false;
    const dos::Handle file = created.value.handle;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
    for (std::size_t done = 0; done < bytes.size();) {
        const auto wrote = dos.write(file, bytes.subspan(done, std::min<std::size_t>(kWritePiece, bytes.size() - done)));
        if (!wrote.ok() || wrote.value == 0) {
            (void)dos.close(file);
            return false;
        }
        done += wrote.value;
    }
    return dos.finish_replacement(file).ok();
}

bool Kernel::write_private_profile_strings_untraced(dos::Dos& dos, std::span<const ProfileChange> changes,
                                                    std::string_view file_name) {
    for (const ProfileChange& change : changes)
        if (trim(change.section).empty()) return false;
    const std::string path = profile_path(file_name);
    if (state_->held_changes) {
        for (const ProfileChange& change : changes) state_->held_changes->push_back({path, change});
        return true;
    }
    if (foreign_profiles_) {
        for (const ProfileChange& change : changes)
            if (!foreign_profiles_->write(change, path)) return false;
        return true;
    }
    return rewrite_profile(dos, path, changes);
}

bool Kernel::write_private_profile_string_untraced(dos::Dos& dos, std::string_view section,
                                                   std::optional<std::string_view> key,
                                                   std::optional<std::string_view> value, std::string_view file_name) {
    const ProfileChange change{std::string(section), key ? std::optional<std::string>(*key) : std::nullopt,
                               value ? std::optional<std::string>(*value) : std::nullopt};
    return write_private_profile_strings_untraced(dos, std::span(&change, 1), file_name);
}

// What the held changes make of a file's text, for the reads made while
// they are held.
std::optional<std::string> Kernel::with_held_changes(const std::string& path, std::optional<std::string> text) const {
    if (!state_->held_changes) return text;
    std::vector<std::string> lines;
    bool any = false;
    for (const HeldChange& held : *state_->held_changes) {
        if (!same_profile(held.path, path)) continue;
        if (!any) lines = lines_of(text.value_or(std::string{}));
        any = true;
        apply_change(lines, held.change);
    }
    if (!any) return text;
    return text_of(lines);
}

bool Kernel::holds_changes_of(const std::string& path) const {
    return state_->held_changes && std::ranges::any_of(*state_->held_changes, [&](const HeldChange& held) {
               return same_profile(held.path, path);
           });
}

// The section's keys and values, each value in quotes so that it reads back
// as the foreign service gave it.
std::string Kernel::foreign_section_text(std::string_view section, const std::string& path) {
    std::vector<std::uint8_t> buffer(kForeignAnswer);
    const auto answer = [&](std::optional<std::string_view> key) {
        const std::size_t length = foreign_profiles_->read(section, key, std::nullopt, buffer, path);
        return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(length, buffer.size())));
    };
    const std::string keys = answer(std::nullopt);
    std::string text = "[" + std::string(section) + "]\r\n";
    for (std::size_t at = 0; at < keys.size();) {
        const std::string key = keys.substr(at, keys.find('\0', at) - at);
        at += key.size() + 1;
        text += key + "=\"" + answer(key) + "\"\r\n";
    }
    return text;
}

Kernel::HeldProfileChanges::HeldProfileChanges(Kernel& kernel) : kernel_(kernel), holds_(!kernel.state_->held_changes) {
    if (holds_) kernel_.state_->held_changes.emplace();
}

Kernel::HeldProfileChanges::~HeldProfileChanges() {
    if (holds_) kernel_.state_->held_changes.reset();
}

bool Kernel::HeldProfileChanges::write(dos::Dos& dos) {
    if (!holds_ || !kernel_.state_->held_changes) return true;
    std::vector<HeldChange> held = std::move(*kernel_.state_->held_changes);
    kernel_.state_->held_changes.reset();
    holds_ = false;
    // Each file once, with its changes in the order they were made.
    bool written = true;
    std::vector<bool> done(held.size(), false);
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (done[i]) continue;
        std::vector<ProfileChange> changes;
        for (std::size_t j = i; j < held.size(); ++j)
            if (!done[j] && same_profile(held[j].path, held[i].path)) {
                changes.push_back(std::move(held[j].change));
                done[j] = true;
            }
        written = kernel_.write_private_profile_strings(dos, changes, held[i].path) && written;
    }
    return written;
}

}  // namespace qz::kernel
