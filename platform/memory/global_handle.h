// The handle of a global memory block (platform/memory/global_heap.h), for
// headers that name blocks without using the heap.
#pragma once

#include <cstdint>

namespace qz::mem {

using GlobalHandle = std::uint16_t;
class GlobalHeap;

// The heap's budget unless a machine sets another: what a 386
// enhanced-mode machine of the time offered a program comfortably, raised
// to suit modern data sizes.
inline constexpr std::uint32_t kDefaultHeapBudget = 256u << 20;

}  // namespace qz::mem
