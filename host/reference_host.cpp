#include "host/reference_host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "qzutil/little_endian.h"

namespace qz::host {

namespace {
constexpr std::uint16_t kLargeText = 0x8000;
constexpr std::uint16_t kFirstDataOffset = 0x0010;
}  // namespace

ReferenceHost::ReferenceHost(mem::AddressSpace& memory) : memory_(memory) {
    data_segment_ = memory_.map_block(mem::kSegmentSize);
    if (data_segment_ == 0) throw std::runtime_error("no selector for the caller's data segment");
    data_used_ = kFirstDataOffset;
}

ReferenceHost::~ReferenceHost() {
    for (std::uint16_t s : descriptor_segments_) memory_.unmap_block(s);
    for (std::uint16_t h : heap_segments_) memory_.unmap_block(h);
    for (const auto& [s, n] : large_texts_) memory_.unmap_block(s);
    for (std::uint16_t s : huge_blocks_) memory_.unmap_block(s);
    memory_.unmap_block(data_segment_);
}

// --- string heap ---

FarPtr ReferenceHost::allocate_text(std::uint16_t length) {
    if (length == 0) return {};
    if (length >= kLargeText) {
        const std::uint16_t s = memory_.map_block(length);
        if (s == 0) throw std::runtime_error("string heap exhausted");
        large_texts_[s] = length;
        return {s, 0};
    }
    const std::uint32_t granules = (length + kGranule - 1) / kGranule;
    if (granules < free_texts_.size() && !free_texts_[granules].empty()) {
        const FarPtr reused = free_texts_[granules].back();
        free_texts_[granules].pop_back();
        return reused;
    }
    const std::uint32_t bytes = granules * kGranule;
    if (heap_top_ + bytes > mem::kSegmentSize) {
        const std::uint16_t s = memory_.map_block(mem::kSegmentSize);
        if (s == 0) throw std::runtime_error("string heap exhausted");
        heap_segments_.push_back(s);
        heap_top_ = 0;
    }
    const FarPtr at(heap_segments_.back(), static_cast<std::uint16_t>(heap_top_));
    heap_top_ += bytes;
    return at;
}

void ReferenceHost::free_text(FarPtr text, std::uint16_t length) {
    if (text.is_null() || length == 0) return;
    if (length >= kLargeText) {
        if (large_texts_.erase(text.selector())) memory_.unmap_block(text.selector());
        return;
    }
    // Only granules of the heap's own segments go back on the free lists: a
    // descriptor that a program overwrote must not hand out other memory.
    if (text.offset() % kGranule != 0 ||
        std::find(heap_segments_.begin(), heap_segments_.end(), text.selector()) == heap_segments_.end())
        return;
    const std::uint32_t granules = (length + kGranule - 1) / kGranule;
    if (text.offset() + granules * kGranule > mem::kSegmentSize) return;
    if (granules >= free_texts_.size()) free_texts_.resize(granules + 1);
    free_texts_[granules].push_back(text);
}

HostString ReferenceHost::allocate_descriptor() {
    if (free_descriptors_.empty()) {
        const std::uint16_t s = memory_.map_block(mem::kSegmentSize);
        if (s == 0) throw std::runtime_error("no room for string descriptors");
        descriptor_segments_.push_back(s);
        // Offset 0 stays unused so that no handle has a zero offset.
        for (std::uint32_t off = mem::kSegmentSize - kDescriptorSize; off >= kDescriptorSize; off -= kDescriptorSize)
            free_descriptors_.push_back(HostString{FarPtr(s, static_cast<std::uint16_t>(off)).raw()});
    }
    const HostString h = free_descriptors_.back();
    free_descriptors_.pop_back();
    memory_.write_u16(FarPtr::from_raw(h.value).plus(6), 1);
    ++descriptors_live_;
    return h;
}

bool ReferenceHost::is_descriptor(HostString handle) const { return live_descriptor(handle) != nullptr; }

const std::uint8_t* ReferenceHost::live_descriptor(HostString handle) const {
    const FarPtr at = FarPtr::from_raw(handle.value);
    if (at.offset() % kDescriptorSize != 0 || at.offset() == 0) return nullptr;
    if (std::find(descriptor_segments_.begin(), descriptor_segments_.end(), at.selector()) ==
        descriptor_segments_.end())
        return nullptr;
    const std::uint8_t* d = memory_.span(at, kDescriptorSize).data();
    return d[6] == 1 && d[7] == 0 ? d : nullptr;
}

void ReferenceHost::set_descriptor(HostString handle, FarPtr text, std::uint16_t length) {
    auto d = memory_.span(FarPtr::from_raw(handle.value), 6);
    le::put32(d, 0, text.raw());
    le::put16(d, 4, length);
}

TextRef ReferenceHost::deref(HostString handle) {
    const std::uint8_t* d = live_descriptor(handle);
    if (d == nullptr)
        throw mem::MemoryFault(FarPtr::from_raw(handle.value), kDescriptorSize, "not a string handle");
    const std::span<const std::uint8_t> bytes(d, kDescriptorSize);
    return {FarPtr::from_raw(le::get32(bytes, 0)), le::get16(bytes, 4)};
}

HostString ReferenceHost::make_string(std::span<const std::uint8_t> text) {
    if (text.size() > kMaxStringLength) throw std::length_error("string longer than the host allows");
    const auto length = static_cast<std::uint16_t>(text.size());
    const FarPtr where = allocate_text(length);
    // memmove: a program that overwrote a descriptor may make texts overlap.
    if (length != 0) std::memmove(memory_.span(where, length).data(), text.data(), length);
    const HostString h = allocate_descriptor();
    set_descriptor(h, where, length);
    return h;
}

void ReferenceHost::assign(HostString target, std::span<const std::uint8_t> text) {
    if (target.is_null()) return;
    if (text.size() > kMaxStringLength) throw std::length_error("string longer than the host allows");
    const TextRef old = deref(target);
    const auto length = static_cast<std::uint16_t>(text.size());
    // Copy first: the new text may be a piece of the old one.
    const FarPtr where = allocate_text(length);
    memory_.write(where, text);
    free_text(old.address, old.length);
    set_descriptor(target, where, length);
}

void ReferenceHost::release(HostString handle) {
    const std::uint8_t* live = live_descriptor(handle);
    if (live == nullptr) return;
    const std::span<const std::uint8_t> bytes(live, kDescriptorSize);
    free_text(FarPtr::from_raw(le::get32(bytes, 0)), le::get16(bytes, 4));
    auto d = memory_.span(FarPtr::from_raw(handle.value), kDescriptorSize);
    std::fill(d.begin(), d.end(), std::uint8_t{0});
    free_descriptors_.push_back(handle);
    --descriptors_live_;
}

// --- controls and units ---

std::int16_t ReferenceHost::control_window(ControlHandle control) {
    auto it = controls_.find(control.value);
    return it == controls_.end() ? 0 : it->second.window;
}

namespace {
std::int16_t to_pixels(std::int32_t twips, std::int16_t per_pixel) {
    // Rounded to the nearest pixel, halves away from zero; in 64 bits, so
    // that no Long overflows on the way.
    const std::int64_t t = twips;
    const std::int64_t half = per_pixel / 2;
    const std::int64_t p = t >= 0 ? (t + half) / per_pixel : -((-t + half) / per_pixel);
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(p, INT16_MIN, INT16_MAX));
}
}  // namespace

