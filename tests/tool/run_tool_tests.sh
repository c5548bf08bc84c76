#!/usr/bin/env bash
# Checks the qzutil command's stable output: the export list and a run of
# calls in one library instance; then the argument language, show and
# JSON, scripts and the prompt, and scenario files (one file each).
set -u
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tool_test_lib.sh"

expect "error code and message in one instance" \
'QZECODESET = -5  ecode=-5
QZECODE = -5  ecode=-5
QZTORVELERRORTEXT = "File not found"  ecode=-5' \
    "$tool" call 'QZECODESET(-5)' 'QZECODE' 'QZTORVELERRORTEXT(258)'

expect "unknown export is refused" \
"qzutil: no export named 'NOPE' at column 5 of: NOPE(1)" \
    "$tool" call 'NOPE(1)'

expect "trailing text is refused" \
"qzutil: unexpected text after the call at column 14 of: QZECODESET(1)x" \
    "$tool" call 'QZECODESET(1)x'

expect "missing argument is refused" \
"qzutil: QZECODESET takes 1 argument(s) at column 11 of: QZECODESET" \
    "$tool" call 'QZECODESET'

expect "arrays and records change in place, results feed later calls" \
'QZSORTARRAYVB = 0  ecode=0
  @a(0): 3 -> 1
  @a(1): 1 -> 2
  @a(2): 2 -> 3
QZTORVELARRAYDIM = 511  ecode=0
QZTORVELARRAYINFO = 0  ecode=0
  @p+0x94: 0 -> 16384
  @p+0xb6: 0 -> 25
  @p+0xba: 0 -> 400' \
    sh -c "\"$tool\" call 'QZSORTARRAYVB(@a=i16[3,1,2], {190: 0x54=2 0x78=2})' \
        'QZTORVELARRAYDIM({4}, @p={190: 0x90=4 0xb2.l=100})' 'QZTORVELARRAYINFO(%2, @p)' | grep -v '@p+0x86'"

expect "a number that does not fit its argument is refused" \
"qzutil: 70000 does not fit in 16 bits at column 17 of: QZECODESET(70000)" \
    "$tool" call 'QZECODESET(70000)'

expect "a slot value that does not fit its width is refused" \
"qzutil: 300 does not fit in 8 bits at column 39 of: QZSORTARRAYVB(i16[1], {190: 0x54.b=300 0x78=2})" \
    "$tool" call 'QZSORTARRAYVB(i16[1], {190: 0x54.b=300 0x78=2})'

expect "16-bit arguments take their unsigned spelling too" \
'QZECODESET = -5  ecode=-5
QZPARTLONGLOW = -1  ecode=-5' \
    "$tool" call 'QZECODESET(0xFFFB)' 'QZPARTLONGLOW(0xFFFFFFFF)'

expect "strings by reference and escapes" \
'QZREMOVETOKEN = "a\x00b"  ecode=0
  $t: "a\x00b;rest" -> "rest"' \
    "$tool" call 'QZREMOVETOKEN($t="a\0b;rest", ";")'

expect "the program's own file exists in the default environment" \
'QZSHAREINSTALLED = -1  ecode=0' \
    "$tool" call 'QZSHAREINSTALLED'

count=$("$tool" exports | grep -c -v '^#')
[ "$count" = 134 ] && echo "ok: 134 exports listed" || { echo "FAIL: $count exports listed"; failures=$((failures + 1)); }
"$tool" exports | grep -q '^QZTORVELERRORTEXT  *frame  *plain  *QZTORVELERRORTEXT(I16) -> STR$' \
    && echo "ok: signature form" || { echo "FAIL: signature form"; failures=$((failures + 1)); }

"$tool" call 'QZECODESET(1)' 'QZECODE(2)' > /dev/null 2>&1
[ $? = 2 ] && echo "ok: malformed call exits 2" || { echo "FAIL: malformed call status"; failures=$((failures + 1)); }

. "$here/syntax_tests.sh"
. "$here/show_json_tests.sh"
. "$here/script_tests.sh"
. "$here/scenario_tests.sh"
. "$here/native_file_tests.sh"
. "$here/reference_tool_tests.sh"

