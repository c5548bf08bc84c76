#!/usr/bin/env bash
# Checks `qzutil form`: a form description file made here byte by byte is
# printed as JSON, its toolbox bitmap written as a PNG file, and damaged
# files and bad command lines are refused. Everything is written in a
# temporary directory of its own.
set -u
tool=$1
failures=0
mkdir -p "${TMPDIR:-/tmp}"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qzutil-form.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# Little-endian words and counted texts, as the file holds them.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
counted() { le16 ${#1}; printf '%s' "$1"; }
# A property record: name, flags, number, then the value and list bytes.
property() { counted "$1"; le32 "$2"; le16 "$3"; }

# A 4 x 2 bitmap of 4 bits a pixel, two colours (red and white), in a
# resource of 576 bytes: rows from the bottom, red-white-white-red on top.
bitmap() {
    le32 40; le32 4; le32 2; le16 1; le16 4; le32 0; le32 0; le32 0; le32 0; le32 2; le32 0
    printf '\x00\x00\xff\x00\xff\xff\xff\x00'   # blue, green, red, 0
    printf '\x11\x11\x00\x00\x01\x10\x00\x00'   # bottom row, top row
    head -c $((576 - 40 - 8 - 8)) /dev/zero
}

# A label, and a custom control whose class name tries to leave the
# bitmap directory.
{
    printf 'QZVB2C'; le16 2
    le16 1; le16 0; counted "Label"; counted ""
    le16 7
    property CtlName 1 0; counted "Label1"; le16 0
    property Caption 1 1; le16 7; printf 'Price \x80'; le16 0
    property BackColor 5 2; le16 4; le32 0x80000005; le16 0
    property Index 2 3; le16 2; le16 0xFFFE; le16 0
    property Enabled 4 4; le16 2; le16 0xFFFF; le16 0
    property Left 8 5; le16 4; le32 1440; le16 0
    property FontSize 7 6; le16 4; le32 0x41040000; le16 1; le16 4; le32 0x41040000
    le16 1
    counted Click; counted ""; le32 0; le16 0
    le16 255; le16 576; bitmap; counted "../Gauge"; counted "PictureBox"
    le16 2
    property Style 6 0; le16 2; le16 1; le16 2; counted "0 - Round"; counted "1 - Square"
    property Hidden 0x102 1; le16 0; le16 0
    le16 1
    counted Turned; counted "Step As Integer"; le32 0x11; le16 1; le16 1
} > "$tmp/FORM.DSC"

expected_json='{
  "controls": [
    {
      "offset": 8,
      "class_code": 1,
      "class_name": "Label",
      "parent_class_name": "",
      "toolbox_bitmap": null,
      "properties": [
        {
          "number": 0,
          "name": "CtlName",
          "flags": "0x00000001",
          "data_type": 1,
          "type": "text",
          "value": "Label1",
          "list": []
        },
        {
          "number": 1,
          "name": "Caption",
          "flags": "0x00000001",
          "data_type": 1,
          "type": "text",
          "value": "Price €",
          "list": []
        },
        {
          "number": 2,
          "name": "BackColor",
          "flags": "0x00000005",
          "data_type": 5,
          "type": "colour",
          "value": "0x80000005",
          "list": []
        },
        {
          "number": 3,
          "name": "Index",
          "flags": "0x00000002",
          "data_type": 2,
          "type": "integer",
          "value": -2,
          "list": []
        },
        {
          "number": 4,
          "name": "Enabled",
          "flags": "0x00000004",
          "data_type": 4,
          "type": "boolean",
          "value": true,
          "list": []
        },
        {
          "number": 5,
          "name": "Left",
          "flags": "0x00000008",
          "data_type": 8,
          "type": "x position",
          "value": 1440,
          "list": []
        },
        {
          "number": 6,
          "name": "FontSize",
          "flags": "0x00000007",
          "data_type": 7,
          "type": "single",
          "value": 8.25,
          "list": [
            8.25
          ]
        }
      ],
      "events": [
        {
          "name": "Click",
          "profile": "",
          "flags": "0x00000000",
          "parameter_types": []
        }
      ]
    },
    {
      "offset": 206,
      "class_code": 255,
      "class_name": "../Gauge",
      "parent_class_name": "PictureBox",
      "toolbox_bitmap": {
        "offset": 210,
        "size": 576,
        "width": 4,
        "height": 2,
        "bits_per_pixel": 4PNG
      },
      "properties": [
        {
          "number": 0,
          "name": "Style",
          "flags": "0x00000006",
          "data_type": 6,
          "type": "enumerated",
          "value": 1,
          "list": [
            "0 - Round",
            "1 - Square"
          ]
        },
        {
          "number": 1,
          "name": "Hidden",
          "flags": "0x00000102",
          "data_type": 2,
          "type": "integer",
          "value": null,
          "list": []
        }
      ],
      "events": [
        {
          "name": "Turned",
          "profile": "Step As Integer",
          "flags": "0x00000011",
          "parameter_types": [
            1
          ]
        }
      ]
    }
  ]
}'

actual=$("$tool" form "$tmp/FORM.DSC" 2>&1)
status=$?
if [ $status = 0 ] && [ "$actual" = "${expected_json/PNG/}" ]; then
    pass "form as JSON"
else
    fail "form as JSON (status $status)"
    diff <(echo "${expected_json/PNG/}") <(echo "$actual")
fi

png="$tmp/bitmaps/02-___Gauge.png"
actual=$("$tool" form --bitmap "$tmp/bitmaps" "$tmp/FORM.DSC" 2>&1)
status=$?
png_line=$',\n        "png": "'"$png"'"'
with_png="${expected_json/PNG/"$png_line"}"
if [ $status = 0 ] && [ "$actual" = "$with_png" ]; then
    pass "--bitmap names the PNG file in the JSON"
else
    fail "--bitmap JSON (status $status)"
    diff <(echo "$with_png") <(echo "$actual")
fi
# The PNG signature, then the IHDR chunk with width 4 and height 2.
header=$(od -An -tx1 -N24 "$png" 2>/dev/null | tr -d ' \n')
if [ "$header" = "89504e470d0a1a0a0000000d494844520000000400000002" ]; then
    pass "the PNG file of the toolbox bitmap, 4 x 2"
else
    fail "PNG header: $header"
fi
[ "$(ls "$tmp/bitmaps")" = "02-___Gauge.png" ] && [ ! -e "$tmp/Gauge.png" ] &&
    pass "a class name cannot lead the PNG file out of its directory" || fail "PNG file names: $(ls -R "$tmp")"

expect_refusal() {  # expect_refusal NAME STATUS MESSAGE COMMAND...
    local name=$1 status=$2 message=$3
    shift 3
    local out
    out=$("$@" 2>&1 >/dev/null)
    local got=$?
    if [ $got = "$status" ] && [ "$out" = "$message" ]; then pass "$name"; else fail "$name (status $got): $out"; fi
}

head -c 215 "$tmp/FORM.DSC" > "$tmp/CUT.DSC"
expect_refusal "a cut file names the offset and the field" 1 \
    "qzutil: $tmp/CUT.DSC: byte 210: expected the toolbox bitmap of control record 2 (576 bytes), found 5 bytes before the end of the file" \
    "$tool" form "$tmp/CUT.DSC"
printf 'MZ\x90\x00' > "$tmp/NOTFORM.EXE"
expect_refusal "another kind of file" 1 \
    "qzutil: $tmp/NOTFORM.EXE: byte 0: expected the signature \"QZVB2C\", found \"MZ\\x90\\x00\"" \
    "$tool" form "$tmp/NOTFORM.EXE"
expect_refusal "a missing file" 1 "qzutil: $tmp/NONE.DSC: No such file or directory" "$tool" form "$tmp/NONE.DSC"
expect_refusal "no file named" 2 "qzutil form: no file named
usage: qzutil form FILE [--bitmap DIR]" "$tool" form
expect_refusal "an unknown option" 2 "qzutil form: unknown option --png
usage: qzutil form FILE [--bitmap DIR]" "$tool" form --png "$tmp/FORM.DSC"

# A bitmap that is no picture: the JSON says why, and --bitmap fails.
{
    printf 'QZVB2C'; le16 1; le16 255; le16 576; head -c 576 /dev/zero; counted "Gauge"; counted ""; le16 0; le16 0
} > "$tmp/BLANK.DSC"
json=$("$tool" form --bitmap "$tmp/blank" "$tmp/BLANK.DSC" 2>"$tmp/err")
status=$?
if [ $status = 1 ] && echo "$json" | grep -q '"error": "byte 12: expected a bitmap this reader can show: a header size of 12, or 40 or more, found 0"' &&
    grep -q "toolbox bitmap of control record 1 not written" "$tmp/err"; then
    pass "a toolbox bitmap that is no picture"
else
    fail "a toolbox bitmap that is no picture (status $status): $json $(cat "$tmp/err")"
fi

exit $((failures > 0))
