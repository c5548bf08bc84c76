#include "frame/trace_setting.h"

#include <cstdio>
#include <cstdlib>

#include "exports/export_table.h"
#include "platform/trace_file.h"
#include "qzutil/ascii.h"

namespace qz::frame {

namespace {

bool turn_on(trace::TraceConfig& config, std::string_view channel) {
    const auto is = [&](std::string_view name) { return ascii::same_ignoring_case(channel, name); };
    if (is("relay")) config.relay = true;
    else if (is("dos")) config.dos = true;
    else if (is("global") || is("heap")) config.global = true;
    else if (is("kernel")) config.kernel = true;
    else if (is("dialogs") || is("dialog")) config.dialogs = true;
    else if (is("all")) config.relay = config.dos = config.global = config.kernel = config.dialogs = true;
    else return false;
    return true;
}

bool names_calls(std::string_view pick) {
    for (const ExportInfo& e : export_table())
        if (ascii::same_ignoring_case(pick, e.name) || ascii::same_ignoring_case(pick, e.family)) return true;
    return false;
}

void complain(std::string* error, std::string_view item) {
    if (error == nullptr) return;
    if (!error->empty()) *error += "; ";
    *error += "'" + std::string(item) + "' is no trace channel, family or export";
}

}  // namespace

trace::TraceConfig parse_trace_setting(std::string_view setting, std::string* error) {
    trace::TraceConfig config;
    while (!setting.empty()) {
        const std::size_t comma = setting.find(',');
        std::string_view item = setting.substr(0, comma);
        setting = comma == std::string_view::npos ? std::string_view{} : setting.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item.empty()) continue;
        const std::size_t colon = item.find(':');
        if (colon != std::string_view::npos) {
            if (!turn_on(config, item.substr(0, colon))) complain(error, item.substr(0, colon));
            item = item.substr(colon + 1);
            if (item.empty()) continue;
        } else if (turn_on(config, item)) {
            continue;
        }
        if (!names_calls(item)) {
            complain(error, item);
            continue;
        }
        config.relay = config.relay || colon == std::string_view::npos;
        config.only.emplace_back(item);
    }
    return config;
}

trace::TraceConfig trace_config_from_environment() {
    const char* setting = std::getenv("QZUTIL_TRACE");
    if (setting == nullptr || *setting == '\0') return {};
    std::string error;
    trace::TraceConfig config = parse_trace_setting(setting, &error);
    if (!error.empty()) std::fprintf(stderr, "QZUTIL_TRACE: %s\n", error.c_str());
    if (const char* file = std::getenv("QZUTIL_TRACE_FILE"); file != nullptr && *file != '\0') {
        std::string why;
        config.sink = trace::file_sink(file, &why);
        if (!config.sink)
            std::fprintf(stderr, "QZUTIL_TRACE_FILE: cannot open %s (%s); tracing to standard error\n", file,
                         why.c_str());
    }
    return config;
}

}  // namespace qz::frame
