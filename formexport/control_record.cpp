#include "formexport/control_record.h"

#include <optional>
#include <vector>

#include "formexport/form_format.h"
#include "formexport/standard_tables.h"
#include "formexport/toolbox_bitmap.h"
#include "host/control_model.h"
#include "platform/memory/address_space.h"

namespace qz::formexport {

namespace {

using host::kFirstStandardEntry;

std::uint16_t standard_number(std::uint16_t entry) { return static_cast<std::uint16_t>(0xFFFF - entry); }

// Reads in the model's segment. Offsets are taken as 32-bit sums so that
// a list or text running to the segment's end faults instead of wrapping
// round to its start.
class ModelSegment {
public:
    ModelSegment(mem::AddressSpace& memory, FarPtr record) : memory_(memory), record_(record) {}

    std::uint16_t record_word(std::uint16_t field) const { return word(std::uint32_t{record_.offset()} + field); }
    std::uint16_t word(std::uint32_t offset) const { return memory_.read_u16(at(offset)); }
    std::uint32_t dword(std::uint32_t offset) const { return memory_.read_u32(at(offset)); }
    std::span<const std::uint8_t> text(std::uint32_t offset) const { return memory_.c_string(at(offset)); }
    std::span<const std::uint8_t> words(std::uint32_t offset, std::uint16_t count) const {
        return memory_.span(at(offset), std::uint32_t{count} * 2);
    }

    // A list of 16-bit entries ended by 0.
    std::vector<std::uint16_t> list(std::uint32_t offset) const {
        std::vector<std::uint16_t> entries;
        for (std::uint16_t e = word(offset); e != 0; e = word(offset)) {
            entries.push_back(e);
            offset += 2;
        }
        return entries;
    }

    // Enumeration texts: the first always counts, even when empty; after
    // it an empty text ends the list.
    std::vector<std::span<const std::uint8_t>> enumeration(std::uint32_t offset) const {
        std::vector<std::span<const std::uint8_t>> items;
        for (;;) {
            const auto item = text(offset);
            if (item.empty() && !items.empty()) return items;
            items.push_back(item);
            offset += static_cast<std::uint32_t>(item.size()) + 1;
        }
    }

private:
    FarPtr at(std::uint32_t offset) const {
        if (offset > 0xFFFF) throw mem::MemoryFault(record_.with_offset(0xFFFF), 2, "beyond the segment limit");
        return record_.with_offset(static_cast<std::uint16_t>(offset));
    }

    mem::AddressSpace& memory_;
    FarPtr record_;
};

// Gives a locked text back on every path.
class LockedText {
public:
    LockedText(host::Host& host, std::uint32_t handle) : host_(host), handle_(handle), text_(host.lock_text(handle)) {}
    ~LockedText() {
        if (!text_.is_null()) host_.release_text(handle_);
    }
    LockedText(const LockedText&) = delete;
    LockedText& operator=(const LockedText&) = delete;
    FarPtr text() const { return text_; }

private:
    host::Host& host_;
    std::uint32_t handle_;
    FarPtr text_;
};

class RecordWriter {
public:
    RecordWriter(Library& lib, FormImage& image, ControlHandle control, FarPtr value_area)
        : lib_(lib), image_(image), control_(control), area_(value_area) {}

    // The 32 bits the property value service gives, or nullopt when it
    // reports failure. The area is cleared first, so a 16-bit value reads
    // with a zero high word.
    std::optional<std::uint32_t> fetch(std::uint16_t property) {
        lib_.memory().write_u32(area_, 0);
        if (!lib_.host().property_value(control_, property, area_)) return std::nullopt;
        return lib_.memory().read_u32(area_);
    }

    // The text behind a string handle; n = 0 for handle 0 or a text the
    // host does not lock.
    void text_of_handle(std::uint32_t handle) {
        if (handle == 0) return image_.counted(std::string_view{});
        const LockedText locked(lib_.host(), handle);
        if (locked.text().is_null()) return image_.counted(std::string_view{});
        image_.counted(lib_.memory().c_string(locked.text()));
    }

    void value(std::uint32_t flags, std::uint16_t property) {
        if (flags & kNoValueFlag) return image_.counted(std::string_view{});
        const std::optional<std::uint32_t> v = fetch(property);
        if (!v) return image_.counted(std::string_view{});
        const std::uint8_t type = data_type(flags);
        if (type == kTypeText) return text_of_handle(*v);
        if (value_width(type) == 2) {
            image_.put16(2);
            return image_.put16(static_cast<std::uint16_t>(type == kTypeEnumerated ? *v & 0xFF : *v));
        }
        image_.put16(4);
        image_.put32(*v);
    }

