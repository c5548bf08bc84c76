#include "platform/dos/dos_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/memory_drive.h"
#include "qzutil/little_endian.h"

namespace qz::dos {
namespace {

// DOS keeps its search state in the reserved first 21 bytes of the find
// record; this layer keeps there the drive, the pattern, the attribute mask,
// the index of the next entry and the number of the kept listing.
constexpr std::size_t kFindDrive = 0;
constexpr std::size_t kFindPattern = 1;
constexpr std::size_t kFindMask = 12;
constexpr std::size_t kFindNext = 13;
constexpr std::size_t kFindSearch = 17;
constexpr std::size_t kFindMarker = 19;
constexpr std::uint8_t kMarker0 = 0xD5;
constexpr std::uint8_t kMarker1 = 0x5D;
constexpr std::size_t kEntriesWorthADescriptor = 4;

using le::get16;
using le::get32;
using le::put16;
using le::put32;

// NAME.EXT of an 11-byte name form.
std::string spelled(const NameForm& form) {
    std::string name(form.begin(), form.begin() + 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string ext(form.begin() + 8, form.end());
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    if (!ext.empty()) name += "." + ext;
    return name;
}

}  // namespace

DirectorySearches::DirectoryFd& DirectorySearches::DirectoryFd::operator=(DirectoryFd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

DirectorySearches::DirectoryFd::~DirectoryFd() {
    if (fd >= 0) ::close(fd);
}

DirectorySearches::DirectorySearches(DriveMap& drives, DeviceTest is_device) : drives_(drives), is_device_(is_device) {
    for (std::size_t i = 0; i < kMaxSearches; ++i) {
        slots_[i].older = static_cast<std::uint8_t>(i == 0 ? 0 : i - 1);
        slots_[i].newer = static_cast<std::uint8_t>(i + 1 == kMaxSearches ? i : i + 1);
    }
}

void DirectorySearches::unlink(std::uint8_t slot) {
    Slot& s = slots_[slot];
    if (slot == oldest_) oldest_ = s.newer;
    else slots_[s.older].newer = s.newer;
    if (slot == newest_) newest_ = s.older;
    else slots_[s.newer].older = s.older;
}

void DirectorySearches::link_newest(std::uint8_t slot) {
    slots_[slot].older = newest_;
    slots_[slot].newer = slot;
    slots_[newest_].newer = slot;
    newest_ = slot;
}

void DirectorySearches::link_oldest(std::uint8_t slot) {
    slots_[slot].newer = oldest_;
    slots_[slot].older = slot;
    slots_[oldest_].older = slot;
    oldest_ = slot;
}

std::uint8_t DirectorySearches::start_search() {
    const std::uint8_t slot = oldest_;
    Slot& s = slots_[slot];
    if (s.id != 0) end_search(slot);  // the least recently used search ends
    s.generation = static_cast<std::uint16_t>(s.generation % ((1u << (16 - kSlotBits)) - 1) + 1);
    s.id = static_cast<std::uint16_t>(s.generation << kSlotBits | slot);
    ++kept_;
    if (slot != newest_) {
        unlink(slot);
        link_newest(slot);
    }
    return slot;
}

DirectorySearches::Slot* DirectorySearches::slot_of(std::uint16_t id) {
    Slot& s = slots_[id & (kMaxSearches - 1)];
    return id != 0 && s.id == id ? &s : nullptr;
}

void DirectorySearches::end_search(std::uint8_t slot) {
    Slot& s = slots_[slot];
    s.id = 0;
    --kept_;
    Search& search = s.search;
    search.dir = DirectoryFd();
    search.dir_tried = false;
    search.names.reset();
    search.memory.reset();
    // A slot keeps the room of a small search for the next one, not a large
    // listing's.
    constexpr std::size_t kKeptRoom = 16;
    if (search.candidates.capacity() > kKeptRoom) std::vector<Candidate>().swap(search.candidates);
    else search.candidates.clear();
    search.first_status.reset();
    if (slot != oldest_) {
        unlink(slot);
        link_oldest(slot);
    }
}

Status DirectorySearches::find_first(std::string_view pattern, std::uint16_t attributes,
                                     std::span<std::uint8_t> record) {
    const Resolution where = drives_.resolve(pattern);
    if (where.error) return {where.error};
    const ResolvedPath& p = where.path;
    if (p.name.empty()) return {kNoMoreFiles};
    const std::uint8_t slot = start_search();
    Search& search = slots_[slot].search;
    search.native_dir = p.native_dir;
    search.parent_native_dir.clear();
    if (!p.dirs.empty()) search.parent_native_dir = drives_.native_path(p.drive, {p.dirs.begin(), p.dirs.end() - 1});
    search.names = drives_.names(p.drive);
    search.memory = drives_.memory(p.drive);
    search.mask = static_cast<std::uint8_t>(attributes);
    const bool wildcards = has_wildcards(p.name);
    const NameForm form = name_form(p.name);
    const bool in_root = p.dirs.empty();

    const std::string& label = drives_.config(p.drive)->label;
    if ((search.mask & kAttrVolume) && in_root && !label.empty() && matches(form, label_as_name(label)))
        search.candidates.push_back({Candidate::kLabel, {}, label_as_name(label)});
    if (search.mask != kAttrVolume) {
        if (!in_root && matches(form, ".") && (wildcards || p.name == "."))
            search.candidates.push_back({Candidate::kDot, {}, "."});
        if (!in_root && matches(form, "..") && (wildcards || p.name == ".."))
            search.candidates.push_back({Candidate::kDotDot, {}, ".."});
        if (wildcards) {
            const auto listing = drives_.listing(p.drive, p.native_dir, p.dir_stamp);
            for (const auto& entry : listing->entries())
                if (matches(form, entry.short_name))
                    search.candidates.push_back({Candidate::kEntry, entry.native_name, entry.short_name});
        } else if (is_device_(p.name)) {
            // DOS finds a device named without wildcards in every directory.
            search.candidates.push_back({Candidate::kDevice, {}, spelled(form)});
        } else if (p.name != "." && p.name != "..") {
            if (auto entry = drives_.look_up(p.drive, p.native_dir, p.name, true, p.dir_stamp)) {
                if (entry->status && search.candidates.empty()) search.first_status = status_of(*entry->status);
                search.candidates.push_back(
                    {Candidate::kEntry, std::move(entry->native_name), std::move(entry->short_name)});
            }
        }
    }
    const std::uint16_t id = slots_[slot].id;
    std::copy(form.begin(), form.end(), record.begin() + kFindPattern);
    record[kFindDrive] = static_cast<std::uint8_t>(p.drive + 1);
    record[kFindMask] = static_cast<std::uint8_t>(attributes);
    put16(record, kFindSearch, id);
    record[kFindMarker] = kMarker0;
    record[kFindMarker + 1] = kMarker1;
    const std::uint8_t reported = report_next(slot, 0, record);
    if (reported == kNoMoreFiles) return {wildcards ? kNoMoreFiles : kFileNotFound};
    return {reported};
}

Status DirectorySearches::find_next(std::span<std::uint8_t> record) {
    if (record[kFindMarker] != kMarker0 || record[kFindMarker + 1] != kMarker1) return {kNoMoreFiles};
    const Slot* s = slot_of(get16(record, kFindSearch));
    if (s == nullptr) return {kNoMoreFiles};
    return {report_next(static_cast<std::uint8_t>(s - slots_.data()), get32(record, kFindNext), record)};
}

bool DirectorySearches::look_at(Search& search, const Candidate& candidate, struct stat& info,
                                std::uint8_t& attributes) {
    if (search.memory) return look_in_memory(search, candidate, info, attributes);
    if (candidate.kind != Candidate::kEntry) {
        // "." and ".." are entries of their own, made plain with the
        // directory: marks given to a directory are on its entry in the
        // parent only.
        const std::string& native_path = candidate.kind == Candidate::kDotDot ? search.parent_native_dir : search.native_dir;
        if (stat(native_path.c_str(), &info) != 0) return false;
        attributes = kAttrDirectory;
        return true;
    }
    // A listing of more than a few entries opens the directory once and
    // looks at each entry through it; a lookup of one name uses its path.
    if (search.dir.fd < 0 && !search.dir_tried && search.candidates.size() > kEntriesWorthADescriptor) {
        search.dir = DirectoryFd(::open(search.native_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        search.dir_tried = true;
    }
    const int at = search.dir.fd >= 0 ? search.dir.fd : AT_FDCWD;
    std::string native_path;  // made only when a look needs it
    auto name = [&]() -> const char* {
        if (search.dir.fd >= 0) return candidate.native_name.c_str();
        if (native_path.empty()) native_path = join_host(search.native_dir, candidate.native_name);
        return native_path.c_str();
    };
    if (search.first_status) {
        info = *search.first_status;  // find-first's lookup looked at it just now
        search.first_status.reset();
    } else if (fstatat(at, name(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;  // gone since the search began
    }
    if (S_ISLNK(info.st_mode)) {
        // Not followed out of the map.
        if (drives_.leads_outside(join_host(search.native_dir, candidate.native_name))) return false;
        if (fstatat(at, name(), &info, 0) != 0) return false;
    }
    attributes = attributes_from(info, search.names->stored_attributes(search.native_dir, candidate.native_name, info),
                                 candidate.native_name);
    return true;
}

bool DirectorySearches::look_in_memory(Search& search, const Candidate& candidate, struct stat& info,
                                       std::uint8_t& attributes) {
    const std::string native_path = candidate.kind == Candidate::kDotDot ? search.parent_native_dir
                                  : candidate.kind == Candidate::kDot  ? search.native_dir
                                                                       : join_host(search.native_dir, candidate.native_name);
    search.first_status.reset();
    const auto status = search.memory->status(native_path);
    if (!status) return false;  // gone since the search began
    info = status_of(*status);
    // "." and ".." are entries of their own, plain directories.
    if (candidate.kind != Candidate::kEntry) attributes = kAttrDirectory;
    else if (const auto bits = search.memory->attributes(native_path)) attributes = *bits;
    else return false;
    return true;
}

// Writes the first entry at or after `index` that the attribute mask lets
// through; drops the search when none is left. A file too large for DOS
// fails the call with 5 (its size has no DOS form) and is passed over by
// the next find-next.
std::uint8_t DirectorySearches::report_next(std::uint8_t slot, std::uint32_t index, std::span<std::uint8_t> record) {
    if (slot != newest_) {
        unlink(slot);
        link_newest(slot);
    }
    Search& search = slots_[slot].search;
    const bool label_only = search.mask == kAttrVolume;
    for (; index < search.candidates.size(); ++index) {
        const Candidate& candidate = search.candidates[index];
        std::uint8_t attributes = kAttrVolume;
        struct stat info {};
        if (candidate.kind == Candidate::kLabel) {
            if (search.memory) {
                const auto root = search.memory->status(search.native_dir);
                if (!root) continue;
                info = status_of(*root);
            } else if (stat(search.native_dir.c_str(), &info) != 0) {
                continue;
            }
            info.st_size = 0;
        } else if (candidate.kind == Candidate::kDevice) {
            if (label_only) continue;
            attributes = kAttrDevice;  // dated now, as DOS reports a device
            info.st_mtime = std::time(nullptr);
        } else {
            if (label_only) continue;
            if (!look_at(search, candidate, info, attributes)) continue;
            if (attributes & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~search.mask) continue;
        }
        const std::uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
        if (size > kLargestFile) {
            put32(record, kFindNext, index + 1);
            return kAccessDenied;
        }
        const FileTime when = pack_time(info.st_mtime);
        record[kFindAttribute] = attributes;
        put16(record, kFindTime, when.time);
        put16(record, kFindDate, when.date);
        put32(record, kFindSize, static_cast<std::uint32_t>(size));
        std::fill(record.begin() + kFindName, record.begin() + kFindName + 13, 0);
        std::copy_n(candidate.short_name.begin(), std::min<std::size_t>(candidate.short_name.size(), 12),
                    record.begin() + kFindName);
        put32(record, kFindNext, index + 1);
        return kOk;
    }
    end_search(slot);
    return kNoMoreFiles;
}

}  // namespace qz::dos
