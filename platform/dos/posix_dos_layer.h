// The DOS layer over this computer's files, as the files that hold its
// services see it (posix_dos.cpp: the configuration and the services on
// handles; posix_dos_names.cpp: the services on names; posix_dos_entries.cpp:
// opening entries within the drive map, the files kept whole). Nothing
// outside these files includes it: the rest of the program makes the layer
// with make_posix_dos (posix_dos.h).
#pragma once

#include "platform/dos/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/dos/confined_open.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_search.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/native_paths.h"
#include "platform/dos/open_files.h"
#include "platform/dos/posix_files.h"
#include "platform/memory/address_space.h"
#include "qzutil/little_endian.h"

namespace qz::dos {

// The host names from a drive's root to an entry.
inline std::vector<std::string> names_of(const ResolvedPath& p, const std::string& host_name) {
    std::vector<std::string> names = p.dirs;
    names.push_back(host_name);
    return names;
}

inline bool is_regular(const struct stat& info) { return S_ISREG(info.st_mode); }

inline bool names_device(std::string_view name) { return device_named(name) != Device::kNone; }

inline bool too_large(const struct stat& info) { return static_cast<std::uint64_t>(info.st_size) > kLargestFile; }

// Whether the file open on `fd` has grown past what DOS can hold.
inline bool grown_too_large(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && too_large(info);
}

class PosixDosImpl final : public Dos, public DosSettings, public NativePaths {
public:
    PosixDosImpl(mem::AddressSpace& space, FailsCriticalErrors fails_critical_errors, const DosConfig& config)
        : space_(space), fails_critical_errors_(std::move(fails_critical_errors)), config_(config), files_(config.handle_capacity),
          searches_(drives_, names_device) {
        if (config.drives) drives_ = *config.drives;  // none given: no drive at all
        if (config.start_in_host_cwd) {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr) drives_.start_in(cwd);
        }
        files_.set_sharing(config.sharing_answer == 0xFF);
    }

    // ---- configuration ----
    DriveMap& drives() override { return drives_; }
    void set_version(Version version) override { config_.version = version; }
    void set_sharing_answer(std::uint8_t answer) override {
        config_.sharing_answer = answer;
        files_.set_sharing(answer == 0xFF);
    }
    void set_dpmi_answer(std::uint16_t answer) override { config_.dpmi_answer = answer; }
    std::size_t searches_kept() const override { return searches_.kept(); }
    FarPtr dta() const override { return dta_; }
    DosSettings* settings() override { return this; }
    NativePaths* native_paths() override { return this; }
    std::optional<std::string> native_path_of(std::string_view dos_path) override {
        return dos::native_path_of(drives_, dos_path);
    }
    DosPathOf dos_path_of(const std::string& native_path) override { return dos::dos_path_of(drives_, native_path); }

    // ---- 30h, 1Ah, 2Fh, multiplex ----
    Version version() override { return config_.version; }
    void set_dta(FarPtr dta) override { dta_ = dta; }
    FarPtr get_dta() override { return dta_; }
    std::uint8_t sharing_installed() override { return config_.sharing_answer; }
    std::uint16_t dpmi_present() override { return config_.dpmi_answer; }

    // ---- 36h ----
    FreeSpace free_space(std::uint8_t drive_number) override;

    // ---- 3Ch ----
    Result<Handle> create(std::string_view path, std::uint16_t attributes) override;

    // ---- 3Dh ----
    Result<Handle> open(std::string_view path, std::uint8_t mode) override;

    // ---- 3Eh ----
    Status close(Handle handle) override;

    // ---- 3Fh ----
    Result<std::uint16_t> read(Handle handle, std::span<std::uint8_t> into) override;

    // ---- 40h ----
    Result<std::uint16_t> write(Handle handle, std::span<const std::uint8_t> from) override;

    // ---- 41h ----
    // A symbolic link is removed as the entry it is, whatever it leads to:
    // its target is never looked at, let alone changed.
    Status remove(std::string_view path) override { return remove_entry(path, true); }

    // Deleting a name needs no change of the file's mode on this host (the
    // directory's permission decides): a forced delete changes nothing of
    // the file, whose other names keep their attributes.
    Status remove_protected(std::string_view path) override { return remove_entry(path, false); }

    // ---- 42h ----
    Result<std::uint32_t> seek(Handle handle, std::int32_t offset, std::uint8_t method) override;

    // ---- 4300h, 4301h ----
    Result<std::uint16_t> get_attributes(std::string_view path) override;

    Status set_attributes(std::string_view path, std::uint16_t attributes) override;

    // ---- 45h ----
    Result<Handle> duplicate(Handle handle) override;

