#include "formexport/form_reader.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "formexport/read_failure.h"
#include "qzutil/little_endian.h"

namespace qz::formexport {

std::string ReadError::message() const {
    return "byte " + std::to_string(offset) + ": expected " + expected + ", found " + found;
}

std::optional<PropertyValue> decode_value(std::uint32_t flags, std::string_view bytes) {
    const std::uint8_t type = data_type(flags);
    PropertyValue v;
    if (type == kTypeText) {
        if (!bytes.empty()) {
            v.kind = ValueKind::text;
            v.text = bytes;
        }
        return v;
    }
    if (bytes.empty()) return v;
    const std::size_t width = value_width(type);
    if (bytes.size() != width) return std::nullopt;
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (width == 2) {
        v.bits = le::get16(b, 0);
        v.integer = static_cast<std::int16_t>(v.bits);
        switch (type) {
            case kTypeBoolean: v.kind = ValueKind::boolean; break;
            case kTypeEnumerated:
                v.kind = ValueKind::enumerated;
                v.integer = static_cast<std::int32_t>(v.bits);
                break;
            default: v.kind = ValueKind::integer; break;
        }
        return v;
    }
    v.bits = le::get32(b, 0);
    v.integer = static_cast<std::int32_t>(v.bits);
    switch (type) {
        case kTypeColour: v.kind = ValueKind::colour; break;
        case kTypeSingle:
            v.kind = ValueKind::single;
            v.single = std::bit_cast<float>(v.bits);
            break;
        default: v.kind = ValueKind::long_integer; break;
    }
    return v;
}

namespace {

// Least sizes of the records, for counts that claim more records than the
// bytes left could hold.
constexpr std::size_t kLeastControlRecord = 2 + 2 + 2 + 2 + 2 + 2;
constexpr std::size_t kLeastPropertyRecord = 2 + 4 + 2 + 2 + 2;
constexpr std::size_t kLeastEventRecord = 2 + 2 + 4 + 2;
constexpr std::size_t kCountedText = 2;
constexpr std::size_t kTypeCode = 2;

// The first bytes of a file that is not a form description file, quoted
// with escapes for what is not printable ASCII.
std::string opening(std::span<const std::uint8_t> file) {
    if (file.empty()) return "an empty file";
    std::string quoted = "\"";
    for (std::uint8_t b : file.first(std::min(file.size(), kSignature.size()))) {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            quoted += static_cast<char>(b);
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            quoted += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
        }
    }
    return quoted + "\"";
}

// The file's bytes, read in order. What each field is, for an error, is
// told by the reader's position among the records.
class FormParser {
public:
    explicit FormParser(std::span<const std::uint8_t> file) : file_(file) {}

    FormDescription parse() {
        FormDescription form;
        each_control([&](ControlRecord&& c, std::uint16_t controls) {
            if (form.controls.empty()) form.controls.reserve(controls);
            form.controls.push_back(std::move(c));
        });
        return form;
    }

    // Reads the records one by one, giving each to `visit` with the count.
    template <class Visit>
    void each_control(Visit&& visit) {
        signature();
        const std::uint16_t controls = count("the control count", kLeastControlRecord, "control record");
        for (control_ = 1; control_ <= controls; ++control_) visit(control_record(), controls);
        control_ = 0;
        if (at_ != file_.size())
            fail_at(at_, "the end of the file after " + counted_noun(controls, "control record"),
                    bytes_text(file_.size() - at_) + " more");
    }

private:
    // "of event record 2 of control record 1"
    std::string where() const {
        std::string w;
        if (item_ != 0) w += " of list item " + std::to_string(item_);
        if (property_ != 0) w += " of property record " + std::to_string(property_);
        if (event_ != 0) w += " of event record " + std::to_string(event_);
        if (control_ != 0) w += " of control record " + std::to_string(control_);
        return w;
    }

    std::size_t left() const { return file_.size() - at_; }

    // `n` records read one by one, `position` telling which for an error.
    template <class ReadOne>
    std::vector<std::invoke_result_t<ReadOne>> records(std::uint16_t n, unsigned& position, ReadOne read_one) {
        std::vector<std::invoke_result_t<ReadOne>> all;
        all.reserve(n);
        for (position = 1; position <= n; ++position) all.push_back(read_one());
        position = 0;
        return all;
    }

