// qzutil: the library from the command line. Lists the exports and runs
// export calls in one library instance, with state kept across them.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "frame/default_instance.h"
#include "frame/export_table.h"
#include "frame/library.h"
#include "tools/call_syntax.h"
#include "tools/form_command.h"

namespace {

constexpr const char* kUsage =
    "usage: qzutil exports [--pending|--built]   list every export with its signature\n"
    "       qzutil call CALL [CALL ...]          run export calls in one library instance\n"
    "       qzutil form FILE [--bitmap DIR]      a form description file as JSON; toolbox bitmaps as PNG files\n"
    "       qzutil help [call|form]              this text, or the call syntax, or the form command\n"
    "\n"
    "QZUTIL_TRACE=relay,dos,global,kernel,dialogs (or all) traces every export call and the\n"
    "platform services under it to standard error (QZUTIL_TRACE_FILE=FILE: appended there);\n"
    "relay:fileio,QZCOPYFILE traces only those families and exports.\n";

constexpr const char* kCallHelp = R"(qzutil call CALL [CALL ...]

Each CALL is one shell word: NAME(arg, arg, ...), or NAME alone for an export
without arguments. The calls run in order in one library instance, so the
library error code, open files, arrays and named variables carry over.

For each call qzutil prints one line
    NAME = result  ecode=N
then one line per memory fault the call hit, and one line for each change
the call made to a variable it was passed:
    $s: "old" -> "new"           a String variable
    @p+0x90: 0 -> 5              a 16-bit slot of a record (32-bit for .l slots is shown as two words)
    @a(3): 7 -> 1                element 3 of an array
String results are printed quoted, with \\, \", \n, \r, \t and \xHH escapes.

Arguments, by the kind the export table gives:
  I16, I32, CTL   a number: 12, -1, 0x1F; it must fit the argument's width, signed
                  or unsigned (0xFFFB and -5 are the same Integer); so must slot
                  and array values
  BSTR            "text" (laid out NUL-terminated), or null for a null address
  HSTR            "text" makes a String variable; $name="text" names it; $name reuses it
  REF             a record, an array or a fixed-length string laid out in caller memory:
                    {190}                      a zero-filled record of 190 bytes
                    {190: 0x90=5 0xba.l=1056 0x10.s="AB" 0x20.b=7}
                                               with 16-bit (default, .w), 32-bit (.l),
                                               byte (.b) slots and bytes (.s) set
                    i16[3,1,2] i32[...] f32[1.5,-2] f64[...]   arrays of numbers
                    str["b","a"]               a String array (4-byte handles)
                    "bytes"                    a fixed-length string
                  @name=... names any of these; @name passes it again later
  FARV            a number, or &@name for the far address of a named variable
  AREA            area: a fresh result area in the caller's data segment
  any number      %N: the result of call N of this run (%1 is the first), e.g. a
                  DOS handle or a Torvel array handle
Text escapes: \n \r \t \0 \xHH \\ \"

Exit status: 0 when every call ran, 2 on a malformed call or an export that
is not built yet (the remaining calls are not run).

Example:
  qzutil call 'QZECODESET(-5)' 'QZECODE' 'QZTORVELERRORTEXT(258)'
)";

std::string signature(const qz::ExportInfo& e) {
    std::string s = std::string(e.name) + "(";
    for (std::size_t i = 0; i < e.arg_count; ++i) {
        if (i) s += ", ";
        s += qz::kind_name(e.args[i]);
    }
    return s + ") -> " + std::string(qz::kind_name(e.result));
}

int list_exports(int argc, char** argv) {
    const bool only_pending = argc > 2 && std::strcmp(argv[2], "--pending") == 0;
    const bool only_built = argc > 2 && std::strcmp(argv[2], "--built") == 0;
    std::size_t built = 0;
    for (const qz::ExportInfo& e : qz::export_table()) {
        built += e.built;
        if ((only_pending && e.built) || (only_built && !e.built)) continue;
        std::printf("%-28s %-11s %-8s %s\n", std::string(e.name).c_str(), std::string(e.family).c_str(),
                    e.built ? "built" : "pending", signature(e).c_str());
    }
    std::printf("# %zu exports, %zu built\n", qz::export_table().size(), built);
    return 0;
}

int run_calls(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    qz::DefaultInstance& instance = qz::default_instance();
    qz::tool::Session session(instance.library, instance.host);
    for (int i = 2; i < argc; ++i) {
        std::string out, err;
        const bool ok = session.run(argv[i], out, err);
        std::fputs(out.c_str(), stdout);
        if (!ok) {
            std::fflush(stdout);
            std::fputs(err.c_str(), stderr);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "help";
    try {
        if (command == "exports") return list_exports(argc, argv);
        if (command == "call") return run_calls(argc, argv);
        if (command == "form") return qz::tool::run_form_command(argc - 1, argv + 1);
        if (command == "help" || command == "--help" || command == "-h") {
            if (argc > 2 && std::strcmp(argv[2], "call") == 0) std::fputs(kCallHelp, stdout);
            else if (argc > 2 && std::strcmp(argv[2], "form") == 0) std::fputs(qz::tool::kFormHelp, stdout);
            else std::fputs(kUsage, stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qzutil: %s\n", e.what());
        return 1;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
