#include "host/win16/win16_host.h"

#include <windows.h>
// (The header declares C functions without saying so.)
extern "C" {
#include <wownt32.h>
}

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/memory/address_space.h"
#include "platform/trace.h"

namespace qz::host {

namespace {
// Service numbers of the host interface.
enum Service : std::uint16_t {
    kPropertyValue = 5,
    kReleaseText = 7,
    kLockText = 8,
    kControlWindow = 11,
    kControlModel = 13,
    kMakeString = 20,
    kAssign = 21,
    kRelease = 22,
    kDeref = 23,
    kControlOfWindow = 25,
    kXPixelsToTwips = 26,
    kYPixelsToTwips = 27,
    kXTwipsToPixels = 28,
    kYTwipsToPixels = 29,
};
constexpr std::uint32_t kTransferSize = 0x10000;
}  // namespace

Win16Host::Win16Host(mem::AddressSpace& space, trace::Tracer* tracer, std::function<bool()> missing_service,
                     std::function<void()> not_built)
    : space_(space), tracer_(tracer), missing_service_(std::move(missing_service)), not_built_(std::move(not_built)) {
    args_ = space_.map_block(kSlots * 4);
    transfer_ = space_.map_block(kTransferSize);
}

Win16Host::~Win16Host() {
    if (args_ != 0) space_.unmap_block(args_);
    if (transfer_ != 0) space_.unmap_block(transfer_);
}

std::uint32_t Win16Host::call(std::uint16_t service, std::initializer_list<std::uint32_t> in) {
    if (args_ == 0 || transfer_ == 0) throw std::runtime_error("no 16-bit memory for the host's argument block");
    const FarPtr place(data_segment_, kDispatcherPlace);
    const std::uint16_t offset = space_.read_u16(place);
    const std::uint16_t selector = space_.read_u16(FarPtr(data_segment_, kDispatcherPlace + 2));
    if (selector == 0) throw std::runtime_error("the calling program gives no host dispatcher");
    unsigned k = 0;
    for (std::uint32_t v : in) space_.write_u32(FarPtr(args_, static_cast<std::uint16_t>(4 * k++)), v);
    for (; k < kSlots; ++k) space_.write_u32(FarPtr(args_, static_cast<std::uint16_t>(4 * k)), 0);
    // The Pascal frame as it lies on the 16-bit stack: the last argument
    // (the block's far address) lowest, then the service number.
    std::uint8_t frame[6];
    const std::uint32_t block = FarPtr(args_, 0).raw();
    std::memcpy(frame, &block, 4);
    std::memcpy(frame + 4, &service, 2);
    DWORD result = 0;
    if (!WOWCallback16Ex(FarPtr(selector, offset).raw(), WCB16_PASCAL, sizeof frame, frame, &result))
        throw std::runtime_error("the host dispatcher could not be called");
    return result;
}

std::uint32_t Win16Host::slot(unsigned index) const {
    return space_.read_u32(FarPtr(args_, static_cast<std::uint16_t>(4 * index)));
}

FarPtr Win16Host::staged(std::span<const std::uint8_t> text) {
    if (text.empty()) return {};
    if (text.size() > kMaxStringLength) throw std::length_error("a text longer than a host string");
    space_.write(FarPtr(transfer_, 0), text);
    return FarPtr(transfer_, 0);
}

TextRef Win16Host::deref(HostString handle) {
    if (handle.is_null()) return {};
    const FarPtr text = FarPtr::from_raw(call(kDeref, {handle.value}));
    const std::uint32_t length = slot(1);
    if (length > kMaxStringLength) throw std::runtime_error("the host gave a string longer than 65535 bytes");
    if (length == 0) return {};
    return {text, static_cast<std::uint16_t>(length)};
}

HostString Win16Host::make_string(std::span<const std::uint8_t> text) {
    const FarPtr at = staged(text);
    return HostString{call(kMakeString, {at.raw(), static_cast<std::uint32_t>(text.size())})};
}

void Win16Host::assign(HostString target, std::span<const std::uint8_t> text) {
    if (target.is_null()) return;
    const FarPtr at = staged(text);
    call(kAssign, {target.value, at.raw(), static_cast<std::uint32_t>(text.size())});
}

void Win16Host::release(HostString handle) {
    if (!handle.is_null()) call(kRelease, {handle.value});
}

std::int16_t Win16Host::control_window(ControlHandle control) {
    return static_cast<std::int16_t>(call(kControlWindow, {control.value}));
}
std::int16_t Win16Host::x_twips_to_pixels(std::int32_t twips) {
    return static_cast<std::int16_t>(call(kXTwipsToPixels, {static_cast<std::uint32_t>(twips)}));
}
std::int16_t Win16Host::y_twips_to_pixels(std::int32_t twips) {
    return static_cast<std::int16_t>(call(kYTwipsToPixels, {static_cast<std::uint32_t>(twips)}));
}
std::int32_t Win16Host::x_pixels_to_twips(std::int16_t pixels) {
    return static_cast<std::int32_t>(call(kXPixelsToTwips, {static_cast<std::uint16_t>(pixels)}));
}
std::int32_t Win16Host::y_pixels_to_twips(std::int16_t pixels) {
    return static_cast<std::int32_t>(call(kYPixelsToTwips, {static_cast<std::uint16_t>(pixels)}));
}
ControlHandle Win16Host::control_of_window(std::uint16_t window) {
    return ControlHandle{call(kControlOfWindow, {window})};
}
FarPtr Win16Host::control_model(ControlHandle control) {
    return FarPtr::from_raw(call(kControlModel, {control.value}));
}
bool Win16Host::property_value(ControlHandle control, std::uint16_t property, FarPtr result) {
    return call(kPropertyValue, {control.value, property, result.raw()}) != 0;
}
FarPtr Win16Host::lock_text(std::uint32_t text_handle) { return FarPtr::from_raw(call(kLockText, {text_handle})); }
void Win16Host::release_text(std::uint32_t text_handle) { call(kReleaseText, {text_handle}); }

void Win16Host::complain(std::string_view line) {
    const std::string text = "qzutil.dll16: " + std::string(line);
    if (tracer_ != nullptr) tracer_->relay_line(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

void Win16Host::memory_fault(std::string_view export_name, const mem::MemoryFault& fault) {
    complain(std::string(export_name) + ": " + fault.what());
}

void Win16Host::export_failure(std::string_view export_name, std::string_view what) {
    if (missing_service_ && missing_service_() && not_built_) not_built_();
    complain(std::string(export_name) + " failed: " + std::string(what));
}

}  // namespace qz::host
