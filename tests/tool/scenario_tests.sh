# Scenario files: one for each kind of machine part.

mkdir -p "$work/d" && echo x > "$work/d/ON_D.TXT"
cat > "$work/dos.json" <<EOF
{"dos": {"version": "3.10", "sharing": false, "handle_capacity": 7,
         "drives": {"C": "$QZUTIL_DRIVE_C", "D": {"path": "$work/d", "label": "DATA"}}},
 "memory_budget": 4096}
EOF
expect "scenario: DOS version and sharing, handle capacity, drives, memory budget" \
'QZSHAREINSTALLED = 0  ecode=0
QZWINVERSION = 310  ecode=0
QZOPENREAD = 5  ecode=0
QZOPENREAD = 6  ecode=0
QZOPENREAD = -1  ecode=260
QZFILEEXISTS = -1  ecode=0
QZFILEEXISTS = 0  ecode=271
QZTORVELARRAYDIM = -1  ecode=271
QZTORVELARRAYDIM = 511  ecode=0' \
    sh -c "\"$tool\" call --machine \"$work/dos.json\" QZSHAREINSTALLED 'QZWINVERSION({2}, {2})' \
        'QZOPENREAD(1, r\"C:\SUB\A.TXT\")' 'QZOPENREAD(2, r\"C:\SUB\A.TXT\")' 'QZOPENREAD(3, r\"C:\SUB\A.TXT\")' \
        'QZFILEEXISTS(r\"D:\ON_D.TXT\")' 'QZFILEEXISTS(r\"Z:\ETC\")' 'QZTORVELARRAYDIM({100}, {190: 0x90=100 0xb2.l=1000})' |
        grep -v '^  '; \"$tool\" call 'QZTORVELARRAYDIM({100}, {190: 0x90=100 0xb2.l=1000})'"

echo '{"error_text": "missing", "common_dialogs": false, "lz_expand": false}' > "$work/missing.json"
expect "scenario: no error text table, no common dialog library, no LZ library" \
'QZTORVELERRORTEXT = ""  ecode=0
QZLOADCOMMDLG = -1  ecode=0
QZLZEXPAND = -1  ecode=-100' \
    "$tool" call --machine "$work/missing.json" 'QZTORVELERRORTEXT(258)' QZLOADCOMMDLG 'QZLZEXPAND(r"C:\SUB\A.TXT", r"C:\B.TXT", 0)'
echo '{"error_text": "unlockable"}' > "$work/unlockable.json"
expect "scenario: an error text table that cannot be locked" \
'QZTORVELERRORTEXT = ""  ecode=0
QZLOADCOMMDLG = 0  ecode=0' \
    "$tool" call --machine "$work/unlockable.json" 'QZTORVELERRORTEXT(258)' QZLOADCOMMDLG

cat > "$work/boxes.json" <<'EOF'
{"list_boxes": [{"title": "List1", "items": ["a", "b", "c"]}, {"class": "ComboBox", "title": "Combo1", "items": ["x"]}],
 "keyboard": {"0x2D": 1, "65": 128}}
EOF
expect "scenario: list and combo boxes with items, the keyboard state table" \
'window 256 THUNDERFORM "Form1" (active)
window 258 LISTBOX "List1" child of 256 items 3
window 260 COMBOBOX "Combo1" child of 256 items 1
keyboard: 0x2D=1 0x41=128
QZLBOXCLEAR = 0  ecode=0
QZCBOXCLEAR = 0  ecode=0
QZINSERTOFF = 0  ecode=0
window 256 THUNDERFORM "Form1" (active)
window 258 LISTBOX "List1" child of 256
window 260 COMBOBOX "Combo1" child of 256
keyboard: 0x41=128' \
    "$tool" call --machine "$work/boxes.json" 'show windows' 'show keyboard' 'QZLBOXCLEAR(window("List1"))' \
        'QZCBOXCLEAR(window("Combo1"))' QZINSERTOFF 'show windows' 'show keyboard'

cat > "$work/printers.json" <<'EOF'
{"printers": [{"device": "Old Printer", "driver": "OLDDRV", "port": "LPT1:", "ext_device_mode": false},
              {"device": "Gone", "driver": "GONEDRV", "port": "LPT2:", "driver_installed": false}],
 "dialog_answers": "cancel; ok"}
EOF
echo '{"printers": []}' > "$work/noprinters.json"
expect "scenario: printers, their drivers and scripted answers" \
'printers: Old Printer (OLDDRV, LPT1:) without ExtDeviceMode, Gone (GONEDRV, LPT2:) without its driver; answers queued 2
printers: none; answers queued 0' \
    sh -c "\"$tool\" call --machine \"$work/printers.json\" 'show printers'; \"$tool\" call --machine \"$work/noprinters.json\" 'show printers'"

# The form of the issue: three controls, one of them custom, whose library
# (written on drive C: by the scenario) holds its 576-byte toolbox bitmap.
"$tool" call --machine "$here/scenarios/form.json" 'QZPROPC(r"C:\FORM.DSC", window("Form2"), r"C:\GAUGE.VBX")' > "$work/propc.out"
python3 - "$QZUTIL_DRIVE_C/FORM.DSC" "$work/propc.out" "$here/scenarios/form.json" <<'PY' && echo "ok: scenario: QZPROPC writes a form of three controls, one custom with its bitmap" || fail "scenario form"
import struct, sys
assert open(sys.argv[2]).read() == "QZPROPC = 0  ecode=0\n"
d = open(sys.argv[1], "rb").read()
at = 6
def u16():
    global at
    v, = struct.unpack_from("<H", d, at); at += 2; return v
def u32():
    global at
    v, = struct.unpack_from("<I", d, at); at += 4; return v
def text():
    global at
    n = u16(); v = d[at:at + n]; at += n; return v
assert d[:6] == b"QZVB2C" and u16() == 3
records = []
for _ in range(3):
    code, size = u16(), u16()
    bitmap = d[at:at + size]; at += size
    cls, parent = text(), text()
    props = []
    for _ in range(u16()):
        name, flags, number, value = text(), u32(), u16(), text()
        props.append((name, number, value, [text() for _ in range(u16())]))
    events = []
    for _ in range(u16()):
        name, profile, flags = text(), text(), u32()
        events.append((name, profile, flags, [u16() for _ in range(u16())]))
    records.append((code, bitmap, cls, parent, props, events))
assert at == len(d)
assert [(r[0], r[2]) for r in records] == [(2, b"TextBox"), (1, b"Label"), (255, b"Gauge")]
assert records[0][1] == b"" and records[1][1] == b""
import json
bitmap = json.load(open(sys.argv[3]))["libraries"][0]["bitmaps"]["7"]["hex"]
assert records[2][1] == bytes.fromhex(bitmap) and len(records[2][1]) == 576
assert records[2][3] == b"PictureBox"
assert records[1][4] == [(b"CtlName", 0, b"Label1", []), (b"Caption", 1, b"Name:", [])]
assert records[2][4][1] == (b"Needle", 1, struct.pack("<H", 4660), [])
assert records[2][4][2] == (b"Style", 2, b"\x01\x00", [b"0 - Round", b"1 - Flat"])
assert records[2][5][1] == (b"Turned", b"Step As Integer,Angle As Single", 17, [1, 3])
PY

# The file reads back with qzutil form: three controls, the custom one's
# toolbox bitmap (a 4 x 2 picture) as a PNG file.
"$tool" form "$QZUTIL_DRIVE_C/FORM.DSC" --bitmap "$work/bitmaps" > "$work/form.json" 2>&1
python3 - "$work/form.json" <<'PY' && echo "ok: scenario: the form written from the tool reads back with qzutil form" || fail "scenario form read back"
import json, sys
d = json.load(open(sys.argv[1]))
assert [c["class_name"] for c in d["controls"]] == ["TextBox", "Label", "Gauge"]
b = d["controls"][2]["toolbox_bitmap"]
assert (b["size"], b["width"], b["height"]) == (576, 4, 2)
assert open(b["png"], "rb").read(8) == b"\x89PNG\r\n\x1a\n"
PY

echo '{"forms": [{"title": "F", "colour": 1}]}' > "$work/bad.json"
expect "scenario: an unknown key is refused with its place" \
"qzutil: $work/bad.json: scenario.forms[0]: unknown key \"colour\"" \
    "$tool" call --machine "$work/bad.json" QZECODE
echo '{"dos": {"version": 5}}' > "$work/bad2.json"
expect "scenario: a value of the wrong type is refused with its place" \
"qzutil: $work/bad2.json: scenario.dos.version: expected a text" \
    "$tool" call --machine "$work/bad2.json" QZECODE
status "scenario: an unreadable scenario exits 2" 2 "$tool" call --machine "$work/none.json" QZECODE

# DOS failures on demand: lock retries (54 five times is retried through;
# 70 six times is not), a write-protected disk on create, a drive not
# ready on open, a full disk on write.
echo '{"dos": {"failures": [{"service": "lock", "call": 1, "times": 5, "error": 54}]}}' > "$work/busy.json"
echo '{"dos": {"failures": [{"service": "lock", "call": 1, "times": 6, "error": 70}]}}' > "$work/paused.json"
cat > "$work/disk.json" <<'EOF2'
{"dos": {"failures": [{"service": "create", "call": 1, "error": 19}, {"service": "open", "call": 1, "error": 21},
                      {"service": "write", "call": 1, "full_disk": true},
                      {"service": "create_replacement", "call": 1, "error": 19}]}}
EOF2
expect "scenario: DOS failures on demand" \
'QZSHAREINSTALLED = -1  ecode=0
QZSHAREINSTALLED = 0  ecode=0
QZOPENWRITE = -1  ecode=275
QZOPENREAD = -1  ecode=277
QZOPENWRITE = 5  ecode=0
QZWRITEFILESTRING = -1  ecode=11
QZCLOSEFILEM = 0  ecode=0
QZFILESIZE = 0  ecode=0
QZCOPYFILE = -1  ecode=275
QZCOPYFILE = 0  ecode=0' \
    sh -c "\"$tool\" call --machine \"$work/busy.json\" QZSHAREINSTALLED; \"$tool\" call --machine \"$work/paused.json\" QZSHAREINSTALLED;
        \"$tool\" call --machine \"$work/disk.json\" 'QZOPENWRITE(0, 0, r\"C:\FULL.TXT\")' 'QZOPENREAD(1, r\"C:\SUB\A.TXT\")' \
        'QZOPENWRITE(0, 0, r\"C:\FULL.TXT\")' 'QZWRITEFILESTRING(%3, \"hello\")' 'QZCLOSEFILEM(%3)' 'QZFILESIZE(r\"C:\FULL.TXT\")' \
        'QZCOPYFILE(r\"C:\SUB\A.TXT\", r\"C:\B.TXT\")' 'QZCOPYFILE(r\"C:\SUB\A.TXT\", r\"C:\B.TXT\")'"

# Scripted answers are taken in order (ok with a colour, then cancel, then
# nobody answers: a cancel); a machine with no printers has no devices.
echo '{"dialog_answers": "ok color=255; cancel", "dialogs": "scripted"}' > "$work/answers.json"
expect "scenario: scripted dialog answers, and a machine without printers" \
'QZCHOOSECOLOR = 255  ecode=0
QZCHOOSECOLOR = 0  ecode=-100
QZCHOOSECOLOR = 0  ecode=-100
QZPRINTDLGDEF = -1  ecode=4103' \
    sh -c "\"$tool\" call --machine \"$work/answers.json\" 'QZCHOOSECOLOR(window(\"Form1\"), 0, i32[16*0], 0)' \
        'QZCHOOSECOLOR(window(\"Form1\"), 0, i32[16*0], 0)' 'QZCHOOSECOLOR(window(\"Form1\"), 0, i32[16*0], 0)';
        \"$tool\" call --machine \"$work/noprinters.json\" 'QZPRINTDLGDEF({40})'"

expect "scenario: a control by its caption, as a CTL argument" \
'QZCTRLHWND = 264  ecode=0
QZECODESET = 264  ecode=264' \
    "$tool" call --machine "$here/scenarios/form.json" 'QZCTRLHWND(control("Gauge1"))' 'QZECODESET(window("Gauge1"))'

# A print dialog that confirms without a device-names block: the default
# printer cannot be set from it.
# (WIN.INI is in the library's own folder, drive W: here, as C: is the user's.)
mkdir -p "$HOME/.qzutil/drive_c/WINDOWS" && printf '[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\n' > "$HOME/.qzutil/drive_c/WINDOWS/WIN.INI"
echo '{"print_device_names": false, "dialog_answers": "ok", "dialogs": "scripted"}' > "$work/nonames.json"
echo '{"dialog_answers": "ok", "dialogs": "scripted"}' > "$work/names.json"
expect "scenario: a print dialog without a device-names block" \
'printers: HP LaserJet III (HPPCL, LPT1:), PostScript Printer (PSCRIPT, LPT2:); answers queued 1; no device-names block
QZPRINTDLGDEF = 4103  ecode=0
QZPRINTDLGDEF = 0  ecode=0' \
    sh -c "\"$tool\" call --machine \"$work/nonames.json\" 'show printers' 'QZPRINTDLGDEF({22: 0x0=window(\"Form1\") 0xc=1 0xe=9 0x10=1 0x12=9 0x14=4})' | grep -v '^  ';
        \"$tool\" call --machine \"$work/names.json\" 'QZPRINTDLGDEF({22: 0x0=window(\"Form1\") 0xc=1 0xe=9 0x10=1 0x12=9 0x14=4})' | grep -v '^  '"

# One configuration path: the defaults, then the environment, then the
# scenario file, each over the one before. The environment's trace stays
# on under a scenario; a setting both give is the scenario's.
echo '{"dos": {"sharing": true}}' > "$work/sharing.json"
echo '{"comment": "nothing set"}' > "$work/empty.json"
expect "scenario: an environment setting it does not give stays; one it gives wins" \
'QZSHAREINSTALLED = 0  ecode=0
QZSHAREINSTALLED = -1  ecode=0' \
    sh -c "QZUTIL_SHARING=0 \"$tool\" call --machine \"$work/empty.json\" QZSHAREINSTALLED;
        QZUTIL_SHARING=0 \"$tool\" call --machine \"$work/sharing.json\" QZSHAREINSTALLED"
expect "scenario: QZUTIL_TRACE traces the calls of a scenario's machine" \
'QZSHAREINSTALLED = -1  ecode=0
Call QZSHAREINSTALLED()
Ret  QZSHAREINSTALLED = -1 ecode 0 time _' \
    sh -c "QZUTIL_TRACE=relay QZUTIL_TRACE_FILE=\"$work/scenario-trace.log\" QZUTIL_SHARING=0 \
        \"$tool\" call --machine \"$work/sharing.json\" QZSHAREINSTALLED; sed 's/time [0-9]*us/time _/' \"$work/scenario-trace.log\""
