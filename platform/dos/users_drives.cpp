#include "platform/dos/users_drives.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_names.h"
#include "platform/dos/drive_roots.h"

namespace qz::dos {

namespace {

constexpr int kDriveC = 'C' - 'A';
constexpr int kOwnDriveWhenCIsTheUsers = 'W' - 'A';
constexpr std::size_t kMaxWindowsDirectory = 64;  // a DOS directory path
const std::vector<std::string> kOwnSubdirectories = {"WINDOWS", "WINDOWS/SYSTEM"};

bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string letter_name(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

const char* setting(const std::string& name) { return std::getenv(name.c_str()); }

// The drive letter a setting names ("W" or "W:"); -1 when it names none.
int drive_of_setting(std::string_view value) {
    if (value.size() == 2 && value[1] == ':') value.remove_suffix(1);
    if (value.size() != 1) return -1;
    const char letter = upper_ascii(value[0]);
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// The Windows directory a setting names: a full DOS directory path.
std::optional<std::string> windows_directory_of_setting(std::string value) {
    if (value.size() < 3 || drive_of_setting(value.substr(0, 2)) < 0 || value[2] != '\\') return std::nullopt;
    while (value.size() > 3 && value.back() == '\\') value.pop_back();
    if (value.size() > kMaxWindowsDirectory) return std::nullopt;
    value[0] = upper_ascii(value[0]);
    return value;
}

// The user's own drives: QZUTIL_DRIVE_<L>; whether C: was among them.
bool map_users_drives(UsersDrives& drives) {
    constexpr std::string_view kReadOnly = ":ro";
    bool c_is_the_users = false;
    for (int drive = 0; drive < 26; ++drive) {
        const std::string name = "QZUTIL_DRIVE_" + std::string(1, static_cast<char>('A' + drive));
        const char* value = setting(name);
        if (value == nullptr) continue;
        if (drive == kDriveC) c_is_the_users = true;
        DriveConfig config;
        config.native_root = value;
        if (config.native_root.size() > kReadOnly.size() && config.native_root.ends_with(kReadOnly)) {
            config.native_root.resize(config.native_root.size() - kReadOnly.size());
            config.read_only = true;
        }
        if (!config.native_root.empty()) {
            if (const auto pseudo = pseudo_file_system_at(config.native_root); !pseudo.empty()) {
                drives.problems.push_back("drive " + letter_name(drive) + " is not mapped: " + config.native_root +
                                          " (" + name + ") is on the pseudo file system " + std::string(pseudo) +
                                          ", not a folder of files");
                continue;
            }
            struct stat info;
            if (stat(config.native_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                drives.problems.push_back("drive " + letter_name(drive) + " fails until its folder exists: " +
                                          config.native_root + " (" + name + ") is not a folder");
        }
        drives.map.map(drive, std::move(config));
    }
    return c_is_the_users;
}

// The library's own folder's letter: C: unless the user has C:, or what
// QZUTIL_OWN_DRIVE names.
int own_drive_letter(bool c_is_the_users, std::vector<std::string>& problems) {
    const int fallback = c_is_the_users ? kOwnDriveWhenCIsTheUsers : kDriveC;
    const char* value = setting("QZUTIL_OWN_DRIVE");
    if (value == nullptr) return fallback;
    if (*value == '\0') return -1;
    const int drive = drive_of_setting(value);
    if (drive >= 0) return drive;
    problems.push_back(std::string("QZUTIL_OWN_DRIVE=") + value +
                       " is not a drive letter: the library's own folder is " + letter_name(fallback));
    return fallback;
}

// The places in the own folder mapped at `letter`.
WindowsPlaces places_on(int letter) {
    const std::string root = letter_name(letter) + "\\";
    return {root + "WINDOWS", root + "WINDOWS\\SYSTEM", root + "VBAPP\\PROGRAM.EXE", true};
}

void map_own_folder(UsersDrives& drives, bool c_is_the_users) {
    const int letter = own_drive_letter(c_is_the_users, drives.problems);
    if (letter < 0) return;
    const bool is_c = letter == kDriveC;
    const std::string drive_text = "drive " + letter_name(letter);
    const std::string advice = is_c ? "; set QZUTIL_DRIVE_C to a folder for drive C:"
                                    : "; set XDG_DATA_HOME or HOME to a folder of your own";
    if (drives.map.is_mapped(letter)) {
        drives.problems.push_back(drive_text + " is mapped by QZUTIL_DRIVE_" + letter_name(letter).substr(0, 1) +
                                  ", so the library's own folder has no drive: set QZUTIL_OWN_DRIVE to a free "
                                  "letter, or empty for none");
        return;
    }
    const OwnFolderPlace place =
        own_folder_place(setting("XDG_DATA_HOME"), setting("HOME"), [] { return password_database_home(); });
    std::string problem = place.problem;
    // What is there already is looked at now, so that the user hears of it
    // at once; what is missing is made, and looked at again, on first use.
    if (problem.empty()) problem = open_own_folder(place.native_root, false).problem;
    if (!problem.empty()) {
        drives.problems.push_back(drive_text + (is_c ? "" : " (the library's own folder)") + " is not mapped: " +
                                  problem + advice);
        return;
    }
    DriveConfig config;
    config.native_root = place.native_root;
    config.own_folder = true;
    config.subdirectories = kOwnSubdirectories;
    drives.map.map(letter, std::move(config));
    drives.own_drive = letter;
    drives.windows = places_on(letter);
}

void place_windows_directory(UsersDrives& drives) {
    const char* value = setting("QZUTIL_WINDOWS_DIR");
    if (value == nullptr || *value == '\0') return;
    const auto directory = windows_directory_of_setting(value);
    if (!directory) {
        drives.problems.push_back(std::string("QZUTIL_WINDOWS_DIR=") + value +
                                  " is not a DOS directory such as C:\\WINDOWS (at most 64 characters): ignored");
        return;
    }
    drives.windows.windows_directory = *directory;
    drives.windows.system_directory = *directory + (directory->back() == '\\' ? "" : "\\") + "SYSTEM";
    const int drive = (*directory)[0] - 'A';
    if (!drives.map.is_mapped(drive))
        drives.problems.push_back("QZUTIL_WINDOWS_DIR=" + *directory + " is on drive " + letter_name(drive) +
                                  ", which is not mapped");
}

void select_start_drive(UsersDrives& drives) {
    for (int step = 0; step < 26; ++step) {
        const int drive = (kDriveC + step) % 26;
        if (drive != drives.own_drive && drives.map.select_drive(drive)) return;
    }
    drives.map.select_drive(drives.own_drive);
}

}  // namespace

std::optional<std::string> password_database_home() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || !is_absolute(found->pw_dir)) return std::nullopt;
        return std::string(found->pw_dir);
    }
}

OwnFolderPlace own_folder_place(const char* xdg_data_home, const char* home,
                                const std::function<std::optional<std::string>()>& password_home) {
    // A relative XDG_DATA_HOME or HOME is not used: it would mean a folder
    // below wherever the program happens to run.
    if (is_absolute(xdg_data_home)) return {without_trailing_slashes(xdg_data_home) + "/qzutil/drive_c", {}};
    std::optional<std::string> folder;
    if (is_absolute(home)) folder = home;
    else folder = password_home();
    if (!folder)
        return {{}, "there is no home folder (HOME is not set and the password database has none for user id " +
                        std::to_string(geteuid()) + ")"};
    const std::string base = without_trailing_slashes(*folder);
    return {(base == "/" ? "" : base) + "/.qzutil/drive_c", {}};
}

void map_users_drive(DriveMap& map, WindowsPlaces& windows, int drive, DriveConfig config) {
    const DriveConfig* replaced = map.config(drive);
    if (replaced == nullptr || !replaced->own_folder) {
        map.map(drive, std::move(config));
        return;
    }
    DriveConfig own = *replaced;
    map.map(drive, std::move(config));
    const bool moves = drive != kOwnDriveWhenCIsTheUsers && !map.is_mapped(kOwnDriveWhenCIsTheUsers);
    if (moves) map.map(kOwnDriveWhenCIsTheUsers, std::move(own));
    // What was in the own folder goes with it, or back to its default.
    const WindowsPlaces moved = moves ? places_on(kOwnDriveWhenCIsTheUsers) : WindowsPlaces{};
    const std::string on_drive = letter_name(drive);
    if (windows.windows_directory.starts_with(on_drive)) windows.windows_directory = moved.windows_directory;
    if (windows.system_directory.starts_with(on_drive)) windows.system_directory = moved.system_directory;
    if (windows.program_file.starts_with(on_drive)) {
        windows.program_file = moved.program_file;
        windows.make_program_file = moved.make_program_file;
    }
}

UsersDrives users_drives_from_environment() {
    UsersDrives drives;
    const bool c_is_the_users = map_users_drives(drives);
    map_own_folder(drives, c_is_the_users);
    place_windows_directory(drives);
    for (int drive = 0; drive < 26; ++drive)
        if (const char* label = setting("QZUTIL_LABEL_" + std::string(1, static_cast<char>('A' + drive))))
            drives.map.set_label(drive, label);
    select_start_drive(drives);
    return drives;
}

}  // namespace qz::dos
