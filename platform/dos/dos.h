// The DOS services the library calls (interrupt 21h and the multiplex
// interrupt 2Fh), as one typed interface. Every failing call gives DOS's own
// error number; the library's DOS service call turns it into 0x0100 + n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qzutil/types.h"

namespace qz::dos {

using Handle = std::uint16_t;

// DOS error numbers (the extended error codes of DOS 3 and later).
enum Error : std::uint8_t {
    kOk = 0,
    kInvalidFunction = 1,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInsufficientMemory = 8,
    kInvalidAccessCode = 12,
    kInvalidData = 13,
    kInvalidDrive = 15,
    kRemoveCurrentDirectory = 16,
    kNotSameDevice = 17,
    kNoMoreFiles = 18,
    kWriteProtected = 19,
    kDriveNotReady = 21,
    kSeekError = 25,
    kWriteFault = 29,
    kReadFault = 30,
    kGeneralFailure = 31,
    kSharingViolation = 32,
    kLockViolation = 33,
    kSharingBufferExceeded = 36,
    kDiskFull = 39,  // a transfer stopped because the disk is full
    kFileExists = 80,
    kFailOnInt24 = 83,  // a device error while critical errors are not failed
    kInvalidParameter = 87,
};

// Result of a DOS call: a value, or the DOS error number that failed it.
template <class T>
struct [[nodiscard]] Result {
    T value{};
    std::uint8_t error = kOk;
    bool ok() const { return error == kOk; }
    static Result failure(std::uint8_t e) { return Result{T{}, e}; }
};
struct [[nodiscard]] Status {
    std::uint8_t error = kOk;
    bool ok() const { return error == kOk; }
};

// Open modes of service 3Dh: access in bits 0-2, sharing in bits 4-6.
inline constexpr std::uint8_t kAccessRead = 0x00;
inline constexpr std::uint8_t kAccessWrite = 0x01;
inline constexpr std::uint8_t kAccessReadWrite = 0x02;
inline constexpr std::uint8_t kShareCompatibility = 0x00;
inline constexpr std::uint8_t kShareDenyAll = 0x10;
inline constexpr std::uint8_t kShareDenyWrite = 0x20;
inline constexpr std::uint8_t kShareDenyRead = 0x30;
inline constexpr std::uint8_t kShareDenyNone = 0x40;

// File attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrDevice = 0x40;  // reported by searches for a character device

// Seek methods of service 42h.
inline constexpr std::uint8_t kSeekFromStart = 0;
inline constexpr std::uint8_t kSeekFromCurrent = 1;
inline constexpr std::uint8_t kSeekFromEnd = 2;

// The largest file DOS can hold (32-bit sizes and positions). A larger
// native file is no DOS file: the services that would have to report or
// reach its size refuse it with "access denied", as DOS refuses a file
// past the size it can address.
inline constexpr std::uint64_t kLargestFile = 0xFFFFFFFFu;

// Layout of the 43-byte find record that find-first/find-next write at the
// disk transfer address.
inline constexpr std::uint16_t kFindRecordSize = 43;
inline constexpr std::uint16_t kFindAttribute = 21;
inline constexpr std::uint16_t kFindTime = 22;
inline constexpr std::uint16_t kFindDate = 24;
inline constexpr std::uint16_t kFindSize = 26;
inline constexpr std::uint16_t kFindName = 30;  // 13 bytes, NUL-terminated

struct Version {
    std::uint8_t major = 6;
    std::uint8_t minor = 22;
};

struct FileTime {
    std::uint16_t time = 0;  // DOS packed time
    std::uint16_t date = 0;  // DOS packed date
};

struct FreeSpace {
    std::uint16_t sectors_per_cluster = 0xFFFF;  // 0xFFFF: invalid drive
    std::uint16_t available_clusters = 0;
    std::uint16_t bytes_per_sector = 0;
    std::uint16_t total_clusters = 0;
};

// The native file a path names: two paths name one file (through a link, a
// second drive over the same directory, another spelling) exactly when
// their identities are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file being written in the place of another (create_replacement).
struct Replacement {
    Handle handle = 0;
    bool replaces_existing = false;  // a file of that name was there
};

class DriveMap;

// The answers and the drive map that the program running the machine (a
// test, the tool, a scenario) sets and reads beside the library's calls,
// without a DOS call that a layer in between would see.
class DosSettings {
public:
    virtual DriveMap& drives() = 0;
    virtual void set_version(Version version) = 0;
    virtual void set_sharing_answer(std::uint8_t answer) = 0;  // 1000h
    virtual void set_dpmi_answer(std::uint16_t answer) = 0;    // 1686h
    // Number of directory searches whose listing is kept (at most 64; the
    // least recently used one is dropped beyond that).
    virtual std::size_t searches_kept() const = 0;
    // The disk transfer address as the program last set it.
    virtual FarPtr dta() const = 0;

protected:
    ~DosSettings() = default;
};

// A DOS path and the path on this computer of what it names, for the
// services that show this computer's files to a person (the desktop file
// dialogs). A DOS whose drives are not this computer's files has none.
struct DosPathOf {
    std::string path;
    std::string refusal;  // why there is no DOS path, when `path` is empty
};
class NativePaths {
public:
    // The path here of an existing file or directory named by a DOS path
    // (relative to the current drive and directory); nullopt when the path
    // names nothing or its drive is not mapped.
    virtual std::optional<std::string> native_path_of(std::string_view dos_path) = 0;
    // The DOS path, in short names, of a path here: on the mapped drive
    // whose root holds it most closely. The last component may be a name
    // still to be made, which must then be a valid 8.3 name.
    virtual DosPathOf dos_path_of(const std::string& native_path) = 0;

protected:
    ~NativePaths() = default;
};

// Paths are DOS byte strings (no NUL inside; the caller strips the
// terminator).
class Dos {
public:
    virtual ~Dos() = default;

