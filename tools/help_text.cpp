#include "tools/help_text.h"

#include <string>

#include "tools/form_command.h"
#include "tools/reference_pages.h"

namespace qz::tool {

const char* const kUsage =
    "usage: qzutil call [--json] [--machine FILE] CALL...   run calls in one library instance\n"
    "       qzutil run [--json] [--machine FILE] [FILE|-]   run a script, one call a line\n"
    "       qzutil prompt [--json] [--machine FILE]         the interactive prompt\n"
    "       qzutil exports                                  every export with its entry and signature\n"
    "       qzutil form FILE [--bitmap DIR]                 a form description file as JSON\n"
    "       qzutil help [call|show|run|scenario|environment|facts|exit|form|files]\n"
    "       qzutil help records [LAYOUT]                    the named record layouts\n"
    "       qzutil help EXPORT                              the reference page of an export\n"
    "       qzutil --version | -V                           the version, such as 1.0.3\n";

namespace {

constexpr const char* kCall = R"(CALLS
  Each CALL is NAME(arg, arg, ...), or NAME alone for an export without
  arguments; `show TARGET` prints a value without calling anything. All
  calls of a run share one library instance: the library error code, open
  files, arrays, named variables and results carry over. A call refused as
  malformed changes no variable: what its arguments defined is gone again.

