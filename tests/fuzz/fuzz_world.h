// What every harness stands on: one machine, host and library for the whole
// run, and string variables that are given back after each input so the
// host's heap never fills.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/library.h"
#include "host/reference_host.h"
#include "platform/machine.h"
#include "qzutil/exports.h"

namespace qz::fuzz {

// A broken expectation is a finding: stop the run where it happened.
#define QZ_FUZZ_EXPECT(condition) \
    do {                          \
        if (!(condition)) std::abort(); \
    } while (0)

class World {
public:
    static World& get() {
        static World world;
        return world;
    }
    Library& lib() { return lib_; }
    host::ReferenceHost& host() { return host_; }
    mem::AddressSpace& memory() { return machine_.memory(); }

    // A 4-byte variable in the caller's data segment, for by-reference
    // Integer, Long and Single arguments and result areas.
    FarPtr word() const { return word_; }
    // Bytes laid out so that they end exactly at the end of a 64 KB
    // segment (at most 65,535 of them): nothing readable follows.
    FarPtr at_segment_end(std::string_view bytes) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
        const FarPtr at = tail_.with_offset(static_cast<std::uint16_t>(0x10000 - n));
        memory().write(at, {reinterpret_cast<const std::uint8_t*>(bytes.data()), n});
        return n == 0 ? tail_.with_offset(0xFFFF) : at;
    }

    // A String variable, released at the end of the input.
    HostString variable(std::string_view text) {
        const HostString s = host_.new_string(text.substr(0, host::kMaxStringLength));
        held_.push_back(s);
        return s;
    }
    // Reads a String result and gives it back.
    std::string take(HostString result) {
        std::string t = host_.text(result);
        host_.release(result);
        return t;
    }
    // Ends an input: every variable given back, faults forgotten. Every
    // result was taken, so no string may be left alive.
    void reset() {
        for (const HostString s : held_) host_.release(s);
        held_.clear();
        host_.clear_faults();
        if (host_.live_strings() != baseline_strings_) std::abort();
    }

private:
    World() : host_(machine_.memory()), lib_(machine_, host_) {
        word_ = host_.alloc_data(4);
        tail_ = host_.alloc_huge(0x10000);
        baseline_strings_ = host_.live_strings();
    }
    Machine machine_;
    host::ReferenceHost host_;
    Library lib_;
    FarPtr word_;
    FarPtr tail_;
    std::size_t baseline_strings_ = 0;
    std::vector<HostString> held_;
};

// Runs an input's body, then resets the world.
template <class Body>
int run(const std::uint8_t* data, std::size_t size, Body&& body) {
    FuzzedDataProvider input(data, size);
    World& world = World::get();
    body(input, world);
    world.reset();
    return 0;
}

}  // namespace qz::fuzz
