// Reading a form description file: the bytes of a whole file parsed into
// plain records, every value decoded by its data type. A file that is not
// one, or is damaged, gives an error that names the byte offset and what
// was expected there. Nothing is thrown; the records take memory in
// proportion to the file's size, whatever its counts claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formexport/form_format.h"

namespace qz::formexport {

// Where a file stops being what it should be.
struct ReadError {
    std::size_t offset = 0;  // of the first byte that is not as expected
    std::string expected;    // e.g. "the class name of control record 2 (12 bytes)"
    std::string found;       // e.g. "5 bytes before the end of the file"
    // "byte 42: expected ..., found ..."
    std::string message() const;
};

// How a value reads, by its data type.
enum class ValueKind : std::uint8_t {
    none,          // no value written (n = 0)
    text,          // data type 1
    integer,       // 16-bit signed: data types 2 and 12
    boolean,       // data type 4: 0 is False, any other value True
    enumerated,    // data type 6: 0 to 255
    colour,        // data type 5: 32-bit colour
    single,        // data type 7: IEEE 754 single
    long_integer,  // 32-bit signed: positions and sizes (8 to 11), 3 and every other code
};

struct PropertyValue {
    ValueKind kind = ValueKind::none;
    std::string text;          // text: its bytes, as written
    std::int32_t integer = 0;  // integer, boolean, enumerated, long_integer: the value, signed
    std::uint32_t bits = 0;    // every kind but none and text: the 16 or 32 bits as written
    float single = 0;          // single
};

// The value of `bytes` (a counted text's contents) read as a value of the
// data type in `flags`; nullopt when the byte count does not fit the data
// type (a text takes any count; the others 0 or their width).
std::optional<PropertyValue> decode_value(std::uint32_t flags, std::string_view bytes);

struct PropertyRecord {
    std::string name;
    std::uint32_t flags = 0;
    std::uint16_t number = 0;       // the position in the control model's property list
    std::string raw_value;          // the value's bytes as written
    PropertyValue value;            // decoded by data type
    std::vector<std::string> list;  // the list block's items; FontSize's decodes with decode_value

    std::uint8_t data_type() const { return formexport::data_type(flags); }
};

struct EventRecord {
    std::string name;
    std::string profile;  // empty when the event has none
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> parameter_types;
};

struct ControlRecord {
    std::size_t offset = 0;  // of the record in the file
    std::uint16_t class_code = 0;
    std::vector<std::uint8_t> toolbox_bitmap;  // 576 bytes, or empty (bitmap size 0)
    std::size_t toolbox_bitmap_offset = 0;     // in the file, when there is one
    std::string class_name;
    std::string parent_class_name;  // empty when the model names none
    std::vector<PropertyRecord> properties;
    std::vector<EventRecord> events;
};

struct FormDescription {
    std::vector<ControlRecord> controls;
};

struct FormReadResult {
    FormDescription form;            // the records, when there is no error
    std::optional<ReadError> error;  // set when the bytes are not a whole form description file
    bool ok() const { return !error.has_value(); }
};

// Parses the whole file: the signature, the control count, every record,
// and nothing after the last one.
FormReadResult read_form_description(std::span<const std::uint8_t> file) noexcept;

// The same reading, record by record: each control record goes to `visit`
// as soon as it is read and is dropped after, so that one record is held
// at a time. Gives the error where the bytes stop being a whole form
// description file (the records before it have been visited by then).
// `visit` may throw std::bad_alloc (an error then), nothing else.
std::optional<ReadError> read_form_description(std::span<const std::uint8_t> file,
                                               const std::function<void(const ControlRecord&)>& visit);

}  // namespace qz::formexport
