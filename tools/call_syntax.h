// The argument language of `qzutil call`: one export call per word,
// NAME(arg, arg, ...), with arguments that lay out the caller's variables,
// records and arrays in the emulated memory the way a program would; and
// `show TARGET`, which prints a variable, a result or a piece of machine
// state without calling anything.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exports/export_table.h"
#include "frame/library.h"
#include "platform/machine.h"
#include "host/reference_host.h"
#include "tools/call_report.h"

namespace qz::tool {

class SyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A slot of a record as its definition declared it, so that changes are
// reported at the width and in the form it was written in.
struct DeclaredSlot {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // bytes
    char width = 'w';          // b, w, l (32-bit), h (String handle), s (bytes as text)
};

// A caller object the tool made: a String variable, a record or an array.
struct Variable {
    enum class Type { String, Bytes, I16Array, I32Array, F32Array, F64Array, StringArray } type;
    FarPtr address;              // for String: the handle's value
    std::uint32_t size = 0;      // bytes (for arrays: elements × width)
    std::uint32_t count = 0;     // elements, for arrays
    bool text = false;           // Bytes written as a text: a fixed-length string
    std::vector<DeclaredSlot> slots;
    std::vector<std::uint8_t> before;         // memory as it was before the call
    std::vector<std::string> strings_before;  // texts, for String and StringArray
};

// The result of an earlier call. A String result stays alive (the caller
// owns it), so %N can pass it on as a String.
struct Result {
    Kind kind = Kind::VOID;
    std::int64_t raw = 0;
};

// Keeps the named variables and the results across the calls of one run.
class Session {
public:
    enum class Output { Text, Json };

    Session(Library& lib, host::ReferenceHost& host, Output output = Output::Text)
        : lib_(lib), host_(host), output_(output) {}

    // Runs one call word or show command; prints its report to `out`.
    // Returns false when the export is not built or the word is malformed
    // (reported on `err`; nothing is called).
    bool run(const std::string& word, std::string& out, std::string& err);

    // The names of the variables defined so far ("$s", "@p").
    std::vector<std::string> variable_names() const;

    // Whether any call so far hit a memory fault.
    bool faulted() const { return faulted_; }

private:
    // `show TARGET` (tools/show.cpp): the report of a variable, a result or
    // a piece of machine state.
    std::string show(class Cursor& c);
    std::string show_variable(const std::string& name, const Variable& v, class Cursor& c);
    CallRecord call(class Cursor& c);
    std::uint32_t parse_argument(class Cursor& c, Kind kind);
    std::uint32_t result_argument(class Cursor& c, Kind kind);
    std::uint32_t variable_argument(class Cursor& c, Kind kind);
    std::uint32_t make_variable(class Cursor& c, const std::string& name, Kind kind);
    void make_record(class Cursor& c, Variable& v);
    void make_named_record(class Cursor& c, Variable& v);  // tools/record_syntax.cpp
    void make_array(class Cursor& c, Variable& v);
    std::int64_t number(class Cursor& c, unsigned bits);
    std::uint32_t slot_value(class Cursor& c, char width);
    // Reads a slot's number and writes it at `at` in the slot's width (b, w, l, h).
    void write_number_slot(class Cursor& c, FarPtr at, char width);
    std::string text_value(class Cursor& c);
    FarPtr lay_out_text(const std::string& text);
    const Variable& find_variable(class Cursor& c, const std::string& name);
    void snapshot(Variable& v);
    void report_changes(const std::string& name, Variable& v, std::vector<Change>& changes);
    Value result_value(const Result& r);
    void refuse(const std::string& word, const std::string& message, std::string& out, std::string& err);

    // What the arguments of the call being read have made: the names they
    // defined (with what each held before), the Strings and blocks laid
    // out. A call refused before its export runs undoes all of it, so a
    // malformed call changes no variable.
    struct Made {
        bool open = false;
        unsigned anonymous = 0;
        std::vector<std::pair<std::string, std::optional<Variable>>> replaced;
        std::vector<HostString> strings;
        std::vector<FarPtr> blocks;
    };
    void define(const std::string& name, const Variable& v);
    HostString new_string(const std::string& text);
    FarPtr new_block(std::uint32_t bytes);
    FarPtr new_string_array(const std::vector<std::string>& texts);
    void undo_made();

    Library& lib_;
    host::ReferenceHost& host_;
    Output output_;
    std::map<std::string, Variable> variables_;
    std::vector<std::string> used_;  // variables passed in the current call
    std::vector<Result> results_;    // of the calls so far, for %N
    unsigned anonymous_ = 0;
    bool faulted_ = false;
    Made made_;
};

// The disk transfer address the machine holds, read beneath any trace layer
// so that the tool looking at it is not traced as a call of the program's.
FarPtr observed_dta(Machine& machine);

}  // namespace qz::tool
