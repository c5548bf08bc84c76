/*
 * Answers DOS file, directory and search calls with Win32 calls and gives the outcome as DOS error
 * numbers and records. A file opened through Win32 enters the program's DOS handle table in adopt,
 * and later calls turn the DOS handle back with win32 before they use it. Win32 failures go
 * through last_dos_error, which must run before another Win32 call replaces the code. A search is
 * kept under the DTA address current when it began, so that DTA must be current again to go on
 * with it.
 */
#include "platform/win16/win16_dos.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/memory/address_space.h"
#include "platform/win16/win16_calls.h"

namespace qz::win16 {

namespace {

using dos::Handle;
using dos::Result;
using dos::Status;

// The services that join Win32 handles to the program's DOS handle table;
// kernel32 gives the first two by ordinal only, from the 16-bit kernel,
// whose own close frees a DOS handle's slot with its Win32 handle.
using ToDosHandle = HFILE(WINAPI*)(HANDLE);
using FromDosHandle = HANDLE(WINAPI*)(HFILE);
using CloseDosHandle = WORD(WINAPI*)(WORD);

// Looks in the 16-bit kernel by name first, then in kernel32 by ordinal. An ordinal of 0 means
// there is no second place to look. The result is null when neither has the service.
template <class F>
F kernel_service(const char* name, WORD ordinal) {
    auto p = reinterpret_cast<FARPROC>(kernel_export(name));
    // GetProcAddress reads a pointer value that fits in 16 bits as an ordinal, which is why the
    // number is cast to a string pointer.
    if (p == nullptr && ordinal != 0)
        if (HMODULE k = GetModuleHandleA("kernel32.dll"))
            p = GetProcAddress(k, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
    return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

// DOS's number for the last Win32 failure: the low Win32 codes are DOS's.
std::uint8_t last_dos_error() {
    // Read this straight after the failing call, since any other Win32 call may overwrite it.
    const DWORD e = GetLastError();
    switch (e) {
    case ERROR_ALREADY_EXISTS: return dos::kFileExists;
    case ERROR_DISK_FULL: return dos::kDiskFull;
    case ERROR_DIR_NOT_EMPTY: return dos::kAccessDenied;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return dos::kPathNotFound;
    case ERROR_NOT_READY: return dos::kDriveNotReady;
    // Code 2, file not found, passes through unchanged. Zero and codes above the DOS range become
    // access denied, so a failure is never reported as success.
    default: return e > 0 && e <= dos::kInvalidParameter ? static_cast<std::uint8_t>(e) : std::uint8_t{dos::kAccessDenied};
    }
}

// A string_view need not end in a zero byte, which the Win32 calls require; the copy supplies it.
// The temporary lives until the end of the calling expression, so its c_str() must not be stored.
std::string c_path(std::string_view path) { return std::string(path); }

// DOS modes say what others are denied, Win32 flags what they are allowed, so each case is turned
// round: deny write leaves only FILE_SHARE_READ. Compatibility mode and unknown values fall to the
// default and allow both.
DWORD share_of(std::uint8_t mode) {
    switch (mode & 0x70) {
    case dos::kShareDenyAll: return 0;
    case dos::kShareDenyWrite: return FILE_SHARE_READ;
    case dos::kShareDenyRead: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

// Zero marks an access code DOS does not define; open tests for it and fails before it touches the
// file.
DWORD access_of(std::uint8_t mode) {
    switch (mode & 7) {
    case dos::kAccessRead: return GENERIC_READ;
    case dos::kAccessWrite: return GENERIC_WRITE;
    case dos::kAccessReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return 0;
    }
}

// The attributes kept have the same bit values in DOS and Win32, so a mask is enough. Win32's
// further bits, such as compressed, are dropped.
std::uint8_t dos_attributes(DWORD a) {
    return static_cast<std::uint8_t>(a & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem |
                                          dos::kAttrDirectory | dos::kAttrArchive));
}

// DOS stamps are local time, Win32 stamps UTC. A time that cannot be expressed, such as one before
// 1980, gives an empty stamp rather than a failure.
dos::FileTime dos_time_of(const FILETIME& utc) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return {};
    return {time, date};
}

// A DOS name from a Win32 find result: the 8.3 name, upper case.
std::string short_name(const WIN32_FIND_DATAA& found) {
    // Win32 leaves the alternate name empty when the file has no separate short name, so the
    // ordinary name is used then.
    std::string name = found.cAlternateFileName[0] ? found.cAlternateFileName : found.cFileName;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    // Eight characters, a dot and three more make 12; the cut keeps a longer name within the name
    // field of the find record.
    return name.substr(0, 12);
}

// Owns the find handles in searches_, but not the file handles, which belong to the DOS table once
// adopt has entered them. A missing kernel service leaves its pointer null, and the calls that
// need it then fail with a DOS error.
class Win16Dos final : public dos::Dos {
public:
    explicit Win16Dos(mem::AddressSpace& space)
        : space_(space),
          to_dos_(kernel_service<ToDosHandle>("Win32HandleToDosFileHandle", 21)),
          from_dos_(kernel_service<FromDosHandle>("DosFileHandleToWin32Handle", 20)),
          close_dos_(kernel_service<CloseDosHandle>("_lclose16", 0)) {
        if (to_dos_ == nullptr || from_dos_ == nullptr || close_dos_ == nullptr)
            std::fputs("qzutil.dll16: the DOS handle services of the 16-bit kernel are missing; "
                       "every file service fails\n",
                       stderr);
    }
    ~Win16Dos() override {
        // Searches that were not run to their end still hold their find handles here.
        for (auto& [at, s] : searches_) FindClose(s.find);
    }

    dos::Version version() override {
        // The 16-bit kernel's GetVersion gives DOS's in its high word.
        if (!version_) {
            // The default is stored before the call, so a failure or an empty high word is
            // remembered too and the kernel is asked only once.
            version_ = dos::Version{};
            try {
                const std::uint32_t v = call16("KERNEL", "GETVERSION", {});
                // The major number is in the top byte, the minor in the one below: 0x05000A03
                // gives Version{5, 0}.
                if (v >> 16 != 0) version_ = dos::Version{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16)};
            } catch (const std::exception& e) {
                std::fprintf(stderr, "qzutil.dll16: no DOS version from the 16-bit kernel (%s)\n", e.what());
            }
        }
        return *version_;
    }
    void set_dta(FarPtr dta) override { dta_ = dta; }
    FarPtr get_dta() override { return dta_; }

    dos::FreeSpace free_space(std::uint8_t drive) override {
        std::string root;
        // Drive 0 is the current drive, for which Win32 takes a null root; 1 is A, so 3 gives
        // "C:\".
        if (drive != 0) root = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
        DWORD per_cluster = 0, per_sector = 0, free_clusters = 0, clusters = 0;
        if (!GetDiskFreeSpaceA(root.empty() ? nullptr : root.c_str(), &per_cluster, &per_sector, &free_clusters,
                               &clusters))
            return {};
        // Cluster counts are capped at 0xFFFF, because plain truncation would make 0x10000 free
        // clusters look like none.
        return {static_cast<std::uint16_t>(per_cluster), static_cast<std::uint16_t>(std::min<DWORD>(free_clusters, 0xFFFF)),
                static_cast<std::uint16_t>(per_sector), static_cast<std::uint16_t>(std::min<DWORD>(clusters, 0xFFFF))};
    }

    Result<Handle> create(std::string_view path, std::uint16_t attributes) override {
        // Read-only, hidden and system are taken from the caller, and the archive bit is added to
        // every new file. CREATE_ALWAYS empties a file that already exists.
        const DWORD attrs = (attributes & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem)) |
                            FILE_ATTRIBUTE_ARCHIVE;
        return adopt(CreateFileA(c_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, CREATE_ALWAYS, attrs, nullptr));
    }
    Result<Handle> open(std::string_view path, std::uint8_t mode) override {
        const DWORD access = access_of(mode);
        if (access == 0) return Result<Handle>::failure(dos::kInvalidAccessCode);
        return adopt(CreateFileA(c_path(path).c_str(), access, share_of(mode), nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    Status close(Handle handle) override {
        // Handles 0 to 4 are DOS's standard devices, and are refused before the table is
        // consulted.
        if (handle <= 4) return {dos::kInvalidHandle};
        // The kernel's close frees both the table slot and the Win32 handle. Calling CloseHandle
        // here instead would leave the slot pointing at a dead handle.
        if (win32(handle) == INVALID_HANDLE_VALUE || close_dos_ == nullptr) return {dos::kInvalidHandle};
        return {close_dos_(handle) == 0 ? std::uint8_t{dos::kOk} : std::uint8_t{dos::kInvalidHandle}};
    }
    Result<std::uint16_t> read(Handle handle, std::span<std::uint8_t> into) override {
        HANDLE h = win32(handle);
        if (h == INVALID_HANDLE_VALUE) return Result<std::uint16_t>::failure(dos::kInvalidHandle);
        DWORD got = 0;
        if (!ReadFile(h, into.data(), static_cast<DWORD>(into.size()), &got, nullptr))
            return Result<std::uint16_t>::failure(last_dos_error());
        // At the end of the file this is a success with a count of 0. The count has 16 bits, so
        // the span must not exceed 65535 bytes.
        return {static_cast<std::uint16_t>(got), dos::kOk};
    }
    Result<std::uint16_t> write(Handle handle, std::span<const std::uint8_t> from) override {
        HANDLE h = win32(handle);
        if (h == INVALID_HANDLE_VALUE) return Result<std::uint16_t>::failure(dos::kInvalidHandle);
        DWORD put = 0;
        // The end is set at the current file position, so a seek followed by an empty write cuts
        // or extends the file.
        if (from.empty()) {  // a write of nothing sets the file's end here
            if (!SetEndOfFile(h)) return Result<std::uint16_t>::failure(last_dos_error());
            return {0, dos::kOk};
        }
        if (!WriteFile(h, from.data(), static_cast<DWORD>(from.size()), &put, nullptr)) {
            // DOS reports a full disk as a successful write with a short count, so callers compare
            // the count with what they asked for.
            if (GetLastError() == ERROR_DISK_FULL) return {static_cast<std::uint16_t>(put), dos::kOk};
            return Result<std::uint16_t>::failure(last_dos_error());
        }
        return {static_cast<std::uint16_t>(put), dos::kOk};
    }
    Status remove(std::string_view path) override { return status(DeleteFileA(c_path(path).c_str())); }
    Result<std::uint32_t> seek(Handle handle, std::int32_t offset, std::uint8_t method) override {
        HANDLE h = win32(handle);
        if (h == INVALID_HANDLE_VALUE) return Result<std::uint32_t>::failure(dos::kInvalidHandle);
        // DOS's methods for start, current position and end are 0, 1 and 2, the same as Win32's,
        // so a checked value is passed on as it is.
        if (method > dos::kSeekFromEnd) return Result<std::uint32_t>::failure(dos::kInvalidFunction);
        LARGE_INTEGER to, now;
        // The offset is widened with its sign, so -10 from the end stays a move backwards.
        to.QuadPart = offset;
        if (!SetFilePointerEx(h, to, &now, method)) return Result<std::uint32_t>::failure(last_dos_error());
        return {static_cast<std::uint32_t>(now.QuadPart), dos::kOk};
    }
    Result<std::uint16_t> get_attributes(std::string_view path) override {
        const DWORD a = GetFileAttributesA(c_path(path).c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return Result<std::uint16_t>::failure(last_dos_error());
        return {dos_attributes(a), dos::kOk};
    }
    Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        if (attributes & (dos::kAttrVolume | dos::kAttrDirectory)) return {dos::kAccessDenied};
        DWORD a = attributes & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive);
        // Win32 expresses a file without attributes as FILE_ATTRIBUTE_NORMAL, so a zero mask is
        // replaced by it.
        return status(SetFileAttributesA(c_path(path).c_str(), a == 0 ? FILE_ATTRIBUTE_NORMAL : a));
    }
    Result<Handle> duplicate(Handle handle) override {
        HANDLE h = win32(handle), copy = INVALID_HANDLE_VALUE;
        if (h == INVALID_HANDLE_VALUE) return Result<Handle>::failure(dos::kInvalidHandle);
        // Both handles refer to the same open file and share its position, as DOS duplicates do;
        // closing one leaves the other open.
        if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return Result<Handle>::failure(last_dos_error());
        return adopt(copy);
    }

    Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        // A new search at the same DTA replaces the old one, whose find handle would otherwise be
        // lost when its map entry is overwritten.
        end_search(dta_.raw());
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA(c_path(pattern).c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) {
            const std::uint8_t e = last_dos_error();
            // A pattern that matches nothing is reported as no more files, the same answer as a
            // search that has run out; a bad path keeps its own error.
            return {e == dos::kFileNotFound ? std::uint8_t{dos::kNoMoreFiles} : e};
        }
        // The search is stored before report runs, because report ends it through the map when no
        // entry is admitted. The reference is dead after that and must not be used again.
        Search& s = searches_[dta_.raw()];
        s = Search{find, attributes};
        return report(s, &found);
    }
    Status find_next() override {
        const auto it = searches_.find(dta_.raw());
        if (it == searches_.end()) return {dos::kNoMoreFiles};
        return report(it->second, nullptr);
    }
    Status rename(std::string_view from, std::string_view to) override {
        return status(MoveFileA(c_path(from).c_str(), c_path(to).c_str()));
    }
    Result<dos::FileTime> get_file_time(Handle handle) override {
        HANDLE h = win32(handle);
        FILETIME written;
        if (h == INVALID_HANDLE_VALUE) return Result<dos::FileTime>::failure(dos::kInvalidHandle);
        if (!GetFileTime(h, nullptr, nullptr, &written)) return Result<dos::FileTime>::failure(last_dos_error());
        return {dos_time_of(written), dos::kOk};
    }
    Status set_file_time(Handle handle, dos::FileTime when) override {
        HANDLE h = win32(handle);
        if (h == INVALID_HANDLE_VALUE) return {dos::kInvalidHandle};
        FILETIME local, utc;
        // The reverse of dos_time_of: the DOS stamp is read as local time, then turned into UTC. A
        // date or time that does not convert is invalid data, and the file is left alone.
        if (!DosDateTimeToFileTime(when.date, when.time, &local) || !LocalFileTimeToFileTime(&local, &utc))
            return {dos::kInvalidData};
        // The two null pointers leave the creation and last access times as they were.
        return status(SetFileTime(h, nullptr, nullptr, &utc));
    }
    Status lock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        HANDLE h = win32(handle);
        if (h == INVALID_HANDLE_VALUE) return {dos::kInvalidHandle};
        // LockFile takes offset and length as 64-bit values in halves; DOS ranges have 32 bits, so
        // the high halves are 0.
        return status(LockFile(h, offset, 0, length, 0));
    }
    Status unlock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        HANDLE h = win32(handle);
        if (h == INVALID_HANDLE_VALUE) return {dos::kInvalidHandle};
        return status(UnlockFile(h, offset, 0, length, 0));
    }
    Status commit(Handle handle) override {
        HANDLE h = win32(handle);
        if (h == INVALID_HANDLE_VALUE) return {dos::kInvalidHandle};
        return status(FlushFileBuffers(h));
    }

