// qzutil: the library from the command line. Lists the exports and runs
// export calls in one library instance, with state kept across them: from
// the command line, from a script, or at a prompt.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "frame/default_instance.h"
#include "exports/export_table.h"
#include "frame/library.h"
#include "qzutil/qzutil.h"
#include "tools/call_syntax.h"
#include "tools/form_command.h"
#include "tools/help_text.h"
#include "tools/native_file.h"
#include "tools/scenario/scenario.h"
#include "tools/script.h"
#include "tools/record_syntax.h"

namespace {

using qz::tool::kExitFault;
using qz::tool::kExitOk;
using qz::tool::kExitUsage;

// Builds name(kind, kind) -> kind from the export's table entry; only the first arg_count entries
// of args are read.
std::string signature(const qz::ExportInfo& e) {
    std::string s = std::string(e.name) + "(";
    for (std::size_t i = 0; i < e.arg_count; ++i) {
        if (i) s += ", ";
        s += qz::kind_name(e.args[i]);
    }
    return s + ") -> " + std::string(qz::kind_name(e.result));
}

// Prints the message, if there is one, and the usage text to stderr, apart from the results on
// stdout. Returns the exit status for the caller to pass on.
int usage_error(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "qzutil: %s\n", message.c_str());
    std::fputs(qz::tool::kUsage, stderr);
    return kExitUsage;
}

int list_exports(const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error("unknown option " + args.front());
    for (const qz::ExportInfo& e : qz::export_table())
        std::printf("%-28s %-11s %-12s %s\n", std::string(e.name).c_str(), std::string(e.family).c_str(),
                    std::string(qz::entry_name(e.entry)).c_str(), signature(e).c_str());
    std::printf("# %zu exports\n", qz::export_table().size());
    return kExitOk;
}

// The options of call, run and prompt, before the calls or the file.
struct RunOptions {
    bool json = false;
    std::optional<std::string> machine;
    std::vector<std::string> rest;
};

// Reads options up to the first word that is not one and leaves the remaining words in rest. On a
// usage error the message is already printed, status is set and nullopt returned; otherwise status
// is untouched.
std::optional<RunOptions> run_options(const std::vector<std::string>& args, int& status) {
    RunOptions o;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Ends the options and is dropped itself, so a later word that starts with a dash goes to
        // rest.
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--json") {
            o.json = true;
        } else if (a == "--machine" || a.rfind("--machine=", 0) == 0) {
            if (a == "--machine") {
                if (i + 1 >= args.size()) {
                    status = usage_error("--machine needs a scenario file");
                    return std::nullopt;
                }
                // Steps over the file name too, so the loop does not read it as an option or as
                // the first call.
                o.machine = args[++i];
            } else {
                // The prefix --machine= is 10 characters long, so --machine=a.json leaves a.json.
                o.machine = a.substr(10);
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone dash has size 1 and does not come here: it goes to rest, where run_file takes
            // it as standard input.
            status = usage_error("unknown option " + a);
            return std::nullopt;
        } else {
            break;
        }
    }
    o.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return o;
}

// The instance the calls run in: the default one, or one set up by a
// scenario file.
struct Instance {
    // Set only for a scenario, and then it owns what library and host point to. The Instance must
    // therefore outlive the Session built on them.
    std::unique_ptr<qz::scenario::ScenarioInstance> scenario;
    qz::Library* library = nullptr;
    qz::host::ReferenceHost* host = nullptr;
};

Instance make_instance(const RunOptions& o) {
    Instance in;
    if (o.machine) {
        in.scenario = std::make_unique<qz::scenario::ScenarioInstance>(qz::scenario::read_scenario_file(*o.machine));
        in.library = &in.scenario->library();
        in.host = &in.scenario->host();
    } else {
        qz::DefaultInstance& d = qz::default_instance();
        in.library = &d.library;
        in.host = &d.host;
    }
    return in;
}

