// Calls read as lines: a script file or standard input (`qzutil run`), and
// the interactive prompt, where each line runs at once in the same
// instance.
#pragma once

#include <string>

#include "tools/call_syntax.h"
#include "tools/host_file.h"

namespace qz::tool {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInternal = 1;
inline constexpr int kExitUsage = 2;  // unknown option, malformed call, export not built, unreadable file
inline constexpr int kExitFault = 3;  // every call ran, but one hit a memory fault

// Whether a line holds no call: blank, or a comment (# or ' first).
bool is_comment(const std::string& line);

// Runs one call per line; stops at the first malformed line, naming the
// source and line, and at a read error, saying why. Gives the exit status.
int run_script(Session& session, LineReader& lines, const std::string& source);

// The prompt: line editing and history; a malformed line is reported and
// the session goes on. Gives the exit status.
int run_prompt(Session& session);

}  // namespace qz::tool