  For each call qzutil prints
      NAME = result  ecode=N
  then a line per memory fault the call hit, a line when the Windows error
  mode or the DTA differ after the call from before it, and a line per
  change the call made to a variable it was passed:
      $s: "old" -> "new"          a String variable
      @p+0x90: 0 -> 5             a word of a record (undeclared slots)
      @p+0xba: 0 -> 70000         a slot declared .l is one 32-bit value
      @p+0x10: "    " -> "ABCD"   a slot declared .s, or a run of changed
                                  words that reads as text, is a text
      @f: "AB  " -> "XY  "        a fixed-length string, as text
      @a(3): 7 -> 1               element 3 of an array
  Integers are printed signed (an Integer result of 0xFFFF prints -1).
  Texts are printed quoted, with \\, \", \n, \r, \t and \xHH escapes.

ARGUMENTS, by the kind the export table gives (qzutil exports)
  I16, I32, CTL  a number: 12, -1, 0x1F; it must fit the argument, signed or
                 unsigned (0xFFFB and -5 are the same Integer)
  BSTR           "text" (laid out NUL-terminated), r"text", null (a null
                 address), $s (the String's text), @f="text" (a named text)
  HSTR           "text" makes a String variable; $name="text" names it;
                 $name passes it again; %N passes a String result
  REF            a record, an array or a fixed-length string in caller memory:
                   {190}                       190 zero bytes
                   {190: 0x90=5 0xba.l=70000 0x10.s="AB" 0x20.b=7 0x30.h=$s}
                     .w 16-bit (default), .l 32-bit, .b byte, .s bytes,
                     .h a String's handle ($s, $s="text", "text" or %N)
                   i16[3,1,2]  i32[...]  f32[1.5,-2]  f64[...]  str["b","a"]
                   "bytes"                     a fixed-length string
                 @name=... names any of these; @name passes it again;
                 a bare number is a raw far address (0x12370000)
  FARV           a number, or &@name, the far address of a variable
  AREA           area: a fresh result area in the caller's data segment

NUMBERS (arguments and record slots)
  12, -1, 0x1F     literal numbers
  %N               the result of call N of this run (%1 is the first)
  &@name, &@name+6 the far address of a variable, or of a byte inside it
  seg(@name), off(@name)   the selector and the offset of that address
                   (a variable reached through these, or through &@name, is
                   reported like one passed itself)
  window("Title")  the handle of the window with that title
  control("Title") the host's control handle of that window (a CTL argument)

TEXTS
  "..."            escapes \n \r \t \0 \xHH \\ \"; any other backslash is
                   refused (write \\ for one, or use a raw text)
  r"T:\SUB\A.TXT"  a raw text: backslashes as they are, no escapes
  522*"ab"         repeats; in a str[...] array, 522 elements of "ab"
  file("path")     the bytes of a native file (a regular file of at most
                   16 MiB; see NATIVE FILES)
  In arrays: 700*0 (700 zeros), 1..700 (a range of integers).

Example:
  qzutil call 'QZECODESET(-5)' 'QZECODE' 'QZTORVELERRORTEXT(258)'
)";

constexpr const char* kShow = R"(SHOW
  A show prints "TARGET: value" (a call prints "NAME = result  ecode=N"):
  show @p              a record: its bytes in hex and as text
  show @p+0x90         a word, signed, in hex and unsigned
  show @p+0x90.l       a 32-bit slot as one number (.b a byte, .w a word)
  show @p+0x10.x8      8 bytes in hex; .s8 the same bytes as a text
  show @a  show @a(3)  an array, or one element
  show $s              a String variable and its handle
  show %N              the result of call N
  show ecode           the library error code
  show errormode       the Windows error mode (SetErrorMode)
  show dta             the DOS disk transfer address, and the library's own
  show keyboard        the keyboard state table: every key not 0
  show printers        the printers, their drivers, the dialog answers queued
  show windows         every window: handle, class, title, parent, items

JSON (--json)
  Every call prints one JSON object on one line:
    {"call":N, "name":..., "arguments":[{"kind","text","raw"}...],
     "result":{"kind","value","raw"}, "ecode":N, "faults":[texts],
     "changes":[{"where","type","before","after"}...],
     "error_mode":{"before","after"}, "dta":{"before","after"}}
  A change's type is i16, i32, u8, f32, f64, text or handle. Every show
  prints one object with "show" and "value"; a refused call prints
  {"refused": the call as written, "error": the message} (and the message
  on standard error). Texts are Windows ANSI bytes:
  each byte is the character of its code (0x80 to 0xFF are U+0080 to U+00FF).
)";

constexpr const char* kRun = R"(SCRIPTS AND THE PROMPT
  qzutil run FILE runs one call (or show) a line, all in one instance; lines
  that are blank or start with # or ' are comments. A line may be of any
  length up to 64 MiB. FILE is read whole before its first line runs (see
  NATIVE FILES). `qzutil run -`, or `qzutil run` with standard input not a
  terminal, reads standard input as it comes. A malformed line stops the
  script and is reported as FILE:LINE: message; a read error stops it with
  the reason. Either exits 2.
  qzutil prompt (or `qzutil run` at a terminal) reads calls with line
  editing and history; each line runs at once in the same instance, and a
  malformed line is reported and the session goes on. quit, exit or end of
  input leave; help lists the forms; Tab completes export names, layout
  names after {, help topics after help, and variable names after $ or @.

CTRL-C
  A call is never stopped half-way: the library has no point where a call
  could give up cleanly. So Ctrl-C stops what lies between calls:
  - at the prompt, the line being typed is dropped and the prompt comes
    again; during a call, the call runs to its end, then the prompt says
    "interrupted" and comes again (variables and history are kept);
  - in qzutil run and in qzutil call with several calls, the running call
    runs to its end and prints its report; the calls after it are not run,
    qzutil says from which one on, and exits 130. A second Ctrl-C ends
    qzutil at once, the running call with it.

NATIVE FILES
  Every native file the tool reads (a script, a scenario file, a file("...")
  text, a scenario bitmap {"file": ...}) must be a regular file of at most
  64 MiB (a file() text at most 16 MiB). It is opened without waiting and
  checked before anything is read: a directory, a device such as /dev/zero,
  a FIFO, a socket or a larger file is refused at once with the reason
  (exit 2), and nothing runs.
)";

constexpr const char* kScenario = R"(THE SCENARIO FILE (--machine FILE)
  A JSON object that sets up the machine the calls run on. Every key is
  optional; an unknown key, or a key missing where one is needed (a
  printer's device, say), is an error naming its place. Its settings go
  over the environment's (see ENVIRONMENT); the file is read as NATIVE FILES
  says.
  {
    "memory_budget": 1048576,              global memory, bytes
    "dos": {"version": "5.0", "sharing": true, "dpmi": true,
            "handle_capacity": 40,
            "failures": [{"service": "lock", "call": 1, "times": 2,
                          "error": 33},
                         {"service": "write", "call": 3, "full_disk": true}],
                 the Nth call of a service (counted from the first call
                 after set-up) and the times-1 after it answer the DOS error;
                 services: create open close read write remove seek
                 get_attributes set_attributes find_first find_next rename
                 lock unlock commit make_directory create_replacement
                 (a file replaced whole: copies, LZ expansions onto a file,
                 profiles, array files; remove counts forced deletes too)
            "drives": {"C": "/host/dir",   the whole drive map, when given
                       "D": {"path": "/host/d", "label": "DATA"},
                       "R": {"path": "/srv/data", "read_only": true},
                       "M": {"memory": {"README.TXT": "hello\r\n",
                                        "SUB/NOTES.TXT": "", "EMPTY/": ""}}}},
                 a map given here replaces the environment's, the library's
                 own folder too: the Windows directory is then C:\WINDOWS
                 and the program's file C:\VBAPP\PROGRAM.EXE, neither made;
                 a drive kept in "memory" holds the files given (path from
                 its root, names between / or \, a directory ending in
                 one: contents) and whatever the calls write, nothing on
                 disk, with the same names, aliases and rules
    "libraries": [{"file": "C:\\CUSTOM.VBX", "module": "CUSTOM",
                   "bitmaps": {"7": {"size": 576}}}],
                 a 16-bit library file written on the machine's disk, with
                 bitmap resources: {"size": n} (a pattern), {"hex": "0A 1B"}
                 or {"file": "/host/path"}
    "forms": [{"title": "Form2", "active": true,
               "plain_windows": ["Static"],
               "controls": [
                 {"model": "TextBox", "values": {"0": {"text": "Text1"}}},
                 {"model": {"class": "Gauge", "parent": "PictureBox",
                            "bitmap": 7,
                            "properties": [0, {"name": "Needle", "flags": 2,
                                               "enumeration": ["0 - Off"]}],
                            "events": [0, {"name": "Turned",
                                           "parameters": [1, 3],
                                           "profile": "Step As Integer,Angle As Single",
                                           "flags": 0}]},
                  "caption": "Gauge1",
                  "values": {"0": {"text": "Gauge1"}, "1": {"word": 4},
                             "2": {"long": 70000}, "3": {"single": 8.25},
                             "4": "fails"}}]}],
               a model is "TextBox" (the run time's own), any other class
               name (CtlName and Click only), or a description: standard
               properties and events by number, the model's own by
               descriptor; values are by property number
    "list_boxes": [{"class": "ListBox", "title": "List1", "form": "Form2",
                    "items": ["a", "b"]}],       ComboBox too
    "keyboard": {"0x2D": 1},               the keyboard state table
    "printers": [{"device": "Old", "driver": "OLDDRV", "port": "LPT1:",
                  "ext_device_mode": false, "driver_installed": true}],
                 replaces the machine's printers ([] for none)
    "print_device_names": false,           the print dialog confirms without
                                           a device-names block
    "common_dialogs": false,               no common dialog library
    "lz_expand": false,                    no LZ expansion library
    "error_text": "missing",               or "unlockable", "present"
    "dialog_answers": "ok file=A.TXT; cancel",  as QZUTIL_DIALOG_ANSWERS
    "dialogs": "scripted",                 or "desktop", "auto", as QZUTIL_DIALOGS
    "comment": "anything"
  }
  Use window("Form2") for a form's handle, e.g.
    qzutil call --machine m.json 'QZPROPC("FORM.DSC", window("Form2"), "C:\\CUSTOM.VBX")'
)";

constexpr const char* kEnvironment = R"(ENVIRONMENT
  QZUTIL_DRIVE_<L>       the native directory of drive L: (empty: unmapped;
                         DIR:ro write-protected: every change fails with
                         DOS error 19); only C: is mapped unless you map
                         more (QZUTIL_DRIVE_Z=/ for the whole host).
                         Nothing is made in it until the program writes;
                         a folder on /proc, /sys and the like is refused
  QZUTIL_LABEL_<L>       the volume label of drive L:
  QZUTIL_OWN_DRIVE       the drive letter of the library's own folder
                         (default C:, or W: when QZUTIL_DRIVE_C is set;
                         empty: none)
  QZUTIL_WINDOWS_DIR     the Windows directory as a DOS path, such as
                         C:\WINDOWS (default: WINDOWS in the own folder);
                         its SYSTEM is the system directory; nothing is
                         made there
  QZUTIL_DOS_VERSION     the DOS version, such as 5.0 (default 6.22)
  QZUTIL_SHARING         1 or 0: file sharing installed (default 1)
  QZUTIL_DPMI            1 or 0: DPMI present (default 1)
  QZUTIL_DIALOG_ANSWERS  the scripted dialog answers, separated by ';':
                         ok or cancel, then file=, filter=, readonly,
                         color=, face=, points=, bold, italic, underline,
                         strikeout, printer=, copies=, from=, to=; help first
                         presses the Help button; an answer the dialog turns
                         down (a file not there, pages it has not, From after
                         To) gives way to the next
  QZUTIL_DIALOGS         who answers the dialogs: scripted (the answers
                         above), desktop (the desktop dialog module); unset:
                         the scripted answers when QZUTIL_DIALOG_ANSWERS is
                         set, else the desktop module when there is a display
  QZUTIL_DIALOG_MODULE   the desktop dialog module's file
  QZUTIL_HISTORY         the prompt's history file (default ~/.qzutil_history)
  QZUTIL_TRACE           trace channels and picks, separated by ',': relay (every
                         export call on entry and return: arguments, result,
                         ecode, faults, time), dos, global (allocations and
                         releases), kernel, dialogs, all; a family or export
                         name (relay:fileio,QZCOPYFILE) traces only those calls
                         and the services under them; lines go to stderr
  QZUTIL_TRACE_FILE      append the trace lines to this file instead
  XDG_DATA_HOME          where the library's own folder is, when set to an
                         absolute path ($XDG_DATA_HOME/qzutil/drive_c)
  HOME                   else where it is ($HOME/.qzutil/drive_c; unset or
                         empty: the home in the password database). It is
                         made mode 0700 and refused when it is a link,
                         another user's or writable by others: set
                         QZUTIL_DRIVE_C to map a folder of your own
  The machine's settings come in layers, each over the one before: the
  built-in defaults, then these, then a scenario file's (--machine). So the
  trace works with --machine too, and a setting both give is the file's.
)";

constexpr const char* kFacts = R"(FIXTURE FACTS
  Drive C: is the library's own folder ($HOME/.qzutil/drive_c, made on
  first use with WINDOWS and WINDOWS\SYSTEM), the only drive unless more are
  mapped; the calls start in C:\. When you map C:, the own folder is W:.
  The Windows directory is WINDOWS and the system directory WINDOWS\SYSTEM
  on the own folder's drive. The calling program is the module PROGRAM,
  file VBAPP\PROGRAM.EXE there (C:\VBAPP\PROGRAM.EXE by default, made when
  missing); its main form "Form1" is the active window. The
  printers are "HP LaserJet III" (HPPCL, LPT1:) and "PostScript Printer"
  (PSCRIPT, LPT2:), both drivers with ExtDeviceMode.
  The common dialog library (COMMDLG) and the LZ expansion library
  (LZEXPAND) are there. With no dialog answer queued a dialog is cancelled.
  Integers print signed; a bare number in a record or array position is a
  raw far address, passed as it is.
  Files stay whole: a create or rewrite of a file that any program has open
  or locked fails with DOS error 32; copies, expansions, array files and
  profile writes replace the old file in one step or not at all; a host
  file over 4 GiB - 1 bytes is refused with error 5 wherever it would be
  cut; deleting one name of a file changes no other name's attributes.
)";

