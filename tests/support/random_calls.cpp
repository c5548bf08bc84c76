#include "tests/support/random_calls.h"

#include <algorithm>

#include "platform/memory/address_space.h"

namespace qz::testing {

namespace {
constexpr std::uint32_t kAreaSize = 0x20000;
constexpr std::size_t kStringPool = 24;
}  // namespace

RandomCalls::RandomCalls(Library& lib, host::ReferenceHost& host, std::function<std::uint32_t()> next)
    : lib_(lib), host_(host), next_(std::move(next)) {
    for (const ExportInfo& e : export_table())
        if (e.name != "WEP") exports_.push_back(&e);
    area_ = host_.alloc_huge(kAreaSize);
    result_area_ = host_.alloc_data(8);
    for (std::size_t i = 0; i < kStringPool; ++i) strings_.push_back(host_.new_string(random_bytes(i < 4 ? 3 : 600)));
    refill_area();
}

RandomCalls::~RandomCalls() {
    for (HostString s : strings_) host_.release(s);
    host_.free_huge(area_);
}

std::string RandomCalls::random_bytes(std::size_t max_length) {
    std::string s(below(static_cast<std::uint32_t>(max_length + 1)), '\0');
    // Mostly letters, digits and the punctuation the texts care about, with
    // any byte now and then.
    static constexpr char kAlphabet[] = "aAzZ09 ,;-/:\\.*?\t\r\n\x1A()[]{}\"'";
    for (char& c : s)
        c = below(8) == 0 ? static_cast<char>(below(256)) : kAlphabet[below(sizeof kAlphabet - 1)];
    return s;
}

// The caller's memory the addresses point into: random bytes, NUL-terminated
// texts here and there, and live string handles where String arrays may be.
void RandomCalls::refill_area() {
    auto bytes = lib_.memory().huge_span(area_, kAreaSize);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t r = below(4) == 0 ? next_() : below(16);
        for (std::size_t k = 0; k < 4 && i + k < bytes.size(); ++k) bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    for (int n = 0; n < 64; ++n) {
        const std::uint32_t at = below(kAreaSize / 4) * 4;
        lib_.memory().write_u32(huge_add(area_, at), strings_[below(kStringPool)].value);
    }
}

std::uint32_t RandomCalls::number(bool wide) {
    static constexpr std::int32_t kPlain[] = {0, 1, 2, 3, 4, 5, 7, 8, 10, 13, 19, 20, 63, 100, 255,
                                              256, 511, 0x7FFF, -1, -2, -3, -32768, 0x1FF};
    switch (below(4)) {
        case 0: return static_cast<std::uint32_t>(kPlain[below(sizeof kPlain / sizeof kPlain[0])]);
        case 1: return below(wide ? 70000 : 300);
        default: return wide ? next_() : next_() & 0xFFFF;
    }
}

FarPtr RandomCalls::address() {
    switch (below(8)) {
        case 0: return {};                                                   // null
        case 1: {
            // Anything but the host's own segments (string descriptors and
            // texts), which a program cannot name by accident.
            const FarPtr p = FarPtr::from_raw(next_());
            if (lib_.memory().is_valid_selector(p.selector())) return {0xFFF8, p.offset()};  // never a selector
            return p;
        }
        case 2: return huge_add(area_, kAreaSize - below(16));               // at the end of the memory
        case 3: return {static_cast<std::uint16_t>(area_.selector() + 8), static_cast<std::uint16_t>(0xFFFF - below(200))};
        default: return huge_add(area_, below(kAreaSize - 0x400) & ~1u);   // inside, room to spare
    }
}

HostString RandomCalls::string_handle() {
    switch (below(6)) {
        case 0: return HostString{next_()};  // not a handle
        case 1: return HostString{};
        default: return strings_[below(kStringPool)];
    }
}

std::uint32_t RandomCalls::argument(Kind kind) {
    switch (kind) {
        case Kind::I16: return number(false);
        case Kind::I32: return number(true);
        case Kind::CTL: return next_();
        case Kind::HSTR: return string_handle().value;
        case Kind::AREA: return below(3) == 0 ? next_() & 0xFFFF : result_area_.offset();
        case Kind::BSTR:
        case Kind::REF:
        case Kind::FARV: {
            return address().raw();
        }
        default: return 0;
    }
}

std::string_view RandomCalls::call_one() {
    const ExportInfo& e = *exports_[below(static_cast<std::uint32_t>(exports_.size()))];
    if (below(32) == 0) refill_area();
    // Give the strings new texts now and then, lengths up to the host's limit.
    // A call may have been told to write over the host's string descriptors
    // (a transfer record naming any selector does that); a String so
    // overwritten is the program's own doing and is left as it is.
    if (below(16) == 0) {
        const std::size_t longest = below(8) == 0 ? 20000 : 300;
        const HostString target = strings_[below(kStringPool)];
        try {
            host_.assign(target, [&] {
                const std::string t = random_bytes(longest);
                return std::vector<std::uint8_t>(t.begin(), t.end());
            }());
        } catch (const mem::MemoryFault&) {
        }
    }
    call(e);
    return e.name;
}

void RandomCalls::call(const ExportInfo& e) {
    std::vector<std::uint32_t> args;
    for (Kind k : e.arguments()) args.push_back(argument(k));
    const std::int64_t result = e.invoke(lib_, args);
    if (e.result == Kind::STR) host_.release(HostString{static_cast<std::uint32_t>(result)});
}

}  // namespace qz::testing
