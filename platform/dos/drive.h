// The seam below the DOS core: what a drive does with the names a program
// gives (open by name, delete, attributes, rename, make and remove
// directories, the current directory and canonical names, files replaced
// whole, identity, free space, and optionally this computer's path of a
// name). A drive's directories are listed through its name cache's
// DirectoryReader (name_cache.h). The core above it (posix_dos_layer.h)
// keeps what is DOS's own: the handle table, share modes and region locks,
// the disk transfer area and the find records, the error forms, the device
// names.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/confined_open.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/posix_files.h"

namespace qz::dos {

class DriveMap;
struct Resolution;
class OpenFiles;

// A file a drive opened for the core to put in its handle table, or the
// device a name stands for (which the core opens itself).
struct OpenedFile {
    Device device = Device::kNone;
    UniqueFd fd;  // the core installs it in its handle table
    struct stat info {};
    std::uint8_t access = kAccessRead;
    std::uint8_t share = 0;
    bool fd_writable = false;
    bool read_only_drive = false;
    std::unique_ptr<PendingFile> pending;  // a replacement not yet in its place
    bool replaces_existing = false;

    static OpenedFile of_device(Device device, std::uint8_t access) {
        OpenedFile opened;
        opened.device = device;
        opened.access = access;
        return opened;
    }
    static OpenedFile of_file(UniqueFd fd, const struct stat& info, std::uint8_t access, std::uint8_t share,
                              bool fd_writable, bool read_only_drive) {
        OpenedFile opened;
        opened.fd = std::move(fd);
        opened.info = info;
        opened.access = access;
        opened.share = share;
        opened.fd_writable = fd_writable;
        opened.read_only_drive = read_only_drive;
        return opened;
    }
};

// What a drive asks of the core on each call: the drive map (letters,
// current directories, the resolution of paths), the table of opens (for
// the sharing checks a name service makes before it changes anything) and
// how errors are reported.
class DriveContext {
public:
    DriveContext(DriveMap& drives, OpenFiles& files, const std::function<bool()>& fails_critical_errors)
        : drives(drives), files(files), fails_critical_errors_(fails_critical_errors) {}

    DriveMap& drives;
    OpenFiles& files;

    // A device error is failed with its own number only when the
    // critical-error mode says so; otherwise the prompt DOS would raise
    // cannot be answered here, and the call fails as if "Fail" was chosen.
    std::uint8_t device_error(std::uint8_t error) const {
        if (is_critical_error(error) && !fails_critical_errors_()) return kFailOnInt24;
        return error;
    }
    std::uint8_t native_error(int native_errno, NativeOperation operation = NativeOperation::kOther) const {
        return device_error(dos_error_from_errno(native_errno, operation));
    }

private:
    const std::function<bool()>& fails_critical_errors_;
};

// The checks of the name a new file takes (a create or a replacement), the
// same on every kind of drive: the path resolved (into `where`), a plain
// file name, a device answered as itself (`device` set, nothing else
// checked), a free handle. Gives the DOS error, 0 when the file may be made.
std::uint8_t resolve_new_file(DriveContext& c, std::string_view path, Resolution& where, Device& device);

// The checks of the name of a file to open, the same on every kind of
// drive: the path resolved (into `where`), a name given, a device answered
// as itself (`device` set, nothing else checked), not "." or "..", the
// entry found (its native name into `native_name`). Gives the DOS error, 0
// when the file may be opened.
std::uint8_t resolve_existing_file(DriveContext& c, std::string_view path, Resolution& where, Device& device,
                                   std::optional<std::string>& native_name);

// The checks of a rename's two names, the same on every kind of drive: both
// resolved (into `source` and `target`), on one drive, plain names, the
// source found (its native name into `source_name`). Gives the DOS error, 0
// when the rename may go on.
std::uint8_t resolve_rename(DriveContext& c, std::string_view from, std::string_view to, Resolution& source,
                            Resolution& target, std::optional<std::string>& source_name);

class Drive {
public:
    virtual ~Drive() = default;

    // ---- 36h ----
    virtual FreeSpace free_space(DriveContext& c, int drive) = 0;
    // ---- 3Ch: a new or emptied file, read-write, compatibility mode ----
    virtual Result<OpenedFile> create(DriveContext& c, std::string_view path, std::uint16_t attributes) = 0;
    // ---- 3Dh ----
    virtual Result<OpenedFile> open(DriveContext& c, std::string_view path, std::uint8_t access,
                                    std::uint8_t share) = 0;
    // ---- 41h, with the read-only attribute refusing the delete or not ----
    virtual Status remove(DriveContext& c, std::string_view path, bool read_only_refused) = 0;
    // ---- 4300h, 4301h ----
    virtual Result<std::uint16_t> get_attributes(DriveContext& c, std::string_view path) = 0;
    virtual Status set_attributes(DriveContext& c, std::string_view path, std::uint16_t attributes) = 0;
    // ---- 56h ----
    virtual Status rename(DriveContext& c, std::string_view from, std::string_view to) = 0;
    // ---- 39h, 3Ah, 3Bh, 47h, 60h ----
    virtual Status make_directory(DriveContext& c, std::string_view path) = 0;
    virtual Status remove_directory(DriveContext& c, std::string_view path) = 0;
    virtual Status change_directory(DriveContext& c, std::string_view path) = 0;
    // Spelt from the drive map's short names, the same for every kind of
    // drive (drive.cpp).
    virtual Result<std::string> current_directory(DriveContext& c, int drive);
    virtual Result<std::string> truename(DriveContext& c, std::string_view path);
    // ---- the files kept whole ----
    virtual Result<FileIdentity> file_identity(DriveContext& c, std::string_view path) = 0;
    // A new file to take a name's place: the pending file and its
    // descriptor (or the device the name stands for).
    virtual Result<OpenedFile> create_replacement(DriveContext& c, std::string_view path,
                                                  std::optional<std::uint16_t> attributes) = 0;
    // Puts a written replacement in its place; the native errno of the step
    // that failed, 0 when it is in place.
    virtual int finish_replacement(DriveContext& c, int fd, PendingFile& pending) = 0;
    // A file written through one of its opens, at its close or commit:
    // its archive bit is set again.
    virtual void mark_written(int fd) = 0;

    // ---- optional: this computer's paths (for the desktop file dialogs) ----
    // The path of this computer's that a DOS path on this drive names;
    // nothing on a drive that has none.
    virtual std::optional<std::string> native_path_of(DriveContext& c, std::string_view dos_path) {
        (void)c;
        (void)dos_path;
        return std::nullopt;
    }
};

}  // namespace qz::dos
