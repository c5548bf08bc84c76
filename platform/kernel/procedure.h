// An entry point of one of the machine's own libraries
// (Kernel::add_procedure): a function of its 32-bit arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/kernel/kernel.h"

namespace qz::kernel {

class Kernel::Procedure : public std::function<std::uint32_t(std::span<const std::uint32_t> arguments)> {
public:
    using function::function;
};

}  // namespace qz::kernel
