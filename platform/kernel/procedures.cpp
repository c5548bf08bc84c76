// Entry points of the machine's own libraries: GetProcAddress by name and
// the call through the far address it gave.
#include <algorithm>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"
#include "qzutil/ascii.h"

namespace qz::kernel {

namespace {

// Selector 0xFFF6 has the low bits 110: the address space gives only
// selectors ending in 111, so an entry address never reaches data.
constexpr std::uint16_t kCodeSelector = 0xFFF6;

using ascii::upper;

}  // namespace

FarPtr Kernel::add_procedure(Instance instance, std::string_view name, Procedure procedure) {
    if (module(instance) == nullptr || name.empty() || !procedure || state_->procedures.size() >= 0xFFFF) return {};
    state_->procedures.push_back({instance, upper(name), std::move(procedure)});
    return {kCodeSelector, static_cast<std::uint16_t>(state_->procedures.size())};
}

FarPtr Kernel::get_proc_address_untraced(Instance instance, std::string_view name) const {
    if (module(instance) == nullptr) return foreign_modules_ != nullptr ? foreign_modules_->entry(instance, name) : FarPtr{};
    const std::string key = upper(name);
    for (std::size_t i = 0; i < state_->procedures.size(); ++i)
        if (state_->procedures[i].instance == instance && state_->procedures[i].name == key)
            return {kCodeSelector, static_cast<std::uint16_t>(i + 1)};
    return {};
}

std::optional<std::uint32_t> Kernel::call_procedure_untraced(FarPtr entry, std::span<const std::uint32_t> arguments) const {
    if (entry.selector() != kCodeSelector && !entry.is_null() && foreign_modules_ != nullptr)
        return foreign_modules_->call(entry, arguments);
    if (entry.selector() != kCodeSelector || entry.offset() == 0 || entry.offset() > state_->procedures.size())
        return std::nullopt;
    const ProcedureEntry& p = state_->procedures[entry.offset() - 1];
    if (module(p.instance) == nullptr) return std::nullopt;  // its library has gone
    return p.procedure(arguments);
}

}  // namespace qz::kernel
