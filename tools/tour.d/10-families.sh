#!/usr/bin/env bash
# The families built so far, one short scene each.
set -eu
q=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QZUTIL_DRIVE_T=$tmp

echo "== strings: searches, transforms, conversions"
$q call 'QZFWDINSTRNS(1, "Hello World", "WORLD")' 'QZBKWDINSTRCHAR(1, 111, "Hello World")' \
        'QZLRTRIMM("   padded   ")' 'QZREPLACESTR(@n=i16[0], "a-b-c", "-", "+")' \
        'QZREMOVETOKEN($line="name=value", "=")' 'QZVALLONG("  -1,234")' 'MKI(-2)' 'CVS("\x00\x00\xC0\x3F", area)'
echo
echo "== dates"
$q call 'QZDATEDIFF("12-31-1999", "01-01-2000")' 'QZDATEDIFF("02-28-1900", "03-01-1900")'
echo
echo "== sorting the caller's array (Integers, descending)"
$q call 'QZSORTARRAYVB(@a=i16[5,3,9,1], {190: 0x54=3 0x78=2 0x96=1})'
echo
echo "== huge string array 0: dimension, store three texts, sort, fetch"
$q call 'QZHUGESTRINGDIMBEST(@p={190: 0xaa=0 0x92=100 0xba.l=4096})' \
        'QZHUGESTRINGSTORE("pear", @e0={190: 0xaa=0 0x90=0})' \
        'QZHUGESTRINGSTORE("apple", @e1={190: 0xaa=0 0x90=1})' \
        'QZHUGESTRINGSTORE("fig", @e2={190: 0xaa=0 0x90=2})' \
        'QZHUGESTRINGSORT(@s={190: 0xaa=0 0x90=0 0x54=2})' \
        'QZHUGESTRINGFETCH(@e0)' 'QZHUGESTRINGFETCH(@e1)' 'QZHUGESTRINGFETCH(@e2)'
echo
echo "== a Torvel array of 100 records of 4 bytes"
$q call 'QZTORVELARRAYDIM({4: 0.s="tmpl"}, @p={190: 0x90=4 0xb2.l=100})' 'QZTORVELARRAYINFO(%1, @p)' \
        'QZTORVELARRAYFETCH(%1, i32[99], @r={4})'
echo
echo "== files on drive T: (a temporary directory): write lines, count them, read them back"
$q call 'QZOPENWRITE(0, 0, "T:\\NOTES.TXT")' 'QZWRITEFILESTRING(%1, "first line")' \
        'QZWRITEFILESTRING(%1, "second line")' 'QZCLOSEFILEM(%1)' 'QZFILELINECOUNT("T:\\NOTES.TXT")' \
        'QZOPENREAD(0, "T:\\NOTES.TXT")' 'QZREADFILESTRING(%6, @st=i16[0])' 'QZREADFILESTRING(%6, @st)' \
        'QZREADFILESTRING(%6, @st)' 'QZCLOSEFILEM(%6)' 'QZSHAREINSTALLED'
