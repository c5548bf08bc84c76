// Directory searches (find first, find next): the listing each search keeps
// and the find records written at the disk transfer area. Names come from
// the drive's name cache; each entry is looked at once, through the
// directory's descriptor, as it is reported.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

    DirectorySearches(DriveMap& drives, DeviceTest is_device) : drives_(drives), is_device_(is_device) {}

    // 4Eh and 4Fh, writing the 43-byte find record into `record`.
    Status find_first(std::string_view pattern, std::uint16_t attributes, std::span<std::uint8_t> record);
    Status find_next(std::span<std::uint8_t> record);

    // Number of searches whose listing is kept.
    std::size_t kept() const { return searches_.size(); }

private:
    // One entry a search may report.
    struct Candidate {
        enum Kind : std::uint8_t { kEntry, kDot, kDotDot, kLabel, kDevice } kind = kEntry;
        std::string host_name;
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
        std::string host_dir;
        std::string parent_host_dir;  // what ".." stands for; kept so that the drive map may change meanwhile
        DirectoryFd dir;
        bool dir_tried = false;
        std::shared_ptr<NameCache> names;
        std::vector<Candidate> candidates;
        std::uint8_t mask = 0;
        std::uint64_t last_use = 0;
    };

    std::uint16_t keep(Search search);
    // kOk when an entry was reported, kNoMoreFiles when none was left.
    std::uint8_t report_next(std::uint16_t id, std::uint32_t index, std::span<std::uint8_t> record);
    // The host status and DOS attributes of a listed entry; false when it is
    // gone or leads out of the drive map.
    bool look_at(Search& search, const Candidate& candidate, struct stat& info, std::uint8_t& attributes);

    DriveMap& drives_;
    DeviceTest is_device_;
    std::map<std::uint16_t, Search> searches_;
    std::uint16_t next_search_ = 0;
    std::uint64_t use_clock_ = 0;
};

}  // namespace qz::dos
