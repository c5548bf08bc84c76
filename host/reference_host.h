// A faithful model of the calling program's run time: a string heap whose
// texts live in the emulated address space, string descriptors whose far
// addresses are the string handles, a shared empty string, the caller's
// data segment for variables and records, huge blocks for large arrays, and
// unit conversions at a configurable resolution.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "host/control_model.h"
#include "host/host.h"
#include "platform/memory/address_space.h"
#include "platform/user/user.h"

namespace qz::user {
class WindowManager;  // platform/user/window_manager.h
}

namespace qz::host {

// What a control model describes, for ReferenceHost::build_model: the
// class, its toolbox bitmap, and its property and event lists. An entry of
// a list is a standard property or event (named by its number only; the
// list holds 0xFFFF - number) or a descriptor of the model's own.
struct StandardEntry {
    std::uint8_t number = 0;
};
struct PropertyDescription {
    std::string name;
    std::uint32_t flags = 0;               // low byte: the data type
    std::vector<std::string> enumeration;  // empty: the descriptor names none (offset 0)
};
struct EventDescription {
    std::string name;
    std::vector<std::uint16_t> parameter_types;
    std::string profile;  // empty: the descriptor names none (offset 0)
    std::uint32_t flags = 0;
};
struct ModelDescription {
    std::string class_name;
    std::string parent_class;  // empty: the model names none (offset 0)
    std::uint16_t bitmap = 0;  // number of the toolbox bitmap resource
    std::vector<std::variant<StandardEntry, PropertyDescription>> properties;
    std::vector<std::variant<StandardEntry, EventDescription>> events;
};

// The run time's TextBox: standard properties and events, and descriptors
// of its own (MultiLine, ScrollBars, the Change event).
ModelDescription text_box_model();

class ReferenceHost final : public Host {
public:
    struct Fault {
        std::string export_name;
        FarPtr address;
        std::uint32_t length;
        std::string message;
    };
    struct Control {
        std::int16_t window = 0;
        FarPtr model;
        std::map<std::uint16_t, std::uint32_t> properties;  // property number -> 32-bit value
    };

    explicit ReferenceHost(mem::AddressSpace& memory);
    ~ReferenceHost() override;

    // --- Host services ---
    TextRef deref(HostString handle) override;
    HostString make_string(std::span<const std::uint8_t> text) override;
    void assign(HostString target, std::span<const std::uint8_t> text) override;
    void release(HostString handle) override;
    std::int16_t control_window(ControlHandle control) override;
    std::int16_t x_twips_to_pixels(std::int32_t twips) override;
    std::int16_t y_twips_to_pixels(std::int32_t twips) override;
    std::int32_t x_pixels_to_twips(std::int16_t pixels) override;
    std::int32_t y_pixels_to_twips(std::int16_t pixels) override;
    ControlHandle control_of_window(std::uint16_t window) override;
    FarPtr control_model(ControlHandle control) override;
    bool property_value(ControlHandle control, std::uint16_t property, FarPtr result) override;
    FarPtr lock_text(std::uint32_t text_handle) override;
    void release_text(std::uint32_t text_handle) override;
    std::uint16_t data_segment() const override { return data_segment_; }
    void memory_fault(std::string_view export_name, const mem::MemoryFault& fault) override;
    void export_failure(std::string_view export_name, std::string_view what) override;

    // --- What a program does: its variables, strings and arrays ---
    // A new String variable holding the text; its handle.
    HostString new_string(std::string_view text = {});
    // The text of a string, copied out.
    std::string text(HostString handle);
    // Bytes in the caller's data segment, zero-filled, word-aligned.
    FarPtr alloc_data(std::uint16_t bytes);
    // A huge block (possibly over 64 KB, tiled by selector + 8), zero-filled.
    FarPtr alloc_huge(std::uint32_t bytes);
    // Gives back a block made by alloc_huge; false for any other address.
    bool free_huge(FarPtr block);
    // A String array: `count` consecutive 4-byte handles in the data segment
    // (or a huge block when `huge`), each naming its own variable.
    FarPtr new_string_array(const std::vector<std::string>& texts, bool huge = false);
    std::vector<std::string> string_array(FarPtr first, std::size_t count);

