#include "tools/script.h"

#include <cstdio>
#include <cstdlib>
#include <editline/readline.h>
#include <string>

#include "tools/prompt_completion.h"

namespace qz::tool {

bool is_comment(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#' || line[first] == '\'';
}

int run_script(Session& session, LineReader& lines, const std::string& source) {
    std::string line;
    unsigned number = 0;
    for (;;) {
        try {
            if (!lines.next(line)) break;
        } catch (const HostFileError& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzutil: %s\n", e.what());
            return kExitUsage;
        }
        ++number;
        if (is_comment(line)) continue;
        std::string out, err;
        const bool ok = session.run(line, out, err);
        std::fputs(out.c_str(), stdout);
        if (!ok) {
            std::fflush(stdout);
            // qzutil: SOURCE:LINE: the message
            const std::string prefix = "qzutil: ";
            const std::string message = err.rfind(prefix, 0) == 0 ? err.substr(prefix.size()) : err;
            std::fprintf(stderr, "qzutil: %s:%u: %s", source.c_str(), number, message.c_str());
            return kExitUsage;
        }
    }
    return session.faulted() ? kExitFault : kExitOk;
}

namespace {

// QZUTIL_HISTORY names the history file; without it, ~/.qzutil_history.
std::string history_file() {
    if (const char* h = std::getenv("QZUTIL_HISTORY")) return h;
    if (const char* home = std::getenv("HOME")) return std::string(home) + "/.qzutil_history";
    return {};
}

}  // namespace

int run_prompt(Session& session) {
    const std::string history = history_file();
    using_history();
    install_prompt_completion();
    if (!history.empty()) read_history(history.c_str());
    std::puts("qzutil: one call or show a line; help lists the forms, quit or end of input leaves.");
    while (char* raw = readline("qz> ")) {
        std::string line(raw);
        std::free(raw);
        if (line == "quit" || line == "exit") break;
        if (is_comment(line)) continue;
        add_history(line.c_str());
        if (line == "help") {
            std::puts("NAME(arg, ...) calls an export; show @name, $name, %N, ecode, errormode, dta, keyboard, windows;\n"
                      "help NAME shows an export's page, help call the argument language, help records the layouts;\n"
                      "Tab completes export names, and layout names after {.");
            continue;
        }
        if (line.rfind("help ", 0) == 0) {
            const std::string text = prompt_help(line.substr(5));
            std::fputs(text.empty() ? "no help on that; help lists the forms\n" : text.c_str(), stdout);
            continue;
        }
        std::string out, err;
        session.run(line, out, err);
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!history.empty()) write_history(history.c_str());
    return session.faulted() ? kExitFault : kExitOk;
}

}  // namespace qz::tool