int run_calls(const RunOptions& o) {
    if (o.rest.empty()) return usage_error("call needs at least one CALL");
    Instance in = make_instance(o);
    qz::tool::Session session(*in.library, *in.host, o.json ? qz::tool::Session::Output::Json : qz::tool::Session::Output::Text);
    const qz::tool::CallsStopOnInterrupt interrupt;
    for (std::size_t i = 0; i < o.rest.size(); ++i) {
        const std::string& word = o.rest[i];
        if (interrupt.interrupted()) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzutil: interrupted: call %zu of %zu and the rest were not run\n", i + 1, o.rest.size());
            return qz::tool::kExitInterrupted;
        }
        std::string out, err;
        const bool ok = session.run(word, out, err);
        std::fputs(out.c_str(), stdout);
        if (!ok) {
            std::fflush(stdout);
            std::fputs(err.c_str(), stderr);
            return kExitUsage;
        }
    }
    return session.faulted() ? kExitFault : kExitOk;
}

int run_file(const RunOptions& o, bool prompt) {
    if (o.rest.size() > 1) return usage_error("run takes one FILE");
    Instance in = make_instance(o);
    qz::tool::Session session(*in.library, *in.host, o.json ? qz::tool::Session::Output::Json : qz::tool::Session::Output::Text);
    const std::string file = o.rest.empty() ? "-" : o.rest[0];
    if (file == "-") {
        if (prompt || (o.rest.empty() && isatty(STDIN_FILENO))) return qz::tool::run_prompt(session);
        qz::tool::LineReader lines(STDIN_FILENO, "(standard input)");
        return qz::tool::run_script(session, lines, "(standard input)");
    }
    if (prompt) return usage_error("prompt takes no FILE");
    // Read whole before the first line runs: a file that cannot be read
    // runs nothing.
    qz::tool::LineReader lines(qz::tool::read_native_file(file));
    return qz::tool::run_script(session, lines, file);
}

// The words after the command, and the whole line for a command that
// reads its own options.
struct CommandLine {
    std::string command;
    std::vector<std::string> args;
    int argc = 0;
    char** argv = nullptr;
};

int version_command(const CommandLine&) {
    std::printf("qzutil %s\n", qzutil_version());
    return kExitOk;
}

int help_command(const CommandLine& line) {
    const std::vector<std::string>& args = line.args;
    const std::string topic = args.empty() ? "" : args[0];
    if (topic == "records") return qz::tool::print_records_help(args.size() > 1 ? args[1] : "");
    const char* text = topic == "form" ? qz::tool::kFormHelp : qz::tool::help_text(topic);
    if (text == nullptr) return usage_error("no help on " + topic);
    std::fputs(text, stdout);
    return kExitOk;
}

int exports_command(const CommandLine& line) { return list_exports(line.args); }

int form_command(const CommandLine& line) { return qz::tool::run_form_command(line.argc - 1, line.argv + 1); }

// call, run and prompt: the run options, then the calls or the file.
int run_command(const CommandLine& line) {
    int status = kExitUsage;
    const auto options = run_options(line.args, status);
    if (!options) return status;
    if (line.command == "call") return run_calls(*options);
    return run_file(*options, line.command == "prompt");
}

// The commands by every name they answer to.
struct Command {
    std::string_view name;
    int (*run)(const CommandLine&);
};
constexpr Command kCommands[] = {
    {"--version", version_command}, {"-V", version_command},     {"version", version_command},
    {"help", help_command},         {"--help", help_command},    {"-h", help_command},
    {"exports", exports_command},   {"form", form_command},      {"call", run_command},
    {"run", run_command},           {"prompt", run_command},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage_error("");
    const CommandLine line{argv[1], std::vector<std::string>(argv + 2, argv + argc), argc, argv};
    const std::string& command = line.command;
    try {
        for (const Command& c : kCommands)
            if (c.name == command) return c.run(line);
    } catch (const qz::scenario::ScenarioError& e) {
        std::fprintf(stderr, "qzutil: %s\n", e.what());
        return kExitUsage;
    } catch (const qz::tool::NativeFileError& e) {
        std::fprintf(stderr, "qzutil: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qzutil: %s\n", e.what());
        return qz::tool::kExitInternal;
    }
    return usage_error(command[0] == '-' ? "unknown option " + command : "unknown command " + command);
}