    virtual Version version() = 0;                                           // 30h
    virtual void set_dta(FarPtr dta) = 0;                                    // 1Ah
    virtual FarPtr get_dta() = 0;                                            // 2Fh
    virtual FreeSpace free_space(std::uint8_t drive) = 0;                    // 36h, 0 = default
    virtual Result<Handle> create(std::string_view path, std::uint16_t attributes) = 0;  // 3Ch
    virtual Result<Handle> open(std::string_view path, std::uint8_t mode) = 0;           // 3Dh
    virtual Status close(Handle handle) = 0;                                              // 3Eh
    virtual Result<std::uint16_t> read(Handle handle, std::span<std::uint8_t> into) = 0;  // 3Fh
    virtual Result<std::uint16_t> write(Handle handle, std::span<const std::uint8_t> from) = 0;  // 40h
    virtual Status remove(std::string_view path) = 0;                                     // 41h
    virtual Result<std::uint32_t> seek(Handle handle, std::int32_t offset, std::uint8_t method) = 0;  // 42h
    virtual Result<std::uint16_t> get_attributes(std::string_view path) = 0;              // 4300h
    virtual Status set_attributes(std::string_view path, std::uint16_t attributes) = 0;   // 4301h
    virtual Result<Handle> duplicate(Handle handle) = 0;                                  // 45h
    virtual Status find_first(std::string_view pattern, std::uint16_t attributes) = 0;    // 4Eh
    virtual Status find_next() = 0;                                                       // 4Fh
    virtual Status rename(std::string_view from, std::string_view to) = 0;                // 56h
    virtual Result<FileTime> get_file_time(Handle handle) = 0;                            // 5700h
    virtual Status set_file_time(Handle handle, FileTime when) = 0;                       // 5701h
    virtual Status lock(Handle handle, std::uint32_t offset, std::uint32_t length) = 0;   // 5C00h
    virtual Status unlock(Handle handle, std::uint32_t offset, std::uint32_t length) = 0; // 5C01h
    virtual Status commit(Handle handle) = 0;                                             // 68h

