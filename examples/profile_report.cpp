// A program's settings report: every key of one section of an INI file,
// with its value, read through the library's profile exports as a Visual
// Basic program would (a String array for the keys, ByVal Strings for the
// names). Usage: example_profile_report FILE SECTION, FILE a DOS path such
// as Z:\tmp\APP.INI (Z: is the host's root).
#include <cstdio>
#include <string>
#include <string_view>

#include "frame/library.h"
#include "platform/machine.h"
#include "host/reference_host.h"
#include "qzutil/exports.h"

namespace {

// A ByVal String: the text NUL-terminated in the caller's data segment.
qz::FarPtr by_value(qz::host::ReferenceHost& host, qz::mem::AddressSpace& memory, std::string_view text) {
    const qz::FarPtr at = host.alloc_data(static_cast<std::uint16_t>(text.size() + 1));
    memory.write(at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SECTION\n", argv[0]);
        return 2;
    }
    qz::Machine machine;
    qz::host::ReferenceHost host(machine.memory());
    qz::Library lib(machine, host);
    auto& memory = machine.memory();

    constexpr std::int16_t kMostKeys = 64;
    const qz::FarPtr file = by_value(host, memory, argv[1]);
    const qz::FarPtr section = by_value(host, memory, argv[2]);
    const qz::FarPtr keys = host.new_string_array(std::vector<std::string>(kMostKeys));
    const std::int16_t count = qz::QZGETALLPRIVATEPROFILEKEYS(lib, file, section, keys, kMostKeys);
    std::printf("[%s] in %s: %d key(s)\n", argv[2], argv[1], count);
    for (const std::string& key : host.string_array(keys, static_cast<std::size_t>(count))) {
        const qz::HostString value = qz::QZGETPRIVATEPROFILESTRING(lib, file, section, by_value(host, memory, key),
                                                                  by_value(host, memory, ""));
        std::printf("  %s = %s\n", key.c_str(), host.text(value).c_str());
        host.release(value);
    }
    return 0;
}
