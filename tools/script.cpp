#include "tools/script.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <editline/readline.h>
#include <iterator>
#include <optional>
#include <string>

#include "tools/prompt_completion.h"

namespace qz::tool {

bool is_comment(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#' || line[first] == '\'';
}

namespace {

volatile std::sig_atomic_t interrupt_seen = 0;

extern "C" void note_interrupt(int) { interrupt_seen = 1; }

}  // namespace

CallsStopOnInterrupt::CallsStopOnInterrupt() {
    interrupt_seen = 0;
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // Reads go on (the next line is read, then not run); the handler goes
    // back to the default after the first, so a second Ctrl-C ends at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, &previous_);
}

CallsStopOnInterrupt::~CallsStopOnInterrupt() {
    sigaction(SIGINT, &previous_, nullptr);
}

bool CallsStopOnInterrupt::interrupted() const { return interrupt_seen != 0; }

int run_script(Session& session, LineReader& lines, const std::string& source) {
    const CallsStopOnInterrupt interrupt;
    std::string line;
    unsigned number = 0;
    for (;;) {
        try {
            if (!lines.next(line)) break;
        } catch (const NativeFileError& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzutil: %s\n", e.what());
            return kExitUsage;
        }
        ++number;
        if (is_comment(line)) continue;
        if (interrupt.interrupted()) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzutil: %s:%u: interrupted: this line and the rest were not run\n", source.c_str(), number);
            return kExitInterrupted;
        }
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

// The signal that arrived while the prompt waited or a call ran: SIGINT
// cancels the line or, after the call, returns to the prompt; SIGHUP and
// SIGTERM end the session as the end of input does.
volatile std::sig_atomic_t pending_signal = 0;

extern "C" void note_signal(int signal) { pending_signal = signal; }

// The prompt's keys come through here: a signal ends the read, and the
// line being typed ends with it (and is dropped).
int read_key(FILE*) {
    for (;;) {
        if (pending_signal == SIGINT) return '\n';
        if (pending_signal != 0) return EOF;
        unsigned char key;
        const ssize_t n = ::read(STDIN_FILENO, &key, 1);
        if (n == 1) return key;
        if (n < 0 && errno == EINTR) continue;
        return EOF;
    }
}

// Catches the signals for the life of the prompt, without restarting
// reads, and puts the previous handlers back.
class PromptSignals {
public:
    PromptSignals() {
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~PromptSignals() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    }
    PromptSignals(const PromptSignals&) = delete;
    PromptSignals& operator=(const PromptSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};
    struct sigaction previous_[std::size(kSignals)] {};
};

// Typed text, in the locale's character set, as Windows ANSI (code page
// 1252) bytes, the library's texts; nullopt, with the reason, when a
// character has no code there.
std::optional<std::string> ansi_of_typed(const std::string& typed, std::string& why) {
    const bool ascii = std::all_of(typed.begin(), typed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return typed;
    iconv_t to_ansi = iconv_open("CP1252", nl_langinfo(CODESET));
    if (to_ansi == reinterpret_cast<iconv_t>(-1)) {
        why = std::string("the terminal's character set ") + nl_langinfo(CODESET) + " cannot be converted to code page 1252";
        return std::nullopt;
    }
    std::string out(typed.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(typed.data());
    std::size_t in_left = typed.size();
    char* at = out.data();
    std::size_t out_left = out.size();
    const std::size_t done = iconv(to_ansi, &in, &in_left, &at, &out_left);
    iconv_close(to_ansi);
    if (done == static_cast<std::size_t>(-1)) {
        // The character at `in`: as many bytes as its leading byte says in
        // UTF-8, else one.
        const std::size_t offset = static_cast<std::size_t>(in - typed.data());
        std::size_t length = 1;
        const unsigned char lead = static_cast<unsigned char>(typed[offset]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        why = "'" + typed.substr(offset, std::min(length, typed.size() - offset)) +
              "' has no code in Windows ANSI (code page 1252), the library's character set";
        return std::nullopt;
    }
    out.resize(out.size() - out_left);
    return out;
}

// Answers a line typed at the prompt: help, or a word run in the session
// with its report and refusal both on standard output. False when the
// line asked for help or could not be run, so nothing ran.
bool answer_line(Session& session, const std::string& line) {
    if (line == "help") {
        std::puts("NAME(arg, ...) calls an export; show @name, $name, %N, ecode, errormode, dta, keyboard, windows;\n"
                  "help NAME shows an export's page, help call the argument language, help records the layouts;\n"
                  "Tab completes export names, layout names after {, and variable names after $ or @.");
        return false;
    }
    if (line.rfind("help ", 0) == 0) {
        const std::string text = prompt_help(line.substr(5));
        std::fputs(text.empty() ? "no help on that; help lists the forms\n" : text.c_str(), stdout);
        return false;
    }
    std::string why;
    const std::optional<std::string> ansi = ansi_of_typed(line, why);
    if (!ansi) {
        std::printf("qzutil: not run: %s\n", why.c_str());
        std::fflush(stdout);
        return false;
    }
    std::string out, err;
    session.run(*ansi, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stdout);
    return true;
}

}  // namespace

int run_prompt(Session& session) {
    const std::string history = history_file();
    // Typed characters in the user's locale (libedit reads them as such).
    std::setlocale(LC_CTYPE, "");
    using_history();
    install_prompt_completion(session);
    if (!history.empty()) read_history(history.c_str());
    const auto save_history = [&] {
        if (!history.empty()) write_history(history.c_str());
    };
    const PromptSignals signals;
    rl_catch_signals = 0;
    rl_getc_function = read_key;
    std::puts("qzutil: one call or show a line; help lists the forms, quit or end of input leaves.");
    for (;;) {
        pending_signal = 0;
        char* raw = readline("qz> ");
        if (pending_signal == SIGINT) {
            // The line typed so far is dropped; the prompt comes again.
            std::free(raw);
            std::fputs("^C\n", stdout);
            std::fflush(stdout);
            continue;
        }
        if (raw == nullptr) {
            // Ctrl-D leaves the shell's prompt on a line of its own.
            if (isatty(STDIN_FILENO)) std::fputs("\n", stdout);
            break;
        }
        std::string line(raw);
        std::free(raw);
        if (line == "quit" || line == "exit") break;
        if (is_comment(line)) continue;
        add_history(line.c_str());
        save_history();
        if (!answer_line(session, line)) continue;
        if (pending_signal == SIGINT) std::fputs("qzutil: interrupted: the call ran to its end (a call is not stopped half-way)\n", stdout);
        std::fflush(stdout);
        if (pending_signal != 0 && pending_signal != SIGINT) break;
    }
    save_history();
    const int signal = pending_signal;
    if (signal == SIGHUP || signal == SIGTERM) return 128 + signal;
    return session.faulted() ? kExitFault : kExitOk;
}

}  // namespace qz::tool
