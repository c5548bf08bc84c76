# The argument language: no text changes silently, results pass on as what
# they are, record slots and array forms; the conventions of the command.
mkdir -p "$QZUTIL_DRIVE_C/SUB" && echo x > "$QZUTIL_DRIVE_C/SUB/A.TXT"

expect "an unknown escape is refused, with the advice to double the backslash" \
'qzutil: unknown escape \S: write \\ for a backslash, or a raw text r"..." that takes backslashes as they are at column 18 of: QZFILEEXISTS("C:\SUB\A.TXT")' \
    "$tool" call 'QZFILEEXISTS("C:\SUB\A.TXT")'

expect "raw and doubled backslashes reach the export as written" \
'QZFILEEXISTS = -1  ecode=0
QZFILEEXISTS = -1  ecode=0' \
    "$tool" call 'QZFILEEXISTS(r"C:\SUB\A.TXT")' 'QZFILEEXISTS("C:\\SUB\\A.TXT")'

# QZUPPERCASE changes %1 in place: had the tool released it, %1 would now
# be another text (or a freed one).
expect "a String result stays alive and passes on as a String" \
'QZTORVELERRORTEXT = "File not found"  ecode=0
QZTORVELERRORTEXT = "Path not found"  ecode=0
QZUPPERCASE = (none)  ecode=0
QZFILEEXISTS = 0  ecode=0
%1: "FILE NOT FOUND"
%2: "Path not found"' \
    "$tool" call 'QZTORVELERRORTEXT(258)' 'QZTORVELERRORTEXT(259)' 'QZUPPERCASE(%1)' 'QZFILEEXISTS(%1)' 'show %1' 'show %2'

expect "%N of a String in a number position is refused" \
'QZTORVELERRORTEXT = "File not found"  ecode=0
qzutil: %1 is a String; pass it where a String goes at column 14 of: QZECODESET(%1)' \
    "$tool" call 'QZTORVELERRORTEXT(258)' 'QZECODESET(%1)'

expect "%N of a number in a String position is refused" \
'QZECODESET = 1  ecode=1
qzutil: %1 is not a String result; a String argument takes a text at column 16 of: QZFILEEXISTS(%1)' \
    "$tool" call 'QZECODESET(1)' 'QZFILEEXISTS(%1)'

expect "%N of a call without a result is refused" \
'QZUPPERCASE = (none)  ecode=0
  $1: "a" -> "A"
qzutil: %1 gave no result at column 14 of: QZECODESET(%1)' \
    "$tool" call 'QZUPPERCASE("a")' 'QZECODESET(%1)'

expect "a named text in a ByVal String position passes the text" \
'QZFILEEXISTS = -1  ecode=0
QZFILEEXISTS = -1  ecode=0
QZFILEEXISTS = -1  ecode=0
QZFILEEXISTS = -1  ecode=0' \
    "$tool" call 'QZFILEEXISTS(@p=r"C:\SUB\A.TXT")' 'QZFILEEXISTS(@p)' 'QZFILEEXISTS($q=r"C:\SUB\A.TXT")' 'QZFILEEXISTS($q)'

status "a run whose calls hit memory faults exits 3" 3 \
    "$tool" call 'QZTORVELARRAYDIM({4}, {190: 0x90=100 0xb2.l=10})' 'QZECODE'
status "no arguments exit 2" 2 "$tool"
status "an unknown option exits 2" 2 "$tool" --frobnicate
status "an unknown call option exits 2" 2 "$tool" call --frobnicate QZECODE
for option in --version -V; do "$tool" $option | grep -qx 'qzutil [0-9]*\.[0-9]*\.[0-9]*' && echo "ok: $option" || fail "$option"; done
"$tool" 2>&1 >/dev/null | grep -q '^usage: qzutil call' && echo "ok: no arguments print the usage on standard error" ||
    fail "usage on standard error"

