#include "platform/trace.h"

#include <cstdio>

#include "qzutil/ascii.h"

namespace qz::trace {

Tracer::Tracer(TraceConfig config) : config_(std::move(config)) {
    if (!config_.sink)
        config_.sink = [](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fputc('\n', stderr);
        };
}

bool Tracer::on(Channel channel) const {
    switch (channel) {
        case Channel::Relay: return config_.relay;
        case Channel::Dos: return config_.dos;
        case Channel::Global: return config_.global;
        case Channel::Kernel: return config_.kernel;
        case Channel::Dialogs: return config_.dialogs;
    }
    return false;
}

bool Tracer::selected(std::string_view name, std::string_view family) const {
    if (config_.only.empty()) return true;
    for (const std::string& pick : config_.only)
        if (ascii::same_ignoring_case(pick, name) || ascii::same_ignoring_case(pick, family)) return true;
    return false;
}

bool Tracer::begin_call(std::string_view name, std::string_view family) {
    // A call made from inside a traced one (a dialog's event code calling
    // back) is shown too, so that the nesting reads whole.
    const bool shown = shown_depth_ > 0 || selected(name, family);
    ++depth_;
    if (shown) ++shown_depth_;
    return shown;
}

void Tracer::end_call(bool shown) {
    if (depth_ > 0) --depth_;
    if (shown && shown_depth_ > 0) --shown_depth_;
}

// A call made from inside a service (the event code a dialog runs) nests
// under that service's line.
void Tracer::relay_line(std::string_view text) { emit((shown_depth_ > 0 ? shown_depth_ - 1 : 0) + service_depth_, text); }

// Nested under the export line that made it; without the relay channel
// there is no such line to nest under.
void Tracer::service_line(std::string_view text) {
    emit((config_.relay ? shown_depth_ : 0) + service_depth_, text);
}

void Tracer::begin_service(std::string_view text) {
    service_line(text);
    ++service_depth_;
}

void Tracer::end_service(std::string_view text) {
    if (service_depth_ > 0) --service_depth_;
    service_line(text);
}

void Tracer::emit(unsigned depth, std::string_view text) {
    std::string line(2 * depth, ' ');
    line += text;
    config_.sink(line);
}

std::string escaped(std::span<const std::uint8_t> text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
        }
    }
    return out;
}

std::string quoted(std::span<const std::uint8_t> text, std::size_t limit) {
    const std::size_t shown = std::min(text.size(), limit);
    std::string out = "\"" + escaped(text.first(shown)) + '"';
    if (shown < text.size()) out += "...+" + std::to_string(text.size() - shown);
    return out;
}

std::string quoted(std::string_view text, std::size_t limit) {
    return quoted(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                  limit);
}

std::string hex(std::uint64_t value, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return buffer;
}

std::string number(std::int64_t value, int hex_digits) {
    std::string out = std::to_string(value);
    if (value < -9 || value > 9) {
        const std::uint64_t mask = hex_digits >= 16 ? ~0ull : (1ull << (4 * hex_digits)) - 1;
        out += " (" + hex(static_cast<std::uint64_t>(value) & mask, hex_digits) + ")";
    }
    return out;
}

}  // namespace qz::trace
