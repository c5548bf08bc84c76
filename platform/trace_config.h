// What the trace shows and where its lines go (platform/trace.h has the
// tracer itself): a machine's configuration carries one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::trace {

// Receives each line, without its line end.
using Sink = std::function<void(std::string_view line)>;

struct TraceConfig {
    bool relay = false;    // export calls
    bool dos = false;      // DOS services
    bool global = false;   // global allocations and releases
    bool kernel = false;   // kernel services
    bool dialogs = false;  // common dialog services
    // Families or export names (case ignored) whose calls are traced; empty:
    // all of them. Service lines then show only under a traced call.
    std::vector<std::string> only;
    // Texts are shown up to this many bytes.
    std::size_t text_limit = 48;
    // Where lines go; null: standard error.
    Sink sink;

    bool any() const { return relay || dos || global || kernel || dialogs; }
};

enum class Channel : std::uint8_t { Relay, Dos, Global, Kernel, Dialogs };

}  // namespace qz::trace
