#include "host/reference_host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/user/window_manager.h"
#include "qzutil/little_endian.h"

namespace qz::host {

namespace {
constexpr std::uint16_t kLargeText = 0x8000;
constexpr std::uint16_t kFirstDataOffset = 0x0010;

// Copies n bytes as memmove does (the ranges may overlap): a text of up to
// 64 bytes, the common String, is loaded whole before it is stored, without
// a call.
template <std::size_t kWidth>
inline void move_ends(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    struct Piece {
        std::uint8_t bytes[kWidth];
    };
    Piece head, tail;
    std::memcpy(&head, from, kWidth);
    std::memcpy(&tail, from + n - kWidth, kWidth);
    std::memcpy(to, &head, kWidth);
    std::memcpy(to + n - kWidth, &tail, kWidth);
}

inline void move_text(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n > 64) std::memmove(to, from, n);
    else if (n > 32) move_ends<32>(to, from, n);
    else if (n > 16) move_ends<16>(to, from, n);
    else if (n >= 8) move_ends<8>(to, from, n);
    else if (n >= 4) move_ends<4>(to, from, n);
    else if (n > 0) {
        const std::uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}
}  // namespace

ReferenceHost::ReferenceHost(mem::AddressSpace& memory)
    : memory_(memory), segment_of_(mem::AddressSpace::kDescriptorCount, 0) {
    data_segment_ = memory_.map_block(mem::kSegmentSize);
    if (data_segment_ == 0) throw std::runtime_error("no selector for the caller's data segment");
    data_used_ = kFirstDataOffset;
}

ReferenceHost::~ReferenceHost() {
    for (const OwnedSegment& s : segments_) memory_.unmap_block(s.selector);
    for (const auto& [s, n] : large_texts_) memory_.unmap_block(s);
    for (std::uint16_t s : huge_blocks_) memory_.unmap_block(s);
    for (std::uint16_t s : model_segments_) memory_.unmap_block(s);
    memory_.unmap_block(data_segment_);
}

// --- string heap ---
// The heap's helpers are inline: a String result and its release run them
// once per line a program reads. Each segment of the heap and of the
// descriptors is resolved to its checked span once, when it is mapped (the
// host keeps it mapped until it ends), so that a string made or released
// looks up nothing in the address space.

ReferenceHost::OwnedSegment& ReferenceHost::map_owned_segment(bool descriptors, const char* what) {
    const std::uint16_t s = memory_.map_block(mem::kSegmentSize);
    if (s == 0) throw std::runtime_error(what);
    OwnedSegment segment{s, memory_.span(FarPtr(s, 0), mem::kSegmentSize), nullptr};
    if (descriptors) segment.records = std::make_unique<DescriptorRecord[]>(mem::kSegmentSize / kDescriptorSize);
    segments_.push_back(std::move(segment));
    segment_of_[s >> 3] = static_cast<std::uint16_t>(segments_.size());
    return segments_.back();
}

inline ReferenceHost::OwnedSegment* ReferenceHost::owned_segment(std::uint16_t selector) {
    const std::uint16_t n = segment_of_[selector >> 3];
    if (n == 0) return nullptr;
    OwnedSegment& segment = segments_[n - 1];
    return segment.selector == selector ? &segment : nullptr;
}

inline std::uint32_t ReferenceHost::granules_of(std::uint16_t length) { return (length + kGranule - 1) / kGranule; }

inline bool ReferenceHost::take_small_text(std::uint32_t granules, HeapText& taken) {
    if (granules < free_texts_.size() && !free_texts_[granules].empty()) {
        taken = free_texts_[granules].back();
        free_texts_[granules].pop_back();
        return true;
    }
    const std::uint32_t bytes = granules * kGranule;
    if (heap_top_ + bytes > mem::kSegmentSize) return false;
    taken = {FarPtr(heap_segment_, static_cast<std::uint16_t>(heap_top_)), heap_bytes_ + heap_top_};
    heap_top_ += bytes;
    return true;
}

inline ReferenceHost::HeapText ReferenceHost::allocate_text(std::uint16_t length) {
    return_released();
    if (length == 0) return {};
    if (length >= kLargeText) {
        const std::uint16_t s = memory_.map_block(length);
        if (s == 0) throw std::runtime_error("string heap exhausted");
        large_texts_[s] = length;
        return {FarPtr(s, 0), memory_.span(FarPtr(s, 0), length).data()};
    }
    const std::uint32_t granules = granules_of(length);
    HeapText taken;
    if (take_small_text(granules, taken)) return taken;
    const OwnedSegment& segment = map_owned_segment(false, "string heap exhausted");
    heap_segment_ = segment.selector;
    heap_bytes_ = segment.bytes.data();
    heap_top_ = 0;
    take_small_text(granules, taken);
    return taken;
}

inline void ReferenceHost::free_text(const HeapText& text, std::uint16_t length) {
    if (text.text.is_null() || length == 0) return;
    if (length >= kLargeText) {
        if (large_texts_.erase(text.text.selector())) memory_.unmap_block(text.text.selector());
        return;
    }
    const std::uint32_t granules = granules_of(length);
    if (granules >= free_texts_.size()) free_texts_.resize(granules + 1);
    free_texts_[granules].push_back(text);
}

inline ReferenceHost::Descriptor ReferenceHost::descriptor_at(HostString handle) {
    const FarPtr at = FarPtr::from_raw(handle.value);
    if (at.offset() % kDescriptorSize != 0 || at.offset() == 0) return {};
    OwnedSegment* segment = owned_segment(at.selector());
    if (segment == nullptr || !segment->records) return {};
    return {&segment->records[at.offset() / kDescriptorSize], segment->bytes.subspan(at.offset(), kDescriptorSize).data()};
}

inline ReferenceHost::Descriptor ReferenceHost::live_descriptor(HostString handle) {
    const Descriptor d = descriptor_at(handle);
    return d.record != nullptr && d.record->live ? d : Descriptor{};
}

inline HostString ReferenceHost::allocate_descriptor(FarPtr text, std::uint8_t* place, std::uint16_t length) {
    return_released();
    if (free_descriptors_.empty()) {
        const std::uint16_t s = map_owned_segment(true, "no room for string descriptors").selector;
        // Offset 0 stays unused so that no handle has a zero offset.
        for (std::uint32_t off = mem::kSegmentSize - kDescriptorSize; off >= kDescriptorSize; off -= kDescriptorSize)
            free_descriptors_.push_back(HostString{FarPtr(s, static_cast<std::uint16_t>(off)).raw()});
    }
    const HostString h = free_descriptors_.back();
    free_descriptors_.pop_back();
    set_descriptor(descriptor_at(h), text, place, length);
    ++descriptors_live_;
    return h;
}

inline void ReferenceHost::set_descriptor(const Descriptor& d, FarPtr text, std::uint8_t* place,
                                          std::uint16_t length) {
    const auto bytes = d.bytes();
    le::put32(bytes, 0, text.raw());
    le::put16(bytes, 4, length);
    le::put16(bytes, 6, 1);
    *d.record = DescriptorRecord{text, place, length, true};
}

TextRef ReferenceHost::deref(HostString handle) {
    const Descriptor d = live_descriptor(handle);
    if (d.record == nullptr)
        throw mem::MemoryFault(FarPtr::from_raw(handle.value), kDescriptorSize, "not a string handle");
    // Texts are read and written in place: a descriptor whose text address,
    // length or in-use word a program changed would reach other Strings'
    // texts, so it is refused.
    const DescriptorRecord& record = *d.record;
    const auto bytes = d.bytes();
    if (le::get32(bytes, 0) != record.text.raw() || le::get16(bytes, 4) != record.length || le::get16(bytes, 6) != 1)
        throw mem::MemoryFault(FarPtr::from_raw(handle.value), kDescriptorSize, "string descriptor overwritten");
    return {record.text, record.length};
}

// The String released last keeps its descriptor and text aside, where the
// free lists would have put them on top: the next String of as many
// granules takes both back with no list work, as the lists would give them.
inline void ReferenceHost::return_released() {
    if (!released_.held) return;
    released_.held = false;
    if (released_.text_place != nullptr) free_texts_[released_.granules].push_back({released_.text, released_.text_place});
    free_descriptors_.push_back(released_.handle);
}

HostString ReferenceHost::make_string(std::span<const std::uint8_t> text) {
    if (text.size() > kMaxStringLength) throw std::length_error("string longer than the host allows");
    const auto length = static_cast<std::uint16_t>(text.size());
    if (released_.held && length < kLargeText) {
        // The lists would give back the released descriptor (the top of its
        // list) and, for as many granules, the released text too: both are
        // taken here without going through the lists.
        const std::uint32_t granules = granules_of(length);
        HeapText taken{released_.text, released_.text_place};
        if (granules != released_.granules) {
            // Another size: the released text goes on its list and the new
            // one comes from its own, as the lists would give it (a new heap
            // segment is left to the path below).
            HeapText fresh;
            if (length != 0 && !take_small_text(granules, fresh)) return make_string_slowly(text);
            if (released_.text_place != nullptr) free_texts_[released_.granules].push_back(taken);
            taken = fresh;
        }
        released_.held = false;
        // As memmove: the text may come from the heap itself, even from this place.
        move_text(taken.place, text.data(), length);
        set_descriptor(released_.descriptor, taken.text, taken.place, length);
        ++descriptors_live_;
        return released_.handle;
    }
    return make_string_slowly(text);
}

HostString ReferenceHost::make_string_slowly(std::span<const std::uint8_t> text) {
    const auto length = static_cast<std::uint16_t>(text.size());
    const HeapText where = allocate_text(length);
    // As memmove: a program may pass text from the heap itself, such as a freed
    // text's place that this new text now takes.
    move_text(where.place, text.data(), length);
    return allocate_descriptor(where.text, where.place, length);
}

void ReferenceHost::assign(HostString target, std::span<const std::uint8_t> text) {
    if (target.is_null()) return;
    if (text.size() > kMaxStringLength) throw std::length_error("string longer than the host allows");
    const Descriptor d = live_descriptor(target);
    if (d.record == nullptr)
        throw mem::MemoryFault(FarPtr::from_raw(target.value), kDescriptorSize, "not a string handle");
    const DescriptorRecord old = *d.record;
    const auto length = static_cast<std::uint16_t>(text.size());
    // Copy first: the new text may be a piece of the old one. The new
    // descriptor replaces whatever a program wrote over the old one.
    const HeapText where = allocate_text(length);
    move_text(where.place, text.data(), length);
    free_text({old.text, old.place}, old.length);
    set_descriptor(d, where.text, where.place, length);
}

void ReferenceHost::release(HostString handle) {
    // A String made from the one released last has its descriptor, whose
    // place never changes, at hand: the common make-and-release finds it
    // without the segment tables.
    const Descriptor d = released_.descriptor.record != nullptr && handle.value == released_.handle.value
                             ? (released_.descriptor.record->live ? released_.descriptor : Descriptor{})
                             : live_descriptor(handle);
    if (d.record == nullptr) return;
    return_released();
    const DescriptorRecord record = *d.record;
    *d.record = DescriptorRecord{};
    le::put32(d.bytes(), 0, 0);
    le::put32(d.bytes(), 4, 0);
    --descriptors_live_;
    if (record.length >= kLargeText) {
        free_text({record.text, record.place}, record.length);
        free_descriptors_.push_back(handle);
        return;
    }
    const std::uint32_t granules = granules_of(record.length);
    if (granules >= free_texts_.size()) free_texts_.resize(granules + 1);
    // Field by field: a whole new record built on the stack and copied in
    // would stall on its way through memory.
    released_.held = true;
    released_.handle = handle;
    released_.descriptor = d;
    released_.text = record.text;
    released_.text_place = record.place;
    released_.granules = granules;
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

bool ReferenceHost::property_value(ControlHandle control, std::uint16_t property, FarPtr result) {
    auto it = controls_.find(control.value);
    if (it == controls_.end()) return false;
    const PropertyKey key{control.value, property};
    if (failing_properties_.count(key)) return false;
    // A 16-bit value is stored as two bytes, as the run time stores an
    // Integer; every other value (and one never set, as 0) as four.
    if (auto w = word_properties_.find(key); w != word_properties_.end()) {
        memory_.write_u16(result, w->second);
        return true;
    }
    auto p = it->second.properties.find(property);
    memory_.write_u32(result, p == it->second.properties.end() ? 0 : p->second);
    return true;
}

FarPtr ReferenceHost::lock_text(std::uint32_t text_handle) {
    auto it = texts_.find(text_handle);
    if (it == texts_.end()) return {};
    ++text_locks_[text_handle];
    ++locked_texts_;
    return it->second;
}

void ReferenceHost::release_text(std::uint32_t text_handle) {
    auto it = text_locks_.find(text_handle);
    if (it == text_locks_.end() || it->second == 0) return;
    --it->second;
    --locked_texts_;
}

void ReferenceHost::memory_fault(std::string_view export_name, const mem::MemoryFault& fault) {
    faults_.push_back({std::string(export_name), fault.address(), fault.length(), fault.what()});
}

void ReferenceHost::export_failure(std::string_view export_name, std::string_view what) {
    faults_.push_back({std::string(export_name), FarPtr{}, 0, std::string(what)});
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

bool ReferenceHost::free_huge(FarPtr block) {
    auto it = std::find(huge_blocks_.begin(), huge_blocks_.end(), block.selector());
    if (it == huge_blocks_.end() || block.offset() != 0) return false;
    memory_.unmap_block(*it);
    huge_blocks_.erase(it);
    return true;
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

// --- forms ---

namespace {

std::uint16_t standard_entry(StandardEntry e) { return static_cast<std::uint16_t>(0xFFFF - e.number); }

// A model segment's bytes while it is laid out: every piece is appended
// and its offset kept, then the whole is copied into the address space.
class ModelImage {
public:
    ModelImage() : bytes_(kModelRecordStart + kModelRecordSize, 0) {}
    std::uint16_t offset() const {
        if (bytes_.size() > mem::kSegmentSize) throw std::length_error("a control model must fit one segment");
        return static_cast<std::uint16_t>(bytes_.size());
    }
    std::uint16_t text(std::string_view t) {
        const std::uint16_t at = offset();
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        bytes_.push_back(0);
        return at;
    }
    // Texts one after another, ended by an empty text.
    std::uint16_t texts(const std::vector<std::string>& list) {
        const std::uint16_t at = offset();
        for (const std::string& t : list) text(t);
        bytes_.push_back(0);
        return at;
    }
    std::uint16_t words(const std::vector<std::uint16_t>& list) {
        const std::uint16_t at = offset();
        for (std::uint16_t w : list) word(w);
        return at;
    }
    std::uint16_t reserve(std::uint16_t size) {
        const std::uint16_t at = offset();
        bytes_.resize(bytes_.size() + size, 0);
        return at;
    }
    void put16(std::size_t at, std::uint16_t v) { le::put16(bytes_, at, v); }
    void put32(std::size_t at, std::uint32_t v) { le::put32(bytes_, at, v); }
    void record16(std::uint16_t field, std::uint16_t v) { put16(kModelRecordStart + field, v); }
    std::span<const std::uint8_t> bytes() {
        offset();  // checks the size
        return bytes_;
    }

    static constexpr std::uint16_t kModelRecordStart = 16;

private:
    void word(std::uint16_t w) {
        bytes_.push_back(static_cast<std::uint8_t>(w));
        bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    std::vector<std::uint8_t> bytes_;
};

std::uint16_t property_descriptor(ModelImage& image, const PropertyDescription& p) {
    const std::uint16_t name = image.text(p.name);
    const std::uint16_t enumeration = p.enumeration.empty() ? 0 : image.texts(p.enumeration);
    const std::uint16_t at = image.reserve(kPropertyDescriptorSize);
    image.put16(at + kPropertyName, name);
    image.put32(at + kPropertyFlags, p.flags);
    image.put16(at + kPropertyEnumeration, enumeration);
    return at;
}

std::uint16_t event_descriptor(ModelImage& image, const EventDescription& e) {
    const std::uint16_t name = image.text(e.name);
    const std::uint16_t types = image.words(e.parameter_types);
    const std::uint16_t profile = e.profile.empty() ? 0 : image.text(e.profile);
    const std::uint16_t at = image.reserve(kEventDescriptorSize);
    image.put16(at + kEventName, name);
    image.put16(at + kEventParameterCount, static_cast<std::uint16_t>(e.parameter_types.size()));
    image.put16(at + kEventParameterTypes, types);
    image.put16(at + kEventProfile, profile);
    image.put32(at + kEventFlags, e.flags);
    return at;
}

}  // namespace

FarPtr ReferenceHost::build_model(const ModelDescription& description) {
    ModelImage image;
    image.record16(kModelBitmap, description.bitmap);
    image.record16(kModelClassName, image.text(description.class_name));
    image.record16(kModelParentClass, description.parent_class.empty() ? 0 : image.text(description.parent_class));

    std::vector<std::uint16_t> properties;
    for (const auto& entry : description.properties)
        properties.push_back(std::holds_alternative<StandardEntry>(entry)
                                 ? standard_entry(std::get<StandardEntry>(entry))
                                 : property_descriptor(image, std::get<PropertyDescription>(entry)));
    properties.push_back(0);
    image.record16(kModelProperties, image.words(properties));

    std::vector<std::uint16_t> events;
    for (const auto& entry : description.events)
        events.push_back(std::holds_alternative<StandardEntry>(entry)
                             ? standard_entry(std::get<StandardEntry>(entry))
                             : event_descriptor(image, std::get<EventDescription>(entry)));
    events.push_back(0);
    image.record16(kModelEvents, image.words(events));

    const std::span<const std::uint8_t> bytes = image.bytes();
    const std::uint16_t segment = memory_.map_block(static_cast<std::uint32_t>(bytes.size()));
    if (segment == 0) throw std::runtime_error("no selector for a control model");
    model_segments_.push_back(segment);
    memory_.write(FarPtr(segment, 0), bytes);
    return {segment, ModelImage::kModelRecordStart};
}

std::uint32_t ReferenceHost::new_text(std::string_view text) {
    if (text.size() >= kMaxStringLength) throw std::length_error("text longer than the host allows");
    const auto length = static_cast<std::uint16_t>(text.size());
    const HeapText at = allocate_text(static_cast<std::uint16_t>(length + 1));
    std::copy(text.begin(), text.end(), at.place);
    at.place[length] = 0;
    const std::uint32_t handle = next_text_handle_++;
    texts_[handle] = at.text;
    return handle;
}

ControlHandle ReferenceHost::new_control(std::uint16_t window, FarPtr model) {
    const ControlHandle handle{next_control_++};
    controls_[handle.value] = Control{static_cast<std::int16_t>(window), model, {}};
    return handle;
}

ReferenceHost::Control* ReferenceHost::control(ControlHandle handle) {
    auto it = controls_.find(handle.value);
    return it == controls_.end() ? nullptr : &it->second;
}

void ReferenceHost::set_property(ControlHandle control, std::uint16_t property, std::uint32_t value) {
    if (Control* c = this->control(control)) c->properties[property] = value;
    word_properties_.erase({control.value, property});
}

void ReferenceHost::set_word_property(ControlHandle control, std::uint16_t property, std::uint16_t value) {
    if (Control* c = this->control(control)) c->properties.erase(property);
    word_properties_[{control.value, property}] = value;
}

void ReferenceHost::set_failing_property(ControlHandle control, std::uint16_t property) {
    failing_properties_.insert({control.value, property});
}

ModelDescription text_box_model() {
    ModelDescription m;
    m.class_name = "TextBox";
    for (std::uint8_t n : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 2})
        m.properties.emplace_back(StandardEntry{n});
    m.properties.emplace_back(PropertyDescription{"MultiLine", 0x4, {}});
    m.properties.emplace_back(
        PropertyDescription{"ScrollBars", 0x6, {"0 - None", "1 - Horizontal", "2 - Vertical", "3 - Both"}});
    m.events.emplace_back(EventDescription{"Change", {}, {}, 0});
    for (std::uint8_t n : {2, 3, 4, 5, 6, 7, 8}) m.events.emplace_back(StandardEntry{n});
    return m;
}

ReferenceForm::ReferenceForm(ReferenceHost& host, user::WindowManager& windows, user::Instance instance,
                             user::Window form)
    : host_(host), windows_(windows), instance_(instance),
      form_(form != 0 ? form : windows.create_window("ThunderForm", "Form1", instance)) {}

ControlHandle ReferenceForm::add(const ModelDescription& model, std::string_view caption) {
    return add(host_.build_model(model), caption);
}

ControlHandle ReferenceForm::add(FarPtr model, std::string_view caption) {
    const user::Window child = windows_.create_child(form_, "ThunderControl", caption, instance_);
    if (child == 0) throw std::runtime_error("the form window is gone");
    return host_.new_control(child, model);
}

user::Window ReferenceForm::add_plain_window(std::string_view class_name) {
    return windows_.create_child(form_, class_name, {}, instance_);
}

user::Window ReferenceForm::window_of(ControlHandle handle) {
    return static_cast<user::Window>(control(handle).window);
}

ReferenceHost::Control& ReferenceForm::control(ControlHandle handle) {
    ReferenceHost::Control* c = host_.control(handle);
    if (c == nullptr) throw std::invalid_argument("not a control of this host");
    return *c;
}

ReferenceForm& ReferenceForm::set_value(ControlHandle handle, std::uint16_t property, std::uint32_t value) {
    control(handle);  // checks that it is one
    host_.set_property(handle, property, value);
    return *this;
}

ReferenceForm& ReferenceForm::set_word(ControlHandle handle, std::uint16_t property, std::uint16_t value) {
    control(handle);  // checks that it is one
    host_.set_word_property(handle, property, value);
    return *this;
}

ReferenceForm& ReferenceForm::set_text(ControlHandle handle, std::uint16_t property, std::string_view text) {
    return set_value(handle, property, host_.new_text(text));
}

ReferenceForm& ReferenceForm::set_failing(ControlHandle handle, std::uint16_t property) {
    control(handle);
    host_.set_failing_property(handle, property);
    return *this;
}

}  // namespace qz::host
