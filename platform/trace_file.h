// A trace file: the lines of a trace appended to a file, gathered in memory
// and written in whole lines, many at a time. Nothing is lost on the way:
// lines are written when the buffer fills, within 50 ms of being traced (a
// thread of the file's own writes them while the program runs), when the
// sink goes, at process exit, before a fork, and on a signal that ends the
// process (a fault, abort, a signal to terminate): the handler writes the
// lines out, then does what the signal's earlier action would. An exit
// that runs no exit handlers (_exit, SIGKILL) loses the last 50 ms. A
// child of a fork writes each line at once. Each write carries
// whole lines to the end of the file (O_APPEND), so lines of several
// processes tracing to one file never mix inside a line.
#pragma once

#include <string>

#include "platform/trace_config.h"

namespace qz::trace {

// A sink appending each line and its line end to the file at `path` (made
// when missing); null when the file cannot be opened, with the reason in
// `error`.
Sink file_sink(const std::string& path, std::string* error = nullptr);

}  // namespace qz::trace