std::int16_t ReferenceHost::x_twips_to_pixels(std::int32_t twips) { return to_pixels(twips, twips_per_pixel_x_); }
std::int16_t ReferenceHost::y_twips_to_pixels(std::int32_t twips) { return to_pixels(twips, twips_per_pixel_y_); }
std::int32_t ReferenceHost::x_pixels_to_twips(std::int16_t pixels) { return pixels * twips_per_pixel_x_; }
std::int32_t ReferenceHost::y_pixels_to_twips(std::int16_t pixels) { return pixels * twips_per_pixel_y_; }

ControlHandle ReferenceHost::control_of_window(std::uint16_t window) {
    for (const auto& [handle, c] : controls_)
        if (static_cast<std::uint16_t>(c.window) == window) return ControlHandle{handle};
    return {};
}

FarPtr ReferenceHost::control_model(ControlHandle control) {
    auto it = controls_.find(control.value);
    return it == controls_.end() ? FarPtr{} : it->second.model;
}

void ReferenceHost::property_value(ControlHandle control, std::uint16_t property, FarPtr result) {
    auto it = controls_.find(control.value);
    std::uint32_t value = 0;
    if (it != controls_.end()) {
        auto p = it->second.properties.find(property);
        if (p != it->second.properties.end()) value = p->second;
    }
    memory_.write_u32(result, value);
}

FarPtr ReferenceHost::lock_text(std::uint32_t text_handle) {
    auto it = texts_.find(text_handle);
    if (it == texts_.end()) return {};
    ++locked_texts_;
    return it->second;
}

void ReferenceHost::release_text(std::uint32_t text_handle) {
    if (texts_.count(text_handle) && locked_texts_ > 0) --locked_texts_;
}

void ReferenceHost::memory_fault(std::string_view export_name, const mem::MemoryFault& fault) {
    faults_.push_back({std::string(export_name), fault.address(), fault.length(), fault.what()});
}

// --- the program's side ---

HostString ReferenceHost::new_string(std::string_view text) {
    return make_string({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string ReferenceHost::text(HostString handle) {
    const TextRef t = deref(handle);
    if (t.length == 0) return {};
    auto bytes = memory_.span(t.address, t.length);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

FarPtr ReferenceHost::alloc_data(std::uint16_t bytes) {
    const std::uint32_t size = (bytes + 1u) & ~1u;
    if (data_used_ + size > mem::kSegmentSize) throw std::runtime_error("caller data segment full");
    const FarPtr at(data_segment_, static_cast<std::uint16_t>(data_used_));
    data_used_ += size;
    return at;
}

FarPtr ReferenceHost::alloc_huge(std::uint32_t bytes) {
    const std::uint16_t s = memory_.map_block(bytes);
    if (s == 0) throw std::runtime_error("no memory for a huge block");
    huge_blocks_.push_back(s);
    return {s, 0};
}

void ReferenceHost::free_huge(FarPtr block) {
    auto it = std::find(huge_blocks_.begin(), huge_blocks_.end(), block.selector());
    if (it == huge_blocks_.end()) return;
    memory_.unmap_block(*it);
    huge_blocks_.erase(it);
}

FarPtr ReferenceHost::new_string_array(const std::vector<std::string>& texts, bool huge) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(std::max<std::size_t>(texts.size(), 1) * 4);
    const FarPtr first = huge || bytes > 0x8000 ? alloc_huge(bytes) : alloc_data(static_cast<std::uint16_t>(bytes));
    for (std::size_t i = 0; i < texts.size(); ++i)
        memory_.write_u32(huge_add(first, static_cast<std::uint32_t>(i * 4)), new_string(texts[i]).value);
    return first;
}

std::vector<std::string> ReferenceHost::string_array(FarPtr first, std::size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(text(HostString{memory_.read_u32(huge_add(first, static_cast<std::uint32_t>(i * 4)))}));
    return out;
}

}  // namespace qz::host