    // ---- 4Eh, 4Fh ----
    Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        return searches_.find_first(pattern, attributes, space_.span(dta_, kFindRecordSize));
    }

    Status find_next() override { return searches_.find_next(space_.span(dta_, kFindRecordSize)); }

    // ---- 56h ----
    // A symbolic link is renamed as the entry it is.
    Status rename(std::string_view from, std::string_view to) override;

    // ---- 5700h, 5701h ----
    Result<FileTime> get_file_time(Handle handle) override;

    Status set_file_time(Handle handle, FileTime when) override;

    // ---- 5C00h, 5C01h ----
    Status lock(Handle handle, std::uint32_t offset, std::uint32_t length) override;

    Status unlock(Handle handle, std::uint32_t offset, std::uint32_t length) override;

    // ---- 68h ----
    Status commit(Handle handle) override;

    // ---- 0Eh, 19h, 39h, 3Ah, 3Bh, 47h ----
    Result<std::uint8_t> select_disk(std::uint8_t drive) override {
        drives_.select_drive(drive);  // an unmapped drive leaves the current one
        return {26, kOk};
    }

    std::uint8_t current_disk() override { return static_cast<std::uint8_t>(drives_.current_drive()); }

    Status make_directory(std::string_view path) override;

    Status remove_directory(std::string_view path) override;

    Status change_directory(std::string_view path) override;

    Result<std::string> current_directory(std::uint8_t drive_number) override;

    Result<std::string> truename(std::string_view path) override;

    // ---- the services that keep files whole (posix_files.h) ----
    Result<FileIdentity> file_identity(std::string_view path) override;

    Result<Replacement> create_replacement(std::string_view path, std::optional<std::uint16_t> attributes) override;

    Status finish_replacement(Handle handle) override;

    Result<std::uint32_t> copy_range(Handle from, Handle to, std::uint32_t length) override;

private:
    // ---- errors ----
    // A device error is failed with its own number only when the
    // critical-error mode says so; otherwise the prompt DOS would raise
    // cannot be answered here, and the call fails as if "Fail" was chosen.
    std::uint8_t device_error(std::uint8_t error) const {
        if (is_critical_error(error) && !fails_critical_errors_()) return kFailOnInt24;
        return error;
    }
    std::uint8_t host_error(int host_errno, HostOperation operation = HostOperation::kOther) const {
        return device_error(dos_error_from_errno(host_errno, operation));
    }
    // An entry that could not be opened within the drive map: a path that
    // leads outside every drive is refused as access denied.
    std::uint8_t entry_error(int host_errno) const {
        return host_errno == EXDEV ? std::uint8_t{kAccessDenied} : host_error(host_errno);
    }
    // Every change on a write-protected drive fails with 19, a device
    // error like any other.
    // A link may lead onto another drive: the drive an entry was opened on
    // counts as well as the one its path names.
    std::uint8_t write_protected(int drive, int opened_on) const {
        return drives_.is_read_only(drive) || drives_.is_read_only(opened_on) ? device_error(kWriteProtected)
                                                                               : std::uint8_t{kOk};
    }

    // 41h, with the read-only attribute refusing the delete or not.
    Status remove_entry(std::string_view path, bool read_only_refused);

    // ---- host entries, opened within the drive map ----
    // The file a path names, opened for what it is (O_PATH: nothing of a
    // device or FIFO is touched) and looked at: only regular files are
    // files; directories, FIFOs, sockets and devices are refused with 5.
    std::uint8_t open_entry(const ResolvedPath& p, const std::string& host_name, UniqueFd& entry, struct stat& info,
                            int& opened_on);

    // Opens for transfers the very file `entry` stands for (never blocking),
    // through the descriptor itself; where /proc is missing, by its names
    // again, checked to be the same file.
    std::uint8_t reopen(const UniqueFd& entry, const ResolvedPath& p, const std::string& host_name, int flags,
                        const struct stat& info, UniqueFd& fd);

    // The directory a path's last component is in.
    std::uint8_t open_directory(const ResolvedPath& p, UniqueFd& dir, int& opened_on);

    // The directory holding an entry, and the entry's own status (a link
    // as the link).
    std::uint8_t open_parent(const ResolvedPath& p, const std::string& host_name, UniqueFd& dir, struct stat& info,
                             int& opened_on);

    // A path to an entry through its directory's descriptor.
    static std::string in_directory(const UniqueFd& dir, const ResolvedPath& p, const std::string& host_name) {
        return join_host(descriptor_path(dir.get(), p.host_dir), host_name);
    }

    // Whether a regular file is open, in this program or (through its
    // reserved lock bytes) in any other.
    bool held_open(const UniqueFd& dir, const std::string& host_name, const struct stat& info) const;

    // Takes back a file this layer has just made.
    void remove_made(const ResolvedPath& p, const std::string& host_name);

    Result<Handle> install_device(Device device, std::uint8_t access);

    // ---- names ----
    // A directory named by a DOS path, "." and ".." and a trailing separator
    // allowed.
    std::uint8_t resolve_directory(std::string_view path, int& drive, std::vector<std::string>& dirs);


    // The entry a DOS path names ("." and ".." as the directories they
    // stand for; the root has no entry), opened as O_PATH within the drive
    // map, links inside the map followed.
    std::uint8_t find_named_entry(std::string_view path, UniqueFd& entry, std::string& host_name,
                                  std::string& host_path, struct stat& info, int& drive, int& opened_on);

    mem::AddressSpace& space_;
    FailsCriticalErrors fails_critical_errors_;
    DosConfig config_;
    DriveMap drives_;
    FarPtr dta_;
    OpenFiles files_;
    DirectorySearches searches_;
};

}  // namespace qz::dos
