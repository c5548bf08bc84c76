#include "platform/dos/native_paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/dos/dos_names.h"

namespace qz::dos {

namespace {

std::optional<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The short name that searches report for a directory's entry.
std::optional<std::string> short_name_in(DriveMap& drives, int drive, const std::string& dir,
                                         std::string_view native_name) {
    if (const auto* entry = drives.listing(drive, dir)->by_native_name(native_name)) return entry->short_name;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> native_path_of(DriveMap& drives, std::string_view dos_path) {
    const Resolution r = drives.resolve(dos_path.empty() ? std::string_view(".") : dos_path);
    if (r.error != 0 || drives.memory(r.path.drive)) return std::nullopt;  // a drive in memory has no such path
    if (r.path.name.empty() || r.path.name == ".") return r.path.native_dir;
    if (r.path.name == "..") {
        auto dirs = r.path.dirs;
        if (!dirs.empty()) dirs.pop_back();
        return drives.native_path(r.path.drive, dirs);
    }
    const auto entry = drives.find_entry(r.path.drive, r.path.native_dir, r.path.name);
    if (!entry) return std::nullopt;
    const std::string path = join_host(r.path.native_dir, *entry);
    if (drives.leads_outside(path)) return std::nullopt;
    return path;
}

DosPathOf dos_path_of(DriveMap& drives, const std::string& native_path) {
    const std::size_t slash = native_path.find_last_of('/');
    if (native_path.empty() || native_path.front() != '/' || slash == std::string::npos || slash + 1 == native_path.size())
        return {{}, "This is not the path of a file."};
    const std::string last = native_path.substr(slash + 1);
    const auto parent = real_path(slash == 0 ? "/" : native_path.substr(0, slash));
    if (!parent) return {{}, "The folder of this file cannot be found."};

    // The drive whose root holds the folder most closely.
    int best = -1;
    std::string best_root;
    for (int d = 0; d < 26; ++d) {
        if (!drives.is_mapped(d) || drives.memory(d) || !drives.ensure_root(d)) continue;
        const auto root = real_path(drives.config(d)->native_root);
        if (!root) continue;
        const bool inside = *parent == *root || *root == "/" ||
                            (parent->size() > root->size() && parent->compare(0, root->size(), *root) == 0 &&
                             (*parent)[root->size()] == '/');
        if (inside && (best < 0 || root->size() > best_root.size())) {
            best = d;
            best_root = *root;
        }
    }
    if (best < 0) return {{}, "This file is on none of the drives of this machine: choose a file on one of them."};

    std::string dos = std::string(1, static_cast<char>('A' + best)) + ":\\";
    std::string dir = best_root;
    std::string_view rest = std::string_view(*parent).substr(best_root == "/" ? 1 : best_root.size());
    while (!rest.empty()) {
        if (rest.front() == '/') rest.remove_prefix(1);
        const std::size_t end = rest.find('/');
        const std::string component(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (component.empty()) continue;
        const auto short_name = short_name_in(drives, best, dir, component);
        if (!short_name) return {{}, "A folder of this file has no DOS name."};
        dos += *short_name + "\\";
        dir = join_host(dir, component);
    }
    struct stat info;
    if (lstat(join_host(dir, last).c_str(), &info) == 0) {
        const auto short_name = short_name_in(drives, best, dir, last);
        if (!short_name) return {{}, "This file has no DOS name."};
        dos += *short_name;
    } else {
        // A file still to be made gets the name as written, which DOS must be able to spell.
        const auto short_name = short_form(last);
        if (!short_name) return {{}, "\"" + last + "\" is not a DOS file name: use up to 8 letters, a dot and up to 3."};
        dos += *short_name;
    }
    if (dos.size() > DriveMap::kMaxPath) return {{}, "The DOS path of this file is too long."};
    return {dos, {}};
}

}  // namespace qz::dos
