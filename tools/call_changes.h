// What a call did to the variables it was passed: each one's contents
// noted before the call and compared after, change by change, as the
// report of the call lists them; and a call's result as a typed value.
#pragma once

#include <string>
#include <vector>

#include "host/reference_host.h"
#include "platform/memory/address_space.h"
#include "tools/call_report.h"
#include "tools/variables.h"

namespace qz::tool {

// Notes what the variable holds now, for report_changes after the call.
void snapshot(const mem::AddressSpace& memory, host::ReferenceHost& host, Variable& v);

// Each change to the variable since its snapshot, in the order of its
// bytes or elements.
void report_changes(const mem::AddressSpace& memory, host::ReferenceHost& host, const std::string& name,
                    const Variable& v, std::vector<Change>& changes);

// A call's result as the report shows it.
Value result_value(const mem::AddressSpace& memory, host::ReferenceHost& host, const Result& r);

}  // namespace qz::tool
