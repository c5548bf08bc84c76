// The trace: lines that show what a program asks of the library and what
// the library asks of the machine. The relay channel logs every export call
// on entry and return; the service channels log the DOS services, global
// allocations, kernel and dialog services underneath, indented under the
// export that made them. A machine has a tracer only when its
// configuration turns a channel on; with none, nothing is formatted.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/trace_config.h"

namespace qz::trace {

class Tracer {
public:
    explicit Tracer(TraceConfig config);

    const TraceConfig& config() const { return config_; }
    bool on(Channel channel) const;

    // An export call begins; gives whether its lines are shown. Every
    // begin_call has its end_call (see CallScope).
    bool begin_call(std::string_view name, std::string_view family);
    void end_call(bool shown);

    // A line of the relay channel, at the depth of the calls open.
    void relay_line(std::string_view text);
    // Whether a service line of `channel` would be shown now: its channel
    // is on and the call it is under (if any) is traced.
    bool shows(Channel channel) const { return on(channel) && (config_.only.empty() || shown_depth_ > 0); }
    // A service line, nested one step under the call that made it.
    void service_line(std::string_view text);
    // A service that calls other services (a kernel service reading a file
    // through DOS): its entry line, the services it calls one step further
    // in, and its return line.
    void begin_service(std::string_view text);
    void end_service(std::string_view text);

    // Elapsed-time source of the relay's return lines.
    using Clock = std::chrono::steady_clock;

private:
    bool selected(std::string_view name, std::string_view family) const;
    void emit(unsigned depth, std::string_view text);

    TraceConfig config_;
    unsigned depth_ = 0;        // calls open
    unsigned shown_depth_ = 0;  // of which traced
    unsigned service_depth_ = 0;
};

// Begins a call on construction and ends it on every way out.
class CallScope {
public:
    CallScope(Tracer& tracer, std::string_view name, std::string_view family)
        : tracer_(tracer), shown_(tracer.begin_call(name, family)) {}
    ~CallScope() { tracer_.end_call(shown_); }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    bool shown() const { return shown_; }

private:
    Tracer& tracer_;
    bool shown_;
};

// Text with backslash, quote, CR, LF, tab and bytes outside printable ASCII
// escaped (\\, \", \r, \n, \t, \xHH).
std::string escaped(std::span<const std::uint8_t> text);
// The same as a quoted literal, cut after `limit` bytes with the count of
// bytes left out.
std::string quoted(std::span<const std::uint8_t> text, std::size_t limit);
std::string quoted(std::string_view text, std::size_t limit);
// "-5", or "300 (0x012C)" for a number beyond one digit, in hex of `digits`.
std::string number(std::int64_t value, int hex_digits);
// "0x1A2B" of `digits` hex digits.
std::string hex(std::uint64_t value, int digits);

}  // namespace qz::trace