    // FontName and FontSize list their value once more, fetched again. When
    // the host gives none this time, the one item is empty (n = 0).
    void font_item(std::uint16_t standard, std::uint16_t property) {
        image_.put16(1);
        const std::optional<std::uint32_t> v = fetch(property);
        if (!v) return image_.counted(std::string_view{});
        if (standard == kFontNameProperty) return text_of_handle(*v);
        image_.put16(4);
        image_.put32(*v);
    }

    template <class Texts>
    void items(const Texts& texts) {
        image_.put16(static_cast<std::uint16_t>(texts.size()));
        for (const auto& t : texts) image_.counted(t);
    }

    void property(const ModelSegment& model, std::uint16_t entry, std::uint16_t position) {
        if (entry >= kFirstStandardEntry) {
            const std::uint16_t number = standard_number(entry);
            const StandardProperty* p = standard_property(number);
            // A standard number the table does not hold: a record with an
            // empty name, flags 0, no value and no list, so that the
            // positions of the records after it still hold.
            if (p == nullptr) return unknown_property(position);
            image_.counted(p->name);
            image_.put32(p->flags);
            image_.put16(position);
            value(p->flags, position);
            if (number == kFontNameProperty || number == kFontSizeProperty) return font_item(number, position);
            if (data_type(p->flags) == kTypeEnumerated) return items(p->enumeration);
            return image_.put16(0);
        }
        const std::uint32_t flags = model.dword(std::uint32_t{entry} + host::kPropertyFlags);
        image_.counted(model.text(model.word(std::uint32_t{entry} + host::kPropertyName)));
        image_.put32(flags);
        image_.put16(position);
        value(flags, position);
        if (data_type(flags) == kTypeEnumerated)
            return items(model.enumeration(model.word(std::uint32_t{entry} + host::kPropertyEnumeration)));
        image_.put16(0);
    }

    void unknown_property(std::uint16_t position) {
        image_.counted(std::string_view{});
        image_.put32(0);
        image_.put16(position);
        image_.counted(std::string_view{});
        image_.put16(0);
    }

    void event(const ModelSegment& model, std::uint16_t entry) {
        if (entry >= kFirstStandardEntry) {
            // A standard number the table does not hold: an event with an
            // empty name, no profile, flags 0 and no parameters.
            const StandardEvent* e = standard_event(standard_number(entry));
            image_.counted(e ? e->name : std::string_view{});
            image_.counted(e ? e->profile : std::string_view{});
            image_.put32(0);
            image_.put16(e ? static_cast<std::uint16_t>(e->parameter_types.size()) : 0);
            if (e)
                for (std::uint16_t type : e->parameter_types) image_.put16(type);
            return;
        }
        const std::uint16_t count = model.word(std::uint32_t{entry} + host::kEventParameterCount);
        const std::uint16_t profile = model.word(std::uint32_t{entry} + host::kEventProfile);
        image_.counted(model.text(model.word(std::uint32_t{entry} + host::kEventName)));
        image_.counted(profile == 0 ? std::span<const std::uint8_t>{} : model.text(profile));
        image_.put32(model.dword(std::uint32_t{entry} + host::kEventFlags));
        image_.put16(count);
        // The type codes are little-endian words, as the file's.
        image_.bytes(model.words(model.word(std::uint32_t{entry} + host::kEventParameterTypes), count));
    }

private:
    Library& lib_;
    FormImage& image_;
    ControlHandle control_;
    FarPtr area_;
};

}  // namespace

bool write_control_record(Library& lib, FormImage& image, std::uint16_t window, std::string_view library_name,
                          FarPtr value_area) {
    host::Host& host = lib.host();
    const ControlHandle control = host.control_of_window(window);
    if (control.value == 0) return false;
    const FarPtr record = host.control_model(control);
    if (record.is_null()) return false;

    const ModelSegment model(lib.memory(), record);
    const auto class_name = model.text(model.record_word(host::kModelClassName));
    const std::uint16_t code = class_code(class_name);
    image.put16(code);
    if (code == kCustomControl) {
        put_toolbox_bitmap(lib, image, library_name, model.record_word(host::kModelBitmap));
    } else {
        image.put16(0);
    }
    image.counted(class_name);
    const std::uint16_t parent = model.record_word(host::kModelParentClass);
    image.counted(parent == 0 ? std::span<const std::uint8_t>{} : model.text(parent));

    RecordWriter writer(lib, image, control, value_area);
    const std::vector<std::uint16_t> properties = model.list(model.record_word(host::kModelProperties));
    image.put16(static_cast<std::uint16_t>(properties.size()));
    for (std::size_t i = 0; i < properties.size(); ++i)
        writer.property(model, properties[i], static_cast<std::uint16_t>(i));

    const std::vector<std::uint16_t> events = model.list(model.record_word(host::kModelEvents));
    image.put16(static_cast<std::uint16_t>(events.size()));
    for (std::uint16_t entry : events) writer.event(model, entry);
    return true;
}

}  // namespace qz::formexport