    Status make_directory(std::string_view path) override {
        return status(CreateDirectoryA(c_path(path).c_str(), nullptr));
    }
    Status remove_directory(std::string_view path) override { return status(RemoveDirectoryA(c_path(path).c_str())); }
    Status change_directory(std::string_view path) override {
        return status(SetCurrentDirectoryA(c_path(path).c_str()));
    }
    std::uint8_t current_disk() override {
        char here[MAX_PATH];
        const DWORD n = GetCurrentDirectoryA(sizeof here, here);
        // Without a drive letter, as on a network path, the answer is 2, drive C.
        if (n < 2 || here[1] != ':') return 2;
        // Clearing bit 0x20 makes the letter upper case: 'd' becomes 'D', giving 3. Here A is 0,
        // whereas free_space and current_directory count A as 1.
        const char d = static_cast<char>(here[0] & ~0x20);
        return static_cast<std::uint8_t>(d - 'A');
    }
    Result<std::string> current_directory(std::uint8_t drive) override {
        // "D:." names the current directory of drive D even when another drive is current, and "."
        // does the same for the current drive.
        std::string at = drive == 0 ? std::string(".") : std::string(1, static_cast<char>('A' + drive - 1)) + ":.";
        char full[MAX_PATH];
        const DWORD n = GetFullPathNameA(at.c_str(), sizeof full, full, nullptr);
        if (n == 0 || n >= sizeof full || n < 3) return Result<std::string>::failure(dos::kInvalidDrive);
        char shortened[MAX_PATH];
        const DWORD s = GetShortPathNameA(full, shortened, sizeof shortened);
        // If no short form can be had, the full path is used instead.
        std::string dir = s > 0 && s < sizeof shortened ? shortened : full;
        // DOS wants the directory without drive and leading backslash: "D:\WORK\SUB" gives
        // "WORK\SUB", and the root "D:\" gives an empty string.
        dir = dir.size() > 3 ? dir.substr(3) : std::string();
        for (char& c : dir)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return {dir, dos::kOk};
    }