trace_dir=$(mktemp -d)
expect "QZUTIL_TRACE picks the calls; the lines go to QZUTIL_TRACE_FILE" \
'QZECODESET = 3  ecode=3
QZFILEEXISTS = 0  ecode=0' \
    env QZUTIL_TRACE=relay:filesys,dos QZUTIL_TRACE_FILE="$trace_dir/trace.log" \
    "$tool" call 'QZECODESET(3)' 'QZFILEEXISTS("C:\\NONE.TXT")'
expect "the trace shows the picked call and its DOS services" \
'Call QZFILEEXISTS(002F:0000 "C:\\NONE.TXT")
  dos 2Fh get DTA = 0000:0000
  dos 1Ah set DTA 001F:0000 = ok
  dos 4Eh find first "C:\\NONE.TXT" attributes 0xC7 = error 2
  dos 1Ah set DTA 0000:0000 = ok
Ret  QZFILEEXISTS = 0 ecode 0 time _' \
    sed 's/time [0-9]*us/time _/' "$trace_dir/trace.log"
rm -rf "$trace_dir"

# A traced layer over the dialogs, the DOS and the window manager hides
# none of the services the tool asks of them.
trace_dir=$(mktemp -d)
expect "the printers, the windows and the DTA show through the trace's layers" \
'printers: HP LaserJet III (HPPCL, LPT1:), PostScript Printer (PSCRIPT, LPT2:); answers queued 0
window 256 THUNDERFORM "Form1" (active)' \
    env QZUTIL_TRACE=dialogs,dos,relay QZUTIL_TRACE_FILE="$trace_dir/trace.log" "$tool" call 'show printers' 'show windows'
rm -rf "$trace_dir"

# Where the library keeps its own files: C: is the user's here, so they are
# in its own folder as W:, and nothing appears in the user's C:.
expect "the Windows directory and the program's file are in the library's own folder" \
'QZWINDIR = "W:\\WINDOWS"  ecode=0
QZSYSTEMDIR = "W:\\WINDOWS\\SYSTEM"  ecode=0
QZEXENAME = "W:\\VBAPP\\PROGRAM.EXE"  ecode=0' \
    "$tool" call QZWINDIR QZSYSTEMDIR 'QZEXENAME(window("Form1"))'
[ ! -e "$QZUTIL_DRIVE_C/WINDOWS" ] && [ ! -e "$QZUTIL_DRIVE_C/VBAPP" ] && [ -f "$HOME/.qzutil/drive_c/VBAPP/PROGRAM.EXE" ] \
    && echo "ok: nothing is made in the user's C:" || fail "something was made in the user's C:"
expect "QZUTIL_WINDOWS_DIR puts the Windows directory on the user's drive, where nothing is made" \
'QZWINDIR = "C:\\WIN31"  ecode=0
QZGETPROFILESTRING = "none"  ecode=0' \
    env 'QZUTIL_WINDOWS_DIR=C:\WIN31' "$tool" call QZWINDIR 'QZGETPROFILESTRING("windows", "device", "none")'
[ ! -e "$QZUTIL_DRIVE_C/WIN31" ] && echo "ok: no WIN31 made" || fail "WIN31 was made"

mkdir -p "$work/planted-home" "$work/target"
ln -s "$work/target" "$work/planted-home/.qzutil"
expect "a link planted as the library's own folder is refused, and the message names the setting" \
"qzutil: drive C: is not mapped: $work/planted-home/.qzutil is a symbolic link; set QZUTIL_DRIVE_C to a folder for drive C:
QZFILEEXISTS = 0  ecode=271" \
    env -u QZUTIL_DRIVE_C HOME="$work/planted-home" "$tool" call 'QZFILEEXISTS("C:\\*.*")'
[ -z "$(ls -A "$work/target")" ] && echo "ok: nothing written through the planted link" || fail "written through the link"
expect "a drive on a pseudo file system is refused with a message" \
'qzutil: drive P: is not mapped: /proc (QZUTIL_DRIVE_P) is on the pseudo file system proc, not a folder of files
QZFILEEXISTS = 0  ecode=271' \
    env QZUTIL_DRIVE_P=/proc "$tool" call 'QZFILEEXISTS("P:\\KMSG")'

exit $((failures > 0))
