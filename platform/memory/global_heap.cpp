#include "platform/memory/global_heap.h"

#include <map>
#include <vector>

namespace qz::mem {

struct GlobalHeap::State {
    std::map<GlobalHandle, Entry> blocks;
    std::vector<HeapMonitor*> monitors;
};

GlobalHeap::GlobalHeap(AddressSpace& space, std::uint32_t budget)
    : space_(space), budget_(budget), state_(new State) {}

GlobalHeap::~GlobalHeap() { delete state_; }

std::size_t GlobalHeap::block_count() const { return state_->blocks.size(); }

void GlobalHeap::add_monitor(HeapMonitor* monitor) { state_->monitors.push_back(monitor); }
void GlobalHeap::remove_monitor(HeapMonitor* monitor) { std::erase(state_->monitors, monitor); }

GlobalHandle GlobalHeap::alloc(std::uint16_t flags, std::uint32_t bytes) {
    if (state_->monitors.empty()) return alloc_block(bytes);
    for (HeapMonitor* m : state_->monitors)
        if (!m->allow_alloc(bytes)) {
            for (HeapMonitor* n : state_->monitors) n->allocated(flags, bytes, 0);
            return 0;
        }
    const GlobalHandle handle = alloc_block(bytes);
    for (HeapMonitor* m : state_->monitors) m->allocated(flags, bytes, handle);
    return handle;
}

GlobalHandle GlobalHeap::alloc_block(std::uint32_t bytes) {
    if (bytes == 0 || bytes > budget_ - std::min(budget_, in_use_)) return 0;
    const std::uint16_t selector = space_.map_block(bytes);
    if (selector == 0) return 0;
    const GlobalHandle handle = handle_for(selector);
    state_->blocks[handle] = Entry{bytes, 0};
    in_use_ += bytes;
    return handle;
}

FarPtr GlobalHeap::lock(GlobalHandle handle) {
    auto it = state_->blocks.find(handle);
    if (it == state_->blocks.end()) return foreign_ != nullptr && handle != 0 ? foreign_->lock(handle) : FarPtr{};
    ++it->second.locks;
    return {selector_for(handle), 0};
}

bool GlobalHeap::unlock(GlobalHandle handle) {
    auto it = state_->blocks.find(handle);
    if (it == state_->blocks.end()) return foreign_ != nullptr && handle != 0 && foreign_->unlock(handle);
    if (it->second.locks == 0) return false;
    return --it->second.locks != 0;
}

GlobalHandle GlobalHeap::free(GlobalHandle handle) {
    const GlobalHandle result = free_block(handle);
    for (HeapMonitor* m : state_->monitors) m->freed(handle, result);
    return result;
}

GlobalHandle GlobalHeap::free_block(GlobalHandle handle) {
    auto it = state_->blocks.find(handle);
    if (it == state_->blocks.end()) return handle;
    space_.unmap_block(selector_for(handle));
    in_use_ -= it->second.size;
    state_->blocks.erase(it);
    return 0;
}

std::uint32_t GlobalHeap::compact(std::uint32_t /*min_free*/) {
    const std::uint32_t left = budget_ > in_use_ ? budget_ - in_use_ : 0;
    return std::min(left, AddressSpace::kMaxBlockSize);
}

std::uint32_t GlobalHeap::size(GlobalHandle handle) const {
    auto it = state_->blocks.find(handle);
    if (it == state_->blocks.end()) return foreign_ != nullptr && handle != 0 ? foreign_->size(handle) : 0;
    return it->second.size;
}

bool GlobalHeap::holds(GlobalHandle handle) const { return state_->blocks.count(handle) != 0; }

GlobalHandle GlobalHeap::handle_of(std::uint16_t selector) const {
    const GlobalHandle h = handle_for(selector);
    return holds(h) ? h : 0;
}

unsigned GlobalHeap::lock_count(GlobalHandle handle) const {
    auto it = state_->blocks.find(handle);
    return it == state_->blocks.end() ? 0 : it->second.locks;
}

}  // namespace qz::mem
