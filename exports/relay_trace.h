// The relay channel of the trace: an export call's entry line (its name and
// arguments decoded by kind) and its return line (result, library error
// code, memory faults, time taken).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "exports/export_table.h"
#include "frame/library.h"

namespace qz::frame {

// "NAME(arg, arg, ...)": numbers signed (with hex beyond one digit), far
// addresses as selector:offset, ByVal texts and Strings quoted and cut,
// records as their address and the bytes reachable from it, String arrays
// by their first elements. Reading a bad address never faults: it shows as
// such.
std::string describe_call(Library& lib, const ExportInfo& info, std::span<const std::uint32_t> raw);

// " = result ecode N [fault ...] time Nus" for a call that returned `result`
// (raw, as ExportInfo::invoke gives it) or stopped at `fault`.
std::string describe_return(Library& lib, const ExportInfo& info, std::optional<std::int64_t> result,
                            const std::string& fault, std::chrono::nanoseconds elapsed);

}  // namespace qz::frame
