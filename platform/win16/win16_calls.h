// Calls from the module into the 16-bit system libraries Wine runs (KERNEL,
// USER, LZEXPAND, ...): an entry is found by module and name through the
// 16-bit kernel, and called as a far Pascal procedure with WOWCallback16Ex.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "qzutil/types.h"

namespace qz::win16 {

// One argument of a 16-bit call: a word or a doubleword (a far address).
struct Arg16 {
    std::uint32_t value;
    bool dword;
    static Arg16 word(std::uint16_t v) { return {v, false}; }
    static Arg16 dword_of(std::uint32_t v) { return {v, true}; }
    static Arg16 address(FarPtr p) { return {p.raw(), true}; }
};

// The entry `name` of the 16-bit module `module` (loaded when it is not);
// null when there is none. Found once per name and kept.
FarPtr entry16(const char* module, const char* name);

// Calls a far Pascal procedure with the arguments in declaration order;
// gives DX:AX. Throws std::runtime_error when the entry is null or the call
// cannot be made.
std::uint32_t call16(FarPtr entry, std::initializer_list<Arg16> args);
std::uint32_t call16(FarPtr entry, std::span<const Arg16> args);

// entry16 and call16 together; the missing entry is named in the failure.
std::uint32_t call16(const char* module, const char* name, std::initializer_list<Arg16> args);

// A 32-bit export of Wine's 16-bit kernel (krnl386.exe16); null if none.
void* kernel_export(const char* name);

}  // namespace qz::win16
