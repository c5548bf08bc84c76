// The name services every kind of drive answers from the drive map alone.
#include "platform/dos/drive.h"

#include "platform/dos/dos_names.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/open_files.h"

namespace qz::dos {

std::uint8_t resolve_new_file(DriveContext& c, std::string_view path, Resolution& where, Device& device) {
    where = c.drives.resolve(path);
    if (where.error) return where.error;
    const std::string& name = where.path.name;
    if (name.empty() || has_wildcards(name)) return kPathNotFound;
    if (name == "." || name == "..") return kAccessDenied;
    device = device_named(name);
    if (device != Device::kNone) return 0;
    if (c.files.free_slot() < 0) return kTooManyOpenFiles;
    return 0;
}

std::uint8_t resolve_existing_file(DriveContext& c, std::string_view path, Resolution& where, Device& device,
                                   std::optional<std::string>& native_name) {
    where = c.drives.resolve(path);
    if (where.error) return where.error;
    const ResolvedPath& p = where.path;
    if (p.name.empty()) return kPathNotFound;
    device = device_named(p.name);
    if (device != Device::kNone) return 0;
    if (p.name == "." || p.name == "..") return kAccessDenied;
    native_name = c.drives.find_entry(p.drive, p.native_dir, p.name);
    return native_name ? 0 : kFileNotFound;
}

std::uint8_t resolve_rename(DriveContext& c, std::string_view from, std::string_view to, Resolution& source,
                            Resolution& target, std::optional<std::string>& source_name) {
    source = c.drives.resolve(from);
    if (source.error) return source.error;
    target = c.drives.resolve(to);
    if (target.error) return target.error;
    const ResolvedPath& s = source.path;
    const ResolvedPath& t = target.path;
    if (s.drive != t.drive) return kNotSameDevice;
    if (s.name.empty() || has_wildcards(s.name)) return kFileNotFound;
    if (s.name == "." || s.name == "..") return kAccessDenied;
    if (t.name.empty() || has_wildcards(t.name)) return kPathNotFound;
    if (t.name == "." || t.name == "..") return kAccessDenied;
    source_name = c.drives.find_entry(s.drive, s.native_dir, s.name);
    if (!source_name) return kFileNotFound;
    return 0;
}

Result<std::string> Drive::current_directory(DriveContext& c, int drive) {
    using R = Result<std::string>;
    if (!c.drives.ensure_root(drive)) return R::failure(kInvalidDrive);
    std::string text;
    std::vector<std::string> walked;
    for (const auto& dir : c.drives.current_directory(drive)) {
        if (!text.empty()) text.push_back('\\');
        text += c.drives.short_name_of(drive, c.drives.native_path(drive, walked), dir);
        walked.push_back(dir);
    }
    return R{text, kOk};
}

Result<std::string> Drive::truename(DriveContext& c, std::string_view path) {
    using R = Result<std::string>;
    const Resolution where = c.drives.resolve(path);
    if (where.error) return R::failure(where.error);
    const ResolvedPath& p = where.path;
    std::string text{static_cast<char>('A' + p.drive), ':'};
    std::vector<std::string> walked;
    for (const auto& dir : p.dirs) {
        text += '\\' + c.drives.short_name_of(p.drive, c.drives.native_path(p.drive, walked), dir);
        walked.push_back(dir);
    }
    if (p.name.empty()) return R{text + '\\', kOk};
    const std::optional<std::string> native_name = c.drives.find_entry(p.drive, p.native_dir, p.name);
    text += '\\' + (native_name ? c.drives.short_name_of(p.drive, p.native_dir, *native_name) : upper_ascii(p.name));
    return R{text, kOk};
}

}  // namespace qz::dos
