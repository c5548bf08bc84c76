// Calls read as lines: a script file or standard input (`qzutil run`), and
// the interactive prompt, where each line runs at once in the same
// instance.
#pragma once

#include <csignal>
#include <string>

#include "tools/call_syntax.h"
#include "tools/native_file.h"

namespace qz::tool {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInternal = 1;
inline constexpr int kExitUsage = 2;  // unknown option, malformed call, export not built, unreadable file
inline constexpr int kExitFault = 3;  // every call ran, but one hit a memory fault
inline constexpr int kExitInterrupted = 130;  // Ctrl-C stopped the calls not yet begun

// For the life of a run of several calls (a script, `qzutil call A B ...`):
// the first Ctrl-C lets the running call end and stops the calls after it;
// a second one ends the process at once, as Ctrl-C does without this.
class CallsStopOnInterrupt {
public:
    CallsStopOnInterrupt();
    ~CallsStopOnInterrupt();
    CallsStopOnInterrupt(const CallsStopOnInterrupt&) = delete;
    CallsStopOnInterrupt& operator=(const CallsStopOnInterrupt&) = delete;

    // Whether Ctrl-C came: the next call is not to begin.
    bool interrupted() const;

private:
    struct sigaction previous_ {};
};

// Whether a line holds no call: blank, or a comment (# or ' first).
bool is_comment(const std::string& line);

// Runs one call per line; stops at the first malformed line, naming the
// source and line, and at a read error, saying why. Gives the exit status.
int run_script(Session& session, LineReader& lines, const std::string& source);

// The prompt: line editing and history; a malformed line is reported and
// the session goes on. Gives the exit status.
int run_prompt(Session& session);

}  // namespace qz::tool
