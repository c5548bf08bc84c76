// The argument language of `qzutil call`: one export call per word,
// NAME(arg, arg, ...), with arguments that lay out the caller's variables,
// records and arrays in the emulated memory the way a program would; and
// `show TARGET`, which prints a variable, a result or a piece of machine
// state without calling anything.
#pragma once

#include <cstdint>
#include <functional>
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
#include "tools/variables.h"

namespace qz::tool {

class SyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments of one call word (NAME(arg, ...)) and lays out in
// the emulated memory, through the run's variables, what they make.
class ArgumentParser {
public:
    ArgumentParser(Library& lib, host::ReferenceHost& host, Variables& variables)
        : lib_(lib), host_(host), variables_(variables) {}

    // NAME(arg, ...): the export named, its arguments in `record` as
    // written and `args` as passed. A syntax error for anything else.
    const ExportInfo& read_call(class Cursor& c, CallRecord& record, std::vector<std::uint32_t>& args);
    // The variables the call is passed, each once, by name.
    std::vector<std::string> passed() const;

private:
    std::uint32_t parse_argument(class Cursor& c, Kind kind);
    std::uint32_t result_argument(class Cursor& c, Kind kind);
    std::uint32_t variable_argument(class Cursor& c, Kind kind);
    std::uint32_t make_variable(class Cursor& c, const std::string& name, Kind kind);
    void make_record(class Cursor& c, Variable& v);
    void make_named_record(class Cursor& c, Variable& v);  // tools/record_syntax.cpp
    // A record of `size` bytes, its fields read by `field` up to '}' (or
    // none without ':'); both record forms read through it.
    void read_record(class Cursor& c, Variable& v, std::uint32_t size, const std::function<void()>& field);
    // A slot's value written at its place, and the slot declared: a text
    // for .s, of at most `room` bytes (else `too_long` is the error), a
    // number of the slot's width else.
    void write_slot(class Cursor& c, Variable& v, DeclaredSlot slot, std::size_t room, const std::string& too_long);
    void make_array(class Cursor& c, Variable& v);
    void read_text_item(class Cursor& c, std::vector<std::string>& texts);
    void read_integer_item(class Cursor& c, unsigned bits, std::vector<std::int64_t>& integers);
    std::int64_t number(class Cursor& c, unsigned bits);
    std::int64_t variable_address(class Cursor& c);
    std::int64_t window_number(class Cursor& c, const std::string& form);
    std::uint32_t slot_value(class Cursor& c, char width);
    std::uint32_t string_slot_value(class Cursor& c);
    // Reads a slot's number and writes it at `at` in the slot's width (b, w, l, h).
    void write_number_slot(class Cursor& c, FarPtr at, char width);
    std::string text_value(class Cursor& c);
    // Marks a variable as passed to the call: its changes are reported.
    void pass(const std::string& name) { used_.push_back(name); }

    Library& lib_;
    host::ReferenceHost& host_;
    Variables& variables_;
    std::vector<std::string> used_;  // variables passed in the call
};

// Runs the words of one run: each a call or a `show`, with the variables
// and results kept across them.
class Session {
public:
    enum class Output { Text, Json };

    Session(Library& lib, host::ReferenceHost& host, Output output = Output::Text)
        : lib_(lib), host_(host), output_(output), variables_(lib, host) {}

    // Runs one call word or show command; prints its report to `out`.
    // Returns false when the export is not built or the word is malformed
    // (reported on `err`; nothing is called).
    bool run(const std::string& word, std::string& out, std::string& err);

    // The names of the variables defined so far ("$s", "@p").
    std::vector<std::string> variable_names() const { return variables_.names(); }

    // Whether any call so far hit a memory fault.
    bool faulted() const { return faulted_; }

private:
    CallRecord call(class Cursor& c);
    void refuse(const std::string& word, const std::string& message, std::string& out, std::string& err);

    Library& lib_;
    host::ReferenceHost& host_;
    Output output_;
    Variables variables_;
    bool faulted_ = false;
};

// The disk transfer address the machine holds, read beneath any trace layer
// so that the tool looking at it is not traced as a call of the program's.
FarPtr observed_dta(Machine& machine);

}  // namespace qz::tool