constexpr const char* kExit = R"(EXIT STATUS
  0  every call ran
  1  an internal error; for qzutil form, a file that cannot be read or is
     damaged
  2  usage: no arguments, an unknown option or command, a malformed call or
     script line, an export not built yet, a script or scenario file that
     cannot be read or is not a regular file of at most 64 MiB, a read error
     in a script, a faulty scenario file (the remaining calls are not run)
  3  every call ran, but at least one hit a memory fault (its fault lines
     say where)
  130  Ctrl-C stopped the calls of a script or of qzutil call (see CTRL-C)
)";

constexpr const char* kFiles = R"(FILES
  $HOME/.qzutil/drive_c   the library's own folder, drive C: unless
                          QZUTIL_DRIVE_C maps C: elsewhere (then W:);
                          $XDG_DATA_HOME/qzutil/drive_c when that is set
  $HOME/.qzutil_history   the prompt's history (QZUTIL_HISTORY)

SEE ALSO
  qzutil(3), the overview of the exports and the table of error codes, and
  one page per export in section 3 (man 3 QZCOPYFILE), the same text that
  qzutil help QZCOPYFILE prints; the HTML reference of the qzutil-doc
  package.
)";

}  // namespace

const char* help_text(std::string_view topic) {
    static const std::string all = std::string(kUsage) + "\n" + kCall + "\n" + kShow + "\n" + kRun + "\n" + kScenario +
                                   "\n" + kEnvironment + "\n" + kFacts + "\n" + kExit + "\n" + kFormHelp + "\n" + kFiles;
    if (topic.empty() || topic == "all") return all.c_str();
    if (topic == "call") return kCall;
    if (topic == "show" || topic == "json") return kShow;
    if (topic == "run" || topic == "prompt") return kRun;
    if (topic == "scenario" || topic == "machine") return kScenario;
    if (topic == "environment") return kEnvironment;
    if (topic == "facts") return kFacts;
    if (topic == "exit") return kExit;
    if (topic == "files") return kFiles;
    return reference_page(topic);
}

}  // namespace qz::tool
