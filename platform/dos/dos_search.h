// Directory searches (find first, find next): the listing each search keeps
// and the find records written at the disk transfer area. Names come from
// the drive's name cache; each entry is looked at once, through the
// directory's descriptor, as it is reported.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/drive_map.h"

namespace qz::dos {

class DirectorySearches {
public:
    static constexpr std::size_t kMaxSearches = 64;

    // Whether a DOS name names one of the character devices DOS finds in
    // every directory.
    using DeviceTest = bool (*)(std::string_view name);

    DirectorySearches(DriveMap& drives, DeviceTest is_device);

    // 4Eh and 4Fh, writing the 43-byte find record into `record`.
    Status find_first(std::string_view pattern, std::uint16_t attributes, std::span<std::uint8_t> record);
    Status find_next(std::span<std::uint8_t> record);

    // Number of searches whose listing is kept.
    std::size_t kept() const { return kept_; }

private:
    // One entry a search may report.
    struct Candidate {
        enum Kind : std::uint8_t { kEntry, kDot, kDotDot, kLabel, kDevice } kind = kEntry;
        std::string native_name;
        std::string short_name;
    };

    // A directory descriptor, closed with the search.
    struct DirectoryFd {
        int fd = -1;
        DirectoryFd() = default;
        explicit DirectoryFd(int value) : fd(value) {}
        DirectoryFd(DirectoryFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
        DirectoryFd& operator=(DirectoryFd&& other) noexcept;
        DirectoryFd(const DirectoryFd&) = delete;
        DirectoryFd& operator=(const DirectoryFd&) = delete;
        ~DirectoryFd();
    };

    struct Search {
        std::string native_dir;
        std::string parent_native_dir;  // what ".." stands for; kept so that the drive map may change meanwhile
        DirectoryFd dir;
        bool dir_tried = false;
        std::shared_ptr<NameCache> names;
        std::vector<Candidate> candidates;
        std::uint8_t mask = 0;
        std::optional<struct stat> first_status;  // the first candidate's status, as find-first's lookup took it
        std::shared_ptr<MemoryDrive> memory;      // the drive's tree when it is kept in memory
    };

    // The kept searches live in a fixed table whose slots form one list from
    // the least to the most recently used, free slots first: starting a
    // search takes the first slot (ending the oldest search if it is in use)
    // and every use moves its slot to the end, each in constant time. A
    // search's number is its slot and the slot's generation, so that a find
    // record of an ended search names none.
    static constexpr unsigned kSlotBits = 6;
    static_assert(kMaxSearches == 1u << kSlotBits);
    struct Slot {
        Search search;
        std::uint16_t id = 0;  // 0: free
        std::uint16_t generation = 0;
        std::uint8_t older = 0;
        std::uint8_t newer = 0;
    };

    // A slot for a new search, its number set, emptied of the search it held.
    std::uint8_t start_search();
    Slot* slot_of(std::uint16_t id);
    void end_search(std::uint8_t slot);
    void unlink(std::uint8_t slot);
    void link_newest(std::uint8_t slot);
    void link_oldest(std::uint8_t slot);

    // kOk when an entry was reported, kNoMoreFiles when none was left.
    std::uint8_t report_next(std::uint8_t slot, std::uint32_t index, std::span<std::uint8_t> record);
    // The native status and DOS attributes of a listed entry; false when it is
    // gone or leads out of the drive map.
    bool look_at(Search& search, const Candidate& candidate, struct stat& info, std::uint8_t& attributes);
    // The same on a drive kept in memory.
    bool look_in_memory(Search& search, const Candidate& candidate, struct stat& info, std::uint8_t& attributes);

    DriveMap& drives_;
    DeviceTest is_device_;
    std::array<Slot, kMaxSearches> slots_;
    std::uint8_t oldest_ = 0;
    std::uint8_t newest_ = kMaxSearches - 1;
    std::size_t kept_ = 0;
};

}  // namespace qz::dos
