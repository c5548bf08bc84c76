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
#include "qzutil/win31_records.h"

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

// The entry checks of the dialogs' four records (the open and save
// dialogs share one).
namespace rules {
namespace cc_ = win31::choosecolor;
namespace ofn_ = win31::openfilename;
namespace cf_ = win31::choosefont;
namespace pd_ = win31::printdlg;

inline constexpr RecordRules kColorRules{cc_::kBytes, cc_::kFlags,
                                         {{{cc_::CC_ENABLEHOOK, cc_::kHook}}},
                                         {{{cc_::CC_ENABLETEMPLATE, cc_::kTemplateName}}},
                                         cc_::kInstance};
inline constexpr RecordRules kFileRules{ofn_::kBytes, ofn_::kFlags,
                                        {{{ofn_::OFN_ENABLEHOOK, ofn_::kHook}}},
                                        {{{ofn_::OFN_ENABLETEMPLATE, ofn_::kTemplateName}}},
                                        ofn_::kInstance};
inline constexpr RecordRules kFontRules{cf_::kBytes, cf_::kFlags,
                                        {{{cf_::CF_ENABLEHOOK, cf_::kHook}}},
                                        {{{cf_::CF_ENABLETEMPLATE, cf_::kTemplateName}}},
                                        cf_::kInstance};
// The print dialog has a hook and a template for each of its two boxes,
// and no instance field.
inline constexpr RecordRules kPrintRules{pd_::kBytes, pd_::kFlags,
                                         {{{pd_::PD_ENABLEPRINTHOOK, pd_::kPrintHook},
                                           {pd_::PD_ENABLESETUPHOOK, pd_::kSetupHook}}},
                                         {{{pd_::PD_ENABLEPRINTTEMPLATE, pd_::kPrintTemplateName},
                                           {pd_::PD_ENABLESETUPTEMPLATE, pd_::kSetupTemplateName}}},
                                         0};
}  // namespace rules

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
