// Calls of any built export with arguments drawn from a source of numbers:
// plausible and hostile values of every argument kind (good and bad far
// addresses, string handles, records of random slots, texts of any bytes).
// The gtest suite drives it with a seeded generator, the fuzz harness with
// the fuzzer's input. Whatever the arguments, a call must return: a crash,
// a sanitizer report or an exception other than the emulated memory fault
// is a finding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exports/export_table.h"
#include "frame/library.h"
#include "host/reference_host.h"

namespace qz::testing {

class RandomCalls {
public:
    // `next` gives the numbers every choice is made from.
    RandomCalls(Library& lib, host::ReferenceHost& host, std::function<std::uint32_t()> next);
    ~RandomCalls();

    // Makes one call of a built export; gives its name.
    std::string_view call_one();
    // Calls `e` with arguments drawn as for call_one.
    void call(const ExportInfo& e);
    // Exports that may be chosen (every built one).
    const std::vector<const ExportInfo*>& exports() const { return exports_; }

private:
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next_() % n; }
    std::string random_bytes(std::size_t max_length);
    std::uint32_t argument(Kind kind);
    std::uint32_t number(bool wide);
    FarPtr address();
    HostString string_handle();
    void refill_area();

    Library& lib_;
    host::ReferenceHost& host_;
    std::function<std::uint32_t()> next_;
    std::vector<const ExportInfo*> exports_;
    FarPtr area_;                    // 128 KB of caller memory over two selectors
    FarPtr result_area_;             // a floating-point result area in the data segment
    std::vector<HostString> strings_;  // String variables, kept for the run
};

}  // namespace qz::testing
