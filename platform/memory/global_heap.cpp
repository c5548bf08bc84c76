#include "platform/memory/global_heap.h"

namespace qz::mem {

GlobalHeap::GlobalHeap(AddressSpace& space, std::uint32_t budget) : space_(space), budget_(budget) {}

GlobalHandle GlobalHeap::alloc(std::uint16_t flags, std::uint32_t bytes) {
    if (monitors_.empty()) return alloc_block(bytes);
    for (HeapMonitor* m : monitors_)
        if (!m->allow_alloc(bytes)) {
            for (HeapMonitor* n : monitors_) n->allocated(flags, bytes, 0);
            return 0;
        }
    const GlobalHandle handle = alloc_block(bytes);
    for (HeapMonitor* m : monitors_) m->allocated(flags, bytes, handle);
    return handle;
}

GlobalHandle GlobalHeap::alloc_block(std::uint32_t bytes) {
    if (bytes == 0 || bytes > budget_ - std::min(budget_, in_use_)) return 0;
    const std::uint16_t selector = space_.map_block(bytes);
    if (selector == 0) return 0;
    const GlobalHandle handle = handle_for(selector);
    blocks_[handle] = Entry{bytes, 0};
    in_use_ += bytes;
    return handle;
}

FarPtr GlobalHeap::lock(GlobalHandle handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return {};
    ++it->second.locks;
    return {selector_for(handle), 0};
}

bool GlobalHeap::unlock(GlobalHandle handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end() || it->second.locks == 0) return false;
    return --it->second.locks != 0;
}

GlobalHandle GlobalHeap::free(GlobalHandle handle) {
    const GlobalHandle result = free_block(handle);
    for (HeapMonitor* m : monitors_) m->freed(handle, result);
    return result;
}

GlobalHandle GlobalHeap::free_block(GlobalHandle handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return handle;
    space_.unmap_block(selector_for(handle));
    in_use_ -= it->second.size;
    blocks_.erase(it);
    return 0;
}

std::uint32_t GlobalHeap::compact(std::uint32_t /*min_free*/) {
    const std::uint32_t left = budget_ > in_use_ ? budget_ - in_use_ : 0;
    return std::min(left, AddressSpace::kMaxBlockSize);
}

std::uint32_t GlobalHeap::size(GlobalHandle handle) const {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? 0 : it->second.size;
}

GlobalHandle GlobalHeap::handle_of(std::uint16_t selector) const {
    const GlobalHandle h = handle_for(selector);
    return blocks_.count(h) ? h : 0;
}

unsigned GlobalHeap::lock_count(GlobalHandle handle) const {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? 0 : it->second.locks;
}

}  // namespace qz::mem