    // Strings alive in the heap (variables and results not released).
    std::size_t live_strings() const { return descriptors_live_; }
    const std::vector<Fault>& faults() const { return faults_; }
    void clear_faults() { faults_.clear(); }

    void set_twips_per_pixel(std::int16_t x, std::int16_t y) {
        twips_per_pixel_x_ = x;
        twips_per_pixel_y_ = y;
    }
    // Controls for the control and form services.
    void add_control(ControlHandle handle, Control control) { controls_[handle.value] = std::move(control); }
    void add_text(std::uint32_t text_handle, FarPtr text) { texts_[text_handle] = text; }
    unsigned locked_texts() const { return locked_texts_; }

    // --- Forms: control models, controls and text handles ---
    // Lays a control model out in a segment of its own as the run time
    // keeps it: the record at offset 16 (bitmap number at 18, offsets of
    // the class name, parent class name, property list and event list at
    // 22 to 28), then the descriptors, lists and texts. Offset 0 holds a
    // zero word. Gives the record's far address.
    FarPtr build_model(const ModelDescription& description);
    // A text handle for a property of data type 1: NUL-terminated text in
    // the string heap, locked and released through services 8 and 7.
    std::uint32_t new_text(std::string_view text);
    // A control of a window with its model; its handle.
    ControlHandle new_control(std::uint16_t window, FarPtr model);
    // The control a handle names, or null.
    Control* control(ControlHandle handle);
    // A 32-bit value (a text handle, a colour, a single...).
    void set_property(ControlHandle control, std::uint16_t property, std::uint32_t value);
    // A 16-bit value, stored as two bytes as the run time stores an
    // Integer (in place of a 32-bit value of the same property).
    void set_word_property(ControlHandle control, std::uint16_t property, std::uint16_t value);
    // A property whose value the host does not give: service 5 fails.
    void set_failing_property(ControlHandle control, std::uint16_t property);

    mem::AddressSpace& memory() { return memory_; }

private:
    // Descriptor: text far address (4), length (2), in-use flag (2).
    static constexpr std::uint16_t kDescriptorSize = 8;
    // Texts under 32 KB come from 64 KB heap segments in 16-byte granules;
    // a freed text goes on the free list of its granule count and is reused
    // by the next text of that size. Larger texts get a block each.
    static constexpr std::uint32_t kGranule = 16;

    // What the host gave a descriptor, kept on the host's side: a program
    // can write over the 8 bytes in emulated memory, so the heap never
    // takes a text address, a length or the in-use word back from them.
    struct DescriptorRecord {
        FarPtr text;
        std::uint8_t* place = nullptr;  // the text's bytes, in its segment's span; null for none
        std::uint16_t length = 0;
        bool live = false;
    };

    // A segment the host mapped for its strings, with its whole checked
    // span; a descriptor segment also holds its descriptors' records, by
    // offset / 8.
    struct OwnedSegment {
        std::uint16_t selector = 0;
        std::span<std::uint8_t> bytes;
        std::unique_ptr<DescriptorRecord[]> records;
    };
    // A descriptor: its record (null for none) and its 8 bytes, inside its
    // segment's span.
    struct Descriptor {
        DescriptorRecord* record = nullptr;
        std::uint8_t* place = nullptr;
        std::span<std::uint8_t, kDescriptorSize> bytes() const { return std::span<std::uint8_t, kDescriptorSize>(place, kDescriptorSize); }
    };

    // The String released last, not yet on the free lists.
    struct Released {
        bool held = false;
        HostString handle;
        Descriptor descriptor;
        FarPtr text;
        std::uint8_t* text_place = nullptr;  // its bytes in the heap's span; null for no text
        std::uint32_t granules = 0;
    };

    // A text the heap gave: its address and its bytes in its segment's span
    // (null for no text).
    struct HeapText {
        FarPtr text;
        std::uint8_t* place = nullptr;
    };

