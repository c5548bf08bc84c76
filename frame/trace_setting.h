// The trace setting a user gives the tool (and the C ABI) in the
// environment: QZUTIL_TRACE names the channels and the calls to trace,
// QZUTIL_TRACE_FILE where the lines go. A program using the C++ API sets
// MachineConfig::trace itself; no machine or library reads the environment.
#pragma once

#include <string>
#include <string_view>

#include "platform/trace_config.h"

namespace qz::frame {

// Parses a setting such as "relay,dos" or "relay:fileio,QZCOPYFILE": items
// separated by commas; a channel name (relay, dos, global, kernel, dialogs,
// all) turns that channel on; "channel:pick" turns it on and traces only the
// picked family or export; a bare family or export name does the same for
// the relay channel. `error` gets a message for each item that is none of
// these (the rest is still taken).
trace::TraceConfig parse_trace_setting(std::string_view setting, std::string* error = nullptr);

// QZUTIL_TRACE and QZUTIL_TRACE_FILE (lines appended to that file through
// trace::file_sink; standard error when unset or when it cannot be opened). Complaints about the
// setting go to standard error. Everything off when QZUTIL_TRACE is unset.
trace::TraceConfig trace_config_from_environment();

}  // namespace qz::frame
