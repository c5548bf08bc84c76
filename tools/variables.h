// The caller objects one run of calls has made (its String variables,
// records and arrays, by name) and the results of its calls, for later
// calls and `show` to use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exports/export_table.h"
#include "frame/library.h"
#include "host/reference_host.h"

namespace qz::tool {

class Cursor;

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

// The named variables and the results across the calls of one run, and
// what the arguments of the word being read have made. A word refused
// before its export runs undoes what it made, so a malformed call changes
// no variable.
class Variables {
public:
    Variables(Library& lib, host::ReferenceHost& host) : lib_(lib), host_(host) {}

    // The making of one word's arguments: begun before it is read, kept
    // once the export is to run (what they made is the program's), undone
    // when the word is refused.
    void begin_word() { made_ = Made{true, anonymous_, {}, {}, {}}; }
    void keep_made() { made_ = Made{}; }
    void undo_made();

    // Defines or redefines a name; undone with the word.
    void define(const std::string& name, const Variable& v);
    // The variable of a name; a syntax error at `c` when there is none.
    const Variable& find(Cursor& c, const std::string& name) const;
    Variable& at(const std::string& name) { return variables_.at(name); }
    // The names defined so far ("$s", "@p").
    std::vector<std::string> names() const;
    // A name for a variable the word makes without naming it: "$1", "@2".
    std::string anonymous_name(char prefix) { return prefix + std::to_string(++anonymous_); }

    // Caller memory for the word, given back when it is undone.
    HostString new_string(const std::string& text);
    FarPtr new_block(std::uint32_t bytes);
    FarPtr new_string_array(const std::vector<std::string>& texts);
    // A NUL-terminated copy of the text in a block of its own.
    FarPtr lay_out_text(const std::string& text);

    void add_result(const Result& r) { results_.push_back(r); }
    const std::vector<Result>& results() const { return results_; }
    // %N; a syntax error at `c` when no call gave it.
    const Result& result(Cursor& c, std::int64_t n) const;

private:
    struct Made {
        bool open = false;
        unsigned anonymous = 0;
        std::vector<std::pair<std::string, std::optional<Variable>>> replaced;
        std::vector<HostString> strings;
        std::vector<FarPtr> blocks;
    };

    Library& lib_;
    host::ReferenceHost& host_;
    std::map<std::string, Variable> variables_;
    std::vector<Result> results_;  // of the calls so far, for %N
    unsigned anonymous_ = 0;
    Made made_;
};

}  // namespace qz::tool
