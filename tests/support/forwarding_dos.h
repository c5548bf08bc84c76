// The tests wrap the machine's DOS with the platform's forwarding layer.
#pragma once

#include "platform/dos/forwarding_dos.h"

namespace qz::testing {
using dos::ForwardingDos;
using dos::wrap_dos;
}  // namespace qz::testing
