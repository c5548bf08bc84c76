// The profiles of the Wine module. The 16-bit kernel keeps its own copy of
// every profile it has read and writes it back when it likes, so the
// library reads and writes profiles only through it: a change the program
// makes through its own profile calls and one of the library's then see
// each other and never overwrite each other.
#include "platform/win16/win16_profile.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/memory/address_space.h"
#include "platform/win16/win16_calls.h"

namespace qz::win16 {

namespace {

// The buffer size of a 16-bit profile call is a word.
constexpr std::size_t kLargestBuffer = 0xFFFF;

// A 16-bit block for one argument of one call.
class Memory16 {
public:
    Memory16(mem::AddressSpace& space, std::size_t size)
        : space_(space), selector_(space.map_block(static_cast<std::uint32_t>(std::max<std::size_t>(size, 1)))) {
        if (selector_ == 0) throw std::runtime_error("no 16-bit memory for a profile call");
    }
    ~Memory16() { space_.unmap_block(selector_); }
    Memory16(const Memory16&) = delete;
    Memory16& operator=(const Memory16&) = delete;

    FarPtr at() const { return FarPtr(selector_, 0); }
    std::span<std::uint8_t> bytes(std::size_t size) { return space_.span(at(), static_cast<std::uint32_t>(size)); }

private:
    mem::AddressSpace& space_;
    std::uint16_t selector_;
};

// A NUL-terminated copy of a text; a null text is a null far address.
class Text16 {
public:
    Text16(mem::AddressSpace& space, std::optional<std::string_view> text) {
        if (!text) return;
        if (text->size() >= kLargestBuffer) throw std::length_error("a text too long for a 16-bit profile call");
        memory_.emplace(space, text->size() + 1);
        const auto to = memory_->bytes(text->size() + 1);
        std::copy(text->begin(), text->end(), to.begin());
        to[text->size()] = 0;
    }
    FarPtr at() const { return memory_ ? memory_->at() : FarPtr{}; }

private:
    std::optional<Memory16> memory_;
};

using W = Arg16;

class Win16Profiles final : public kernel::ForeignProfiles {
public:
    explicit Win16Profiles(mem::AddressSpace& space) : space_(space) {}

    std::uint16_t read(std::optional<std::string_view> section, std::optional<std::string_view> key,
                       std::optional<std::string_view> default_text, std::span<std::uint8_t> buffer,
                       const std::string& path) override {
        const Text16 section16(space_, section), key16(space_, key), default16(space_, default_text),
            file16(space_, path);
        // The caller's buffer as far as a 16-bit call reaches; the bytes the
        // call leaves alone stay as the caller had them.
        const std::span<std::uint8_t> reached = buffer.first(std::min(buffer.size(), kLargestBuffer));
        Memory16 answer(space_, reached.size());
        std::ranges::copy(reached, answer.bytes(reached.size()).begin());
        const auto length = static_cast<std::uint16_t>(
            call16("KERNEL", "GETPRIVATEPROFILESTRING",
                   {W::address(section16.at()), W::address(key16.at()), W::address(default16.at()),
                    W::address(answer.at()), W::word(static_cast<std::uint16_t>(reached.size())),
                    W::address(file16.at())}));
        std::ranges::copy(answer.bytes(reached.size()), reached.begin());
        return length;
    }

    bool write(const kernel::ProfileChange& change, const std::string& path) override {
        const Text16 section16(space_, change.section), key16(space_, change.key), value16(space_, change.value),
            file16(space_, path);
        const auto made = static_cast<std::uint16_t>(
            call16("KERNEL", "WRITEPRIVATEPROFILESTRING",
                   {W::address(section16.at()), W::address(key16.at()), W::address(value16.at()),
                    W::address(file16.at())}));
        return made != 0;
    }

private:
    mem::AddressSpace& space_;
};

}  // namespace

std::unique_ptr<kernel::ForeignProfiles> make_win16_profiles(mem::AddressSpace& space) {
    return std::make_unique<Win16Profiles>(space);
}

}  // namespace qz::win16