    OwnedSegment& map_owned_segment(bool descriptors, const char* what);
    static std::uint32_t granules_of(std::uint16_t length);
    void return_released();
    OwnedSegment* owned_segment(std::uint16_t selector);
    HeapText allocate_text(std::uint16_t length);
    // make_string through the lists.
    HostString make_string_slowly(std::span<const std::uint8_t> text);
    // A text of `granules` from its free list or the newest heap segment,
    // when one is there without mapping a segment.
    bool take_small_text(std::uint32_t granules, HeapText& taken);
    void free_text(const HeapText& text, std::uint16_t length);
    // A free descriptor, set to the text.
    HostString allocate_descriptor(FarPtr text, std::uint8_t* place, std::uint16_t length);
    // Writes the 8 bytes and the record of a descriptor.
    void set_descriptor(const Descriptor& descriptor, FarPtr text, std::uint8_t* place, std::uint16_t length);
    // The descriptor a handle names, live or free; null when the handle is
    // no descriptor's address.
    Descriptor descriptor_at(HostString handle);
    // The descriptor if it is live, or null.
    Descriptor live_descriptor(HostString handle);

    mem::AddressSpace& memory_;
    std::uint16_t data_segment_ = 0;
    std::uint32_t data_used_ = 0;
    std::vector<OwnedSegment> segments_;      // heap and descriptor segments
    std::vector<std::uint16_t> segment_of_;   // by selector index: position in segments_ + 1, 0 for none
    std::vector<HostString> free_descriptors_;
    std::size_t descriptors_live_ = 0;
    std::uint16_t heap_segment_ = 0;               // the newest heap segment
    std::uint8_t* heap_bytes_ = nullptr;           // its bytes
    Released released_;
    std::uint32_t heap_top_ = mem::kSegmentSize;  // next free byte of the newest heap segment
    std::vector<std::vector<HeapText>> free_texts_;  // by granule count
    std::map<std::uint16_t, std::uint32_t> large_texts_;  // selector -> bytes, for texts over 32 KB
    std::vector<std::uint16_t> huge_blocks_;
    std::vector<Fault> faults_;
    std::map<std::uint32_t, Control> controls_;
    std::map<std::uint32_t, FarPtr> texts_;
    std::map<std::uint32_t, unsigned> text_locks_;  // text handle -> locks not yet released
    unsigned locked_texts_ = 0;
    std::vector<std::uint16_t> model_segments_;
    using PropertyKey = std::pair<std::uint32_t, std::uint16_t>;  // control handle, property number
    std::map<PropertyKey, std::uint16_t> word_properties_;
    std::set<PropertyKey> failing_properties_;
    std::uint32_t next_text_handle_ = 0x54580001;
    std::uint32_t next_control_ = 0x43540001;
    std::int16_t twips_per_pixel_x_ = 15;
    std::int16_t twips_per_pixel_y_ = 15;
};

// A form of the calling program with its controls: each control is a child
// window of the form (in the order added) and a control the host knows,
// with its model and property values. The form window is made when none
// is given.
class ReferenceForm {
public:
    ReferenceForm(ReferenceHost& host, user::WindowManager& windows, user::Instance instance = 0,
                  user::Window form = 0);

    user::Window window() const { return form_; }
    // Adds a control of the model as the form's next child window.
    ControlHandle add(const ModelDescription& model, std::string_view caption = {});
    ControlHandle add(FarPtr model, std::string_view caption = {});
    // A child window that the host does not know as a control.
    user::Window add_plain_window(std::string_view class_name);
    user::Window window_of(ControlHandle control);

    // Property values, by property number (the position in the model's
    // property list).
    ReferenceForm& set_value(ControlHandle control, std::uint16_t property, std::uint32_t value);
    ReferenceForm& set_word(ControlHandle control, std::uint16_t property, std::uint16_t value);
    // A text property: a new text handle as its value.
    ReferenceForm& set_text(ControlHandle control, std::uint16_t property, std::string_view text);
    ReferenceForm& set_failing(ControlHandle control, std::uint16_t property);

private:
    ReferenceHost::Control& control(ControlHandle handle);

    ReferenceHost& host_;
    user::WindowManager& windows_;
    user::Instance instance_;
    user::Window form_;
};

}  // namespace qz::host
