// The argument language of `qzutil call`: one export call per word,
// NAME(arg, arg, ...), with arguments that lay out the caller's variables,
// records and arrays in the emulated memory the way a program would.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/export_table.h"
#include "frame/library.h"
#include "host/reference_host.h"

namespace qz::tool {

class SyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A caller object the tool made: a String variable, a record or an array.
struct Variable {
    enum class Type { String, Bytes, I16Array, I32Array, F32Array, F64Array, StringArray } type;
    FarPtr address;              // for String: the handle's value
    std::uint32_t size = 0;      // bytes (for arrays: elements × width)
    std::uint32_t count = 0;     // elements, for arrays
    std::vector<std::uint8_t> before;       // memory as it was before the call
    std::vector<std::string> strings_before;  // texts, for String and StringArray
};

// Keeps the named variables across the calls of one run.
class Session {
public:
    Session(Library& lib, host::ReferenceHost& host) : lib_(lib), host_(host) {}

    // Runs one call word; prints its report to `out`. Returns false when the
    // export is not built or the word is malformed (reported on `err`).
    bool run(const std::string& word, std::string& out, std::string& err);

private:
    std::uint32_t parse_argument(class Cursor& c, Kind kind);
    std::uint32_t make_variable(class Cursor& c, const std::string& name, Kind kind);
    void snapshot(Variable& v);
    void report_changes(const std::string& name, Variable& v, std::string& out);

    Library& lib_;
    host::ReferenceHost& host_;
    std::map<std::string, Variable> variables_;
    std::vector<std::string> used_;  // variables passed in the current call
    std::vector<std::int64_t> results_;  // of the calls so far, for %N
    unsigned anonymous_ = 0;
};

// Text with C-style escapes for every byte outside printable ASCII.
std::string escape(const std::string& bytes);

}  // namespace qz::tool
