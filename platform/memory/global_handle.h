// The handle of a global memory block (platform/memory/global_heap.h), for
// headers that name blocks without using the heap.
#pragma once

#include <cstdint>

namespace qz::mem {

using GlobalHandle = std::uint16_t;
class GlobalHeap;

}  // namespace qz::mem