    // `prefix` names a part of the field ("the length of ").
    std::span<const std::uint8_t> take(std::size_t n, const char* what, const char* prefix = "") {
        if (n > left()) {
            std::string expected = prefix + std::string(what) + where() + " (" + bytes_text(n) + ")";
            fail_at(at_, std::move(expected),
                    left() == 0 ? "the end of the file" : bytes_text(left()) + " before the end of the file");
        }
        const auto s = file_.subspan(at_, n);
        at_ += n;
        return s;
    }
    std::uint16_t u16(const char* what, const char* prefix = "") { return le::get16(take(2, what, prefix), 0); }
    std::uint32_t u32(const char* what) { return le::get32(take(4, what), 0); }
    std::string text(const char* what) {
        const std::uint16_t n = u16(what, "the length of ");
        const auto s = take(n, what);
        return {s.begin(), s.end()};
    }
    // A count, checked against what the rest of the file could hold at
    // the least, so that no count makes the reader reserve more than the
    // file's size warrants.
    std::uint16_t count(const char* what, std::size_t least, std::string_view record) {
        const std::size_t offset = at_;
        const std::uint16_t n = u16(what);
        if (std::size_t{n} * least > left())
            fail_at(offset, counted_noun(n, record) + where() + " (at least " + bytes_text(n * least) + ")",
                    bytes_text(left()) + " after the count");
        return n;
    }

    void signature() {
        if (file_.size() < kSignature.size() ||
            std::string_view(reinterpret_cast<const char*>(file_.data()), kSignature.size()) != kSignature)
            fail_at(0, "the signature \"" + std::string(kSignature) + "\"", opening(file_));
        at_ = kSignature.size();
    }

    ControlRecord control_record() {
        ControlRecord c;
        c.offset = at_;
        c.class_code = u16("the class code");
        const std::size_t size_at = at_;
        const std::uint16_t bitmap_size = u16("the bitmap size");
        if (bitmap_size != 0 && bitmap_size != kToolboxBitmapSize)
            fail_at(size_at, "the bitmap size" + where() + " to be 0 or " + std::to_string(kToolboxBitmapSize),
                    std::to_string(bitmap_size));
        c.toolbox_bitmap_offset = bitmap_size ? at_ : 0;
        const auto bitmap = take(bitmap_size, "the toolbox bitmap");
        c.toolbox_bitmap.assign(bitmap.begin(), bitmap.end());
        c.class_name = text("the class name");
        c.parent_class_name = text("the parent class name");

        const std::uint16_t properties = count("the property count", kLeastPropertyRecord, "property record");
        c.properties = records(properties, property_, [&] { return property_record(); });

        const std::uint16_t events = count("the event count", kLeastEventRecord, "event record");
        c.events = records(events, event_, [&] { return event_record(); });
        return c;
    }

    PropertyRecord property_record() {
        PropertyRecord p;
        p.name = text("the name");
        p.flags = u32("the flags");
        p.number = u16("the property number");
        const std::size_t value_at = at_;
        p.raw_value = text("the value");
        std::optional<PropertyValue> value = decode_value(p.flags, p.raw_value);
        if (!value)
            fail_at(value_at,
                    "a value of 0 or " + bytes_text(value_width(p.data_type())) + " for data type " +
                        std::to_string(p.data_type()) + where(),
                    bytes_text(p.raw_value.size()));
        p.value = std::move(*value);
        const std::uint16_t items = count("the list item count", kCountedText, "list item");
        p.list = records(items, item_, [&] { return text("the text"); });
        return p;
    }

    EventRecord event_record() {
        EventRecord e;
        e.name = text("the name");
        e.profile = text("the parameter profile");
        e.flags = u32("the flags");
        const std::uint16_t parameters = count("the parameter count", kTypeCode, "parameter type code");
        const auto codes = take(std::size_t{parameters} * kTypeCode, "the parameter type codes");
        e.parameter_types.reserve(parameters);
        for (std::size_t i = 0; i < codes.size(); i += kTypeCode) e.parameter_types.push_back(le::get16(codes, i));
        return e;
    }

    std::span<const std::uint8_t> file_;
    std::size_t at_ = 0;
    // 1-based positions of the record being read; 0 outside one.
    unsigned control_ = 0, property_ = 0, event_ = 0, item_ = 0;
};

}  // namespace

FormReadResult read_form_description(std::span<const std::uint8_t> file) noexcept {
    FormReadResult result;
    read_or_fail(result.form, result.error, "a file", [&] { return FormParser(file).parse(); });
    return result;
}

std::optional<ReadError> read_form_description(std::span<const std::uint8_t> file,
                                               const std::function<void(const ControlRecord&)>& visit) {
    std::optional<ReadError> error;
    bool done = false;
    read_or_fail(done, error, "a file", [&] {
        FormParser(file).each_control([&](ControlRecord&& c, std::uint16_t) { visit(c); });
        return true;
    });
    return error;
}

}  // namespace qz::formexport
