#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"
#include "platform/memory/global_heap.h"
#include "qzutil/ascii.h"

#include <algorithm>
#include <cstring>

namespace qz::kernel {

namespace {
constexpr auto same_name = ascii::same_ignoring_case;
}  // namespace

Kernel::Kernel(mem::GlobalHeap& heap) : state_(new State), heap_(heap) {}

Kernel::~Kernel() { delete state_; }

Instance Kernel::add_module(Module module) {
    const Instance instance = next_instance_;
    next_instance_ = static_cast<Instance>(next_instance_ + 0x10);
    state_->modules.emplace(instance, std::move(module));
    return instance;
}

const Module* Kernel::module(Instance instance) const {
    auto it = state_->modules.find(instance);
    return it == state_->modules.end() ? nullptr : &it->second;
}
Module* Kernel::module(Instance instance) {
    auto it = state_->modules.find(instance);
    return it == state_->modules.end() ? nullptr : &it->second;
}

Instance Kernel::find_module(std::string_view name) const {
    for (const auto& [instance, m] : state_->modules)
        if (same_name(m.name, name)) return instance;
    return 0;
}

ResourceHandle Kernel::find_resource_untraced(Instance instance, const ResourceId& name, const ResourceId& type) {
    const Module* m = module(instance);
    if (m == nullptr) return foreign_modules_ != nullptr ? foreign_modules_->find_resource(instance, name, type) : 0;
    // Number 0 with no name is a null name, which names no resource.
    if ((name.number == 0 && name.name.empty()) || (type.number == 0 && type.name.empty())) return 0;
    for (const auto& [key, data] : m->resources) {
        const auto& [t, n] = key;
        const bool type_matches = type.number != 0 ? t.number == type.number : same_name(t.name, type.name);
        const bool name_matches = name.number != 0 ? n.number == name.number : same_name(n.name, name.name);
        if (!type_matches || !name_matches) continue;
        // One handle per resource, as the resource table entry it stands for.
        for (const auto& [handle, where] : state_->found)
            if (where.first == instance && where.second == key) return handle;
        const ResourceHandle h = next_resource_++;
        state_->found[h] = {instance, key};
        return h;
    }
    return 0;
}

mem::GlobalHandle Kernel::load_resource_untraced(Instance instance, ResourceHandle resource) {
    if (module(instance) == nullptr)
        return foreign_modules_ != nullptr ? foreign_modules_->load_resource(instance, resource) : 0;
    auto it = state_->found.find(resource);
    if (it == state_->found.end() || it->second.first != instance) return 0;
    const Module* m = module(instance);
    if (m == nullptr) return 0;
    const auto& data = m->resources.at(it->second.second);
    const mem::GlobalHandle h = heap_.alloc(mem::GMEM_MOVEABLE, std::max<std::uint32_t>(1, static_cast<std::uint32_t>(data.size())));
    if (h == 0) return 0;
    const FarPtr at = heap_.lock(h);
    heap_.space().write(at, data);
    heap_.unlock(h);
    return h;
}

FarPtr Kernel::lock_resource(mem::GlobalHandle loaded) {
    if (lock_resource_fails_) return {};
    return heap_.lock(loaded);
}

bool Kernel::unlock_resource(mem::GlobalHandle loaded) { return heap_.unlock(loaded); }

bool Kernel::free_resource_untraced(mem::GlobalHandle loaded) {
    // A block the heap does not hold is a resource the foreign machine loaded.
    if (foreign_modules_ != nullptr && loaded != 0 && !heap_.holds(loaded)) return foreign_modules_->free_resource(loaded);
    return heap_.free(loaded) == 0;
}

std::string Kernel::module_file_name(Instance instance) const {
    const Module* m = module(instance);
    if (m == nullptr && foreign_modules_ != nullptr) return foreign_modules_->file_name(instance);
    return m ? m->file_name : std::string();
}

namespace {
std::uint16_t copy_cut(std::string_view text, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return 0;
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), n, buffer.begin());
    buffer[n] = 0;
    return static_cast<std::uint16_t>(n);
}
}  // namespace

std::uint16_t Kernel::get_module_file_name(Instance instance, std::span<std::uint8_t> buffer) const {
    const Module* m = module(instance);
    if (m == nullptr && foreign_modules_ != nullptr) {
        const std::string name = foreign_modules_->file_name(instance);
        return name.empty() ? 0 : copy_cut(name, buffer);
    }
    return m ? copy_cut(m->file_name, buffer) : 0;
}

std::uint16_t Kernel::get_windows_directory(std::span<std::uint8_t> buffer) const {
    return copy_cut(windows_directory_, buffer);
}

std::uint16_t Kernel::get_system_directory(std::span<std::uint8_t> buffer) const {
    return copy_cut(system_directory_, buffer);
}

std::uint32_t Kernel::version() const {
    return static_cast<std::uint32_t>(windows_major_) | static_cast<std::uint32_t>(windows_minor_) << 8 |
           static_cast<std::uint32_t>(dos_version_) << 16;
}

}  // namespace qz::kernel