long="QZECODESET($(printf '%0300d' 0)x)"
msg=$("$tool" call "$long" 2>&1)
[ ${#msg} -lt 150 ] && echo "ok: a long malformed call is quoted in a short window" || fail "window: $msg"

help=$("$tool" help)
missing=""
for word in QZUTIL_DRIVE_ QZUTIL_LABEL_ QZUTIL_OWN_DRIVE QZUTIL_WINDOWS_DIR XDG_DATA_HOME QZUTIL_DOS_VERSION QZUTIL_SHARING QZUTIL_DPMI QZUTIL_DIALOG_ANSWERS QZUTIL_DIALOGS QZUTIL_DIALOG_MODULE QZUTIL_HISTORY \
    'PROGRAM.EXE' 'HP LaserJet III' 'Integers print signed' 'raw far address' '"forms"' '"keyboard"' '"printers"' \
    'EXIT STATUS' 'qzutil run' 'show @p' 'NATIVE FILES' '64 MiB' 'in layers'; do
    case $help in *"$word"*) ;; *) missing="$missing [$word]" ;; esac
done
[ -z "$missing" ] && echo "ok: help covers the environment, the scenario file and the facts" || fail "help lacks$missing"

# Slots: %N, the parts of a far address, a far address with an offset, a
# String's handle; arrays of a range and of repeats. Checked against what
# the library itself says of the same variables (VARSEG, VARPTR).
"$tool" call --json 'VARPTR(@b=i16[1..700])' 'VARSEG(@b)' 'VARPTR(@b)' \
    'VARPTR(@r={190: 0x0.l=%2 0x4=seg(@b) 0x6=off(@b) 0x8.l=&@b+6 0x10.h=$t="x"})' \
    'VARPTR(@s=str[2*"b", 520*"ab"])' \
    'show @r+0x0.l' 'show @r+0x4' 'show @r+0x6' 'show @r+0x8.l' 'show @r+0x10.l' 'show $t' 'show @b(699)' 'show @s' \
    > "$work/slots.json" 2>&1
python3 - "$work/slots.json" <<'PY' && echo "ok: slots take results, addresses and their parts, String handles; arrays take ranges and repeats" || fail "slots and array forms"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
seg, off = lines[1]["result"]["value"], lines[2]["result"]["value"] & 0xFFFF
shown = {l["show"]: l for l in lines[5:]}
assert shown["@r+0x0.l"]["value"] == seg
assert shown["@r+0x4"]["unsigned"] == seg and shown["@r+0x6"]["unsigned"] == off
assert shown["@r+0x8.l"]["unsigned"] == (seg << 16 | off) + 6
assert shown["@r+0x10.l"]["unsigned"] == shown["$t"]["handle"]
assert shown["@b(699)"]["value"] == 700
assert len(shown["@s"]["value"]) == 522 and shown["@s"]["value"][1:3] == ["b", "ab"]
PY

printf 'AB\\CD' > "$work/bytes.bin"
expect "bytes from a native file, taken as they are" \
'@f: "AB\\CD"  (5 bytes at' \
    sh -c "\"$tool\" call 'VARPTR(@f=file(\"$work/bytes.bin\"))' 'show @f' | grep '^@f' | cut -c1-25"

