// The DOS core, as the files that hold its services see it (posix_dos.cpp):
// the handle table, share modes and region locks, the disk transfer area
// and the searches, the error forms and the device names, over the drives
// of its map, which it knows only through the Drive seam (drive.h; the
// drives mapped to this computer's directories are posix_drive.h's).
// Nothing outside these files includes it: the rest of the program makes
// the layer with make_posix_dos (posix_dos.h).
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
#include "platform/dos/memory_drive.h"
#include "platform/dos/posix_drive.h"
#include "platform/dos/posix_files.h"
#include "platform/memory/address_space.h"
#include "qzutil/little_endian.h"

namespace qz::dos {

inline bool names_device(std::string_view name) { return device_named(name) != Device::kNone; }

// Whether the file open on `fd` has grown past what DOS can hold.
inline bool grown_too_large(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && too_large(info);
}

class DosCore final : public Dos, public DosSettings, public NativePaths {
public:
    DosCore(mem::AddressSpace& space, FailsCriticalErrors fails_critical_errors, const DosConfig& config)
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
    // A DOS path's drive says which path of this computer's it names, if
    // any; a path of this computer's is on a drive mapped to its folders.
    std::optional<std::string> native_path_of(std::string_view dos_path) override {
        DriveContext c = context();
        return drive_of(dos_path)->native_path_of(c, dos_path);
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
    Status remove(std::string_view path) override {
        DriveContext c = context();
        return drive_of(path)->remove(c, path, true);
    }
    // The forced delete: the read-only attribute does not refuse it.
    Status remove_protected(std::string_view path) override {
        DriveContext c = context();
        return drive_of(path)->remove(c, path, false);
    }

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
    DriveContext context() { return DriveContext(drives_, files_, fails_critical_errors_); }
    std::uint8_t device_error(std::uint8_t error) { return context().device_error(error); }
    std::uint8_t native_error(int native_errno, NativeOperation operation = NativeOperation::kOther) {
        return context().native_error(native_errno, operation);
    }

    // The drive a DOS path is on (its letter, or the current drive): a
    // drive kept in memory, or one of this computer's directories, which
    // one PosixDrive serves.
    std::shared_ptr<Drive> drive_of(std::string_view path) {
        const bool lettered = path.size() >= 2 && path[1] == ':';
        return drive_numbered(lettered ? upper_ascii(path[0]) - 'A' : drives_.current_drive());
    }
    std::shared_ptr<Drive> drive_numbered(int drive) {
        if (std::shared_ptr<MemoryDrive> memory = drives_.memory(drive)) return memory;
        return posix_drive_;
    }

    // Puts what a drive opened in the handle table: a device the name
    // stands for, or a file.
    Result<Handle> install_opened(std::shared_ptr<Drive> drive, Result<OpenedFile> opened);
    Result<Handle> install_device(Device device, std::uint8_t access);

    mem::AddressSpace& space_;
    FailsCriticalErrors fails_critical_errors_;
    DosConfig config_;
    DriveMap drives_;
    FarPtr dta_;
    OpenFiles files_;
    DirectorySearches searches_;
    std::shared_ptr<PosixDrive> posix_drive_ = std::make_shared<PosixDrive>();
};

}  // namespace qz::dos