    // Drive and directory services beyond those the library calls. A layer
    // without them answers "invalid function".
    virtual Result<std::uint8_t> select_disk(std::uint8_t drive) {  // 0Eh, 0 = A:; gives the drive count
        (void)drive;
        return Result<std::uint8_t>::failure(kInvalidFunction);
    }
    virtual std::uint8_t current_disk() { return 0; }  // 19h, 0 = A:
    virtual Status make_directory(std::string_view path) {  // 39h
        (void)path;
        return {kInvalidFunction};
    }
    virtual Status remove_directory(std::string_view path) {  // 3Ah
        (void)path;
        return {kInvalidFunction};
    }
    virtual Status change_directory(std::string_view path) {  // 3Bh
        (void)path;
        return {kInvalidFunction};
    }
    // 47h: the drive's current directory without drive and leading
    // backslash; drive 0 = default, 1 = A:.
    virtual Result<std::string> current_directory(std::uint8_t drive) {
        (void)drive;
        return Result<std::string>::failure(kInvalidFunction);
    }

    // 60h: the canonical name of a path: drive, every directory from the
    // root and the name, in the short upper-case names that searches
    // report, whether or not the last component exists.
    virtual Result<std::string> truename(std::string_view path) {
        (void)path;
        return Result<std::string>::failure(kInvalidFunction);
    }

    // Services beyond DOS's own that keep the caller's files whole. A layer
    // without them answers "invalid function" (or, for the replacement,
    // does what a plain create and close do).

    // The identity of the file a path names, following links as an open
    // does; "file not found" when there is none (devices have none).
    virtual Result<FileIdentity> file_identity(std::string_view path) {
        (void)path;
        return Result<FileIdentity>::failure(kInvalidFunction);
    }

    // 3Ch whose file takes the name only when finished: the handle writes a
    // new file beside `path`; finish_replacement puts it in the place of the
    // old one in one step and closes the handle, and closing the handle
    // instead drops it, leaving the old file as it was. The checks are those
    // of create (a read-only or open file is refused). `attributes`: those
    // the file gets, as create; none: the old file's attributes and host
    // mode are kept (a new file gets none).
    virtual Result<Replacement> create_replacement(std::string_view path, std::optional<std::uint16_t> attributes) {
        const Result<Handle> made = create(path, attributes.value_or(0));
        if (!made.ok()) return Result<Replacement>::failure(made.error);
        return {Replacement{made.value, false}, kOk};
    }
    virtual Status finish_replacement(Handle handle) { return close(handle); }

    // 41h whatever the file's read-only, hidden and system attributes (a
    // forced delete), with every other check of 41h. No attribute or mode
    // of the file changes on the way, so another name of it (a hard link)
    // keeps its protection. A layer without it clears the attributes
    // (4301h) when the plain delete is refused, deletes, and puts them
    // back when the delete fails all the same.
    virtual Status remove_protected(std::string_view path) {
        const Status plain = remove(path);
        if (plain.error != kAccessDenied) return plain;
        const Result<std::uint16_t> attributes = get_attributes(path);
        if (!attributes.ok()) return plain;
        if (const Status cleared = set_attributes(path, 0); !cleared.ok()) return cleared;
        const Status removed = remove(path);
        if (!removed.ok())
            (void)set_attributes(path, attributes.value & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive));
        return removed;
    }

    // Moves up to `length` bytes from `from`'s position to `to`'s, both
    // positions advancing, without passing through the caller's memory;
    // stops at the end of the source. Gives the bytes moved; a full disk
    // is kDiskFull (what moved before it stays moved); "invalid function"
    // where the two cannot be copied this way (the caller reads and writes).
    virtual Result<std::uint32_t> copy_range(Handle from, Handle to, std::uint32_t length) {
        (void)from;
        (void)to;
        (void)length;
        return Result<std::uint32_t>::failure(kInvalidFunction);
    }

    // Services for the program running the machine rather than for the
    // library; null where this DOS has none. A layer put over a DOS passes
    // them on (ForwardingDos).
    virtual DosSettings* settings() { return nullptr; }
    virtual NativePaths* native_paths() { return nullptr; }

    // Multiplex interrupt 2Fh.
    virtual std::uint8_t sharing_installed() = 0;  // 1000h: 0xFF when installed
    virtual std::uint16_t dpmi_present() = 0;      // 1686h: 0 when DPMI is available
};

}  // namespace qz::dos
