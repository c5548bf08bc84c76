// How the readers of the form description file and of its bitmaps stop at
// the first byte that is not as expected: a failure thrown inside the
// reader and given to the caller as an error value, never as an exception.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "formexport/form_reader.h"

namespace qz::formexport {

struct ReadFailure {
    ReadError error;
};

[[noreturn]] inline void fail_at(std::size_t offset, std::string expected, std::string found) {
    throw ReadFailure{{offset, std::move(expected), std::move(found)}};
}

// "1 byte", "2 bytes"; "1 control record", "2 control records".
inline std::string counted_noun(std::uint64_t n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}
inline std::string bytes_text(std::uint64_t n) { return counted_noun(n, "byte"); }

// Runs `read` and stores what it gives in `value`, or the error it stopped
// at (memory running out too) in `error`.
template <class Value, class Read>
void read_or_fail(Value& value, std::optional<ReadError>& error, std::string_view what, Read&& read) noexcept {
    try {
        value = read();
    } catch (ReadFailure& f) {
        error = std::move(f.error);
    } catch (const std::bad_alloc&) {
        error = ReadError{0, std::string(what) + " that fits in memory", "too little memory"};
    }
}

}  // namespace qz::formexport