expect "a record's changes: a declared 32-bit slot as one value, bytes that read as text as text" \
'QZFILEINFORMATION = 0  ecode=0
  @i+0x0: 0 -> 32
  @i+0x8: 0 -> 2
  @i+0xc: "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00" -> "A.TXT       "' \
    sh -c "\"$tool\" call 'QZFILEINFORMATION(@i={24: 0x8.l=0}, r\"C:\\SUB\\A.TXT\")' | grep -v '+0x[26]:'"

# QZREADBUFFER writes where the record's selector and offset point: the
# variable they name changes as if it had been passed itself.
printf 'HELLO WORLD' > "$QZUTIL_DRIVE_C/SUB/HW.TXT"
expect "memory reached through seg()/off() in a record is reported like a variable" \
'VARPTR = 0  ecode=0
QZOPENREAD = 5  ecode=0
QZREADBUFFER = 0  ecode=0
  @buf+0x0: "\x00\x00\x00\x00" -> "HELL"
QZREADBUFFER = 0  ecode=0
  @buf+0x0: "HELL" -> "O WO"' \
    "$tool" call 'VARPTR(@buf={4})' 'QZOPENREAD(1, r"C:\SUB\HW.TXT")' \
    'QZREADBUFFER(%2, @r={190: 0x86=seg(@buf) 0x88=off(@buf) 0xba.l=4})' 'QZREADBUFFER(%2, {190: 0xb2.l=4 0x86=seg(@buf) 0x88=off(@buf) 0xba.l=4})'

expect "exactly four changed bytes that read as text, up to a declared slot, are one text" \
'QZFILEINFORMATION = 0  ecode=0
  @i+0x0: 0 -> 32
  @i+0x8: 0 -> 2
  @i+0xc: "\x00\x00\x00\x00" -> "A.TX"' \
    sh -c "\"$tool\" call 'QZFILEINFORMATION(@i={24: 0x8.l=0 0x10.s=\"T       \"}, r\"C:\\SUB\\A.TXT\")' | grep -v '+0x[26]:'"

# The case that aliased: a String result passed on beside a new text.
touch -d '1993-03-20 12:00' "$QZUTIL_DRIVE_C/SUB/A.TXT"
expect "a String result passed on is not confused with a later text" \
'QZFILEDATE = "03-20-1993"  ecode=0
QZDATEDIFF = -10  ecode=0' \
    "$tool" call 'QZFILEDATE(r"C:\SUB\A.TXT")' 'QZDATEDIFF(%1, "03-10-1993")'

# A refused call changes no variable: what its arguments defined before the
# refusal is gone again (a name it redefined holds its old value), and the
# numbering of unnamed variables goes on as if it had not been.
expect "a malformed call changes no variable" \
'qzutil: one call or show a line; help lists the forms, quit or end of input leaves.
qzutil: bad number '"'oops'"' at column 27 of: QZFWDINSTRS(1, "abc", oops)
QZUPPERCASE = (none)  ecode=0
  $1: "a" -> "A"
qzutil: bad number '"'oops'"' at column 29 of: QZREMOVETOKEN($t="a;b", oops)
qzutil: unknown variable $t at column 8 of: show $t
QZREMOVETOKEN = "x"  ecode=0
  $u: "x;y" -> "y"
qzutil: bad number '"'oops'"' at column 31 of: QZREMOVETOKEN($u="new;z", oops)
$u: "y"  (handle _)
qzutil: bad number '"'oops'"' at column 34 of: QZSORTARRAYVB(@a=i16[3,1,2], oops)
qzutil: unknown variable @a at column 8 of: show @a
qzutil: bad number '"'oops'"' at column 47 of: QZARRAYSEARCHVB(str["b", "a"], @k=i16[1], oops)
qzutil: unknown variable @k at column 8 of: show @k
qzutil: bad number '"'oops'"' at column 47 of: QZTORVELARRAYDIM(@r={190: 0x10.h=$s="t"}, oops)
qzutil: unknown variable @r at column 8 of: show @r
qzutil: unknown variable $s at column 8 of: show $s' \
    sh -c "printf '%s\n' 'QZFWDINSTRS(1, \"abc\", oops)' 'QZUPPERCASE(\"a\")' \
        'QZREMOVETOKEN(\$t=\"a;b\", oops)' 'show \$t' 'QZREMOVETOKEN(\$u=\"x;y\", \";\")' \
        'QZREMOVETOKEN(\$u=\"new;z\", oops)' 'show \$u' 'QZSORTARRAYVB(@a=i16[3,1,2], oops)' 'show @a' \
        'QZARRAYSEARCHVB(str[\"b\", \"a\"], @k=i16[1], oops)' 'show @k' \
        'QZTORVELARRAYDIM(@r={190: 0x10.h=\$s=\"t\"}, oops)' 'show @r' 'show \$s' | \"$tool\" prompt |
        sed 's/(handle [0-9A-F:]*)/(handle _)/'"
