// What the dialogs share in reading and writing their records: the checks
// every dialog makes on entry, far addresses in record fields, and texts
// written into the caller's buffers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/memory/address_space.h"
#include "qzutil/types.h"

namespace qz::commdlg {

// A hook or template a record's flags may ask for, and the field that must
// then hold it. A zero flag is no such field.
struct FlaggedField {
    std::uint32_t flag = 0;
    std::uint16_t field = 0;
};

// The entry checks of one dialog's record: its size, the hooks and
// templates its flags ask for, and the instance a template comes from
// (field 0: the record has none), checked in that order.
struct RecordRules {
    std::uint32_t bytes = 0;
    std::uint16_t flags_field = 0;
    std::array<FlaggedField, 2> hooks{};
    std::array<FlaggedField, 2> templates{};
    std::uint16_t instance_field = 0;
};

// The far address in a record's 32-bit field.
inline FarPtr far_at(const mem::AddressSpace& memory, FarPtr record, std::uint16_t offset) {
    return FarPtr::from_raw(memory.read_u32(record.plus(offset)));
}

// A far-address argument of an entry; null when the caller gave fewer.
inline FarPtr arg_ptr(std::span<const std::uint32_t> a, std::size_t i) {
    return i < a.size() ? FarPtr::from_raw(a[i]) : FarPtr{};
}

// Writes text and a NUL into a buffer of `size` bytes; false (nothing
// written) when it does not fit.
inline bool put_text(mem::AddressSpace& memory, FarPtr at, std::uint32_t size, std::string_view text) {
    if (at.is_null() || text.size() + 1 > size) return false;
    auto out = memory.span(at, static_cast<std::uint32_t>(text.size() + 1));
    std::copy(text.begin(), text.end(), out.begin());
    out[text.size()] = 0;
    return true;
}

}  // namespace qz::commdlg