    Result<std::string> truename(std::string_view path) override {
        char full[MAX_PATH];
        // The path is completed by its text alone, so the file need not exist. For a missing file
        // the short form fails and the full path stands.
        const DWORD n = GetFullPathNameA(c_path(path).c_str(), sizeof full, full, nullptr);
        if (n == 0 || n >= sizeof full) return Result<std::string>::failure(dos::kPathNotFound);
        char shortened[MAX_PATH];
        const DWORD s = GetShortPathNameA(full, shortened, sizeof shortened);
        std::string name = s > 0 && s < sizeof shortened ? shortened : full;
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return {name, dos::kOk};
    }
    Result<dos::FileIdentity> file_identity(std::string_view path) override {
        // Access 0 asks only for the file's information, so sharing limits set by other openers do
        // not stop it. FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
        HANDLE h = CreateFileA(c_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Result<dos::FileIdentity>::failure(last_dos_error());
        BY_HANDLE_FILE_INFORMATION info;
        const BOOL known = GetFileInformationByHandle(h, &info);
        // This handle never enters the DOS table, so it is closed here directly, before the result
        // is tested.
        CloseHandle(h);
        if (!known) return Result<dos::FileIdentity>::failure(dos::kInvalidFunction);
        // Volume serial and file index together identify the file, so two paths to the same file
        // give equal identities.
        return {dos::FileIdentity{info.dwVolumeSerialNumber,
                                  static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow},
                dos::kOk};
    }

    std::uint8_t sharing_installed() override { return 0xFF; }
    std::uint16_t dpmi_present() override { return 0; }

private:
    // The map entry owns the find handle until end_search or the destructor closes it. The
    // attributes are those given to find_first, and they filter every later entry as well.
    struct Search {
        HANDLE find = INVALID_HANDLE_VALUE;
        std::uint16_t attributes = 0;
    };

    static Status status(BOOL done) { return {done ? std::uint8_t{dos::kOk} : last_dos_error()}; }

    // A null from the kernel becomes INVALID_HANDLE_VALUE, so callers have one value to test. The
    // handle still belongs to the DOS table; do not close it.
    HANDLE win32(Handle handle) const {
        if (from_dos_ == nullptr) return INVALID_HANDLE_VALUE;
        HANDLE h = from_dos_(static_cast<HFILE>(handle));
        return h == nullptr ? INVALID_HANDLE_VALUE : h;
    }

    // A new Win32 handle becomes a DOS handle of the program's table.
    Result<Handle> adopt(HANDLE h) {
        if (h == INVALID_HANDLE_VALUE) return Result<Handle>::failure(last_dos_error());
        const HFILE handle = to_dos_ == nullptr ? HFILE_ERROR : to_dos_(h);
        if (handle == HFILE_ERROR) {
            // Ownership passes to the table only on success; when no slot is given, the handle
            // must be closed here or it leaks.
            CloseHandle(h);
            return Result<Handle>::failure(dos::kTooManyOpenFiles);
        }
        return {static_cast<Handle>(handle), dos::kOk};
    }

    void end_search(std::uint32_t at) {
        const auto it = searches_.find(at);
        if (it == searches_.end()) return;
        FindClose(it->second.find);
        searches_.erase(it);
    }

    // Writes the next entry the search's attributes admit into the find
    // record at the DTA; `first` is the entry FindFirstFile gave.
    Status report(Search& s, const WIN32_FIND_DATAA* first) {
        WIN32_FIND_DATAA found;
        if (first != nullptr) found = *first;
        // The first pass uses the entry already fetched, if there is one. Each continue clears
        // have, so the next pass fetches a new entry.
        for (bool have = first != nullptr;; have = false) {
            if (!have && !FindNextFileA(s.find, &found)) {
                end_search(dta_.raw());
                return {dos::kNoMoreFiles};
            }
            const std::uint8_t a = dos_attributes(found.dwFileAttributes);
            const std::uint8_t special = a & (dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory);
            // Hidden, system and directory entries appear only when asked for; read-only and
            // archive never exclude one. With entry bits 0x12 and search bits 0x10, 0x02 is left
            // over and the entry is skipped.
            if ((special & ~s.attributes) != 0) continue;
            const std::string name = short_name(found);
            std::uint8_t record[dos::kFindRecordSize] = {};
            record[dos::kFindAttribute] = a;
            const dos::FileTime t = dos_time_of(found.ftLastWriteTime);
            std::memcpy(record + dos::kFindTime, &t.time, 2);
            std::memcpy(record + dos::kFindDate, &t.date, 2);
            // A file of 4 GB or more does not fit the 32-bit field and is shown with the largest
            // size, not with its low half.
            const DWORD size = found.nFileSizeHigh != 0 ? 0xFFFFFFFFu : found.nFileSizeLow;
            std::memcpy(record + dos::kFindSize, &size, 4);
            // The name is at most 12 characters and the record starts zeroed, so the byte after it
            // ends the string.
            std::memcpy(record + dos::kFindName, name.data(), name.size());
            space_.write(dta_, record);
            return {};
        }
    }

    mem::AddressSpace& space_;
    ToDosHandle to_dos_;
    FromDosHandle from_dos_;
    CloseDosHandle close_dos_;
    // Empty until version is first called.
    std::optional<dos::Version> version_;
    FarPtr dta_;
    std::map<std::uint32_t, Search> searches_;  // by the DTA that holds each
};

}  // namespace

std::unique_ptr<dos::Dos> make_win16_dos(mem::AddressSpace& space) { return std::make_unique<Win16Dos>(space); }

}  // namespace qz::win16
