#!/usr/bin/env bash
# The file-system, environment and array families, one short scene each.
set -eu
q=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QZUTIL_DRIVE_T=$tmp
printf '[Settings]\r\nColour = "Blue"\r\nSize=12\r\n' > "$tmp/APP.INI"

echo "== the file system on drive T: (a temporary directory)"
$q call 'QZFILEEXISTS("T:\\APP.INI")' 'QZCOPYFILE("T:\\APP.INI", "T:\\BACKUP.INI")' \
        'QZMATCHINGFILES("T:\\*.INI", 0)' 'QZFILEINFORMATION(@info={24}, "T:\\BACKUP.INI")' \
        'QZRENAMEFILE("T:\\BACKUP.INI", "T:\\OLD.INI")' 'QZKILLFILES(0, "T:\\OLD.INI")' \
        'QZDIRECTORYEXISTS("T:\\")'
echo
echo "== the drives a program sees: C: and what you map (here T:); Z: (the host root) only when mapped;"
echo "   T: again write-protected (QZUTIL_DRIVE_T=dir:ro): a change fails with DOS error 19 (ecode 275)"
$q call 'QZDIRECTORYEXISTS("C:\\")' 'QZDIRECTORYEXISTS("Z:\\")'
QZUTIL_DRIVE_T=$tmp:ro $q call 'QZFILEEXISTS("T:\\APP.INI")' 'QZKILLFILES(1, "T:\\APP.INI")'
echo
echo "== the environment: version, directories, profile strings, bits"
$q call 'QZWINVERSION(@major=i16[0], @minor=i16[0])' 'QZWINDIR' 'QZSYSTEMDIR' \
        'QZGETPRIVATEPROFILESTRING("T:\\APP.INI", "settings", "COLOUR", "none")' \
        'QZGETALLPRIVATEPROFILEKEYS("T:\\APP.INI", "Settings", @keys=str["",""], 2)' \
        'QZSETBIT(19, @bits=i16[0])' 'QZBITSTATE(3, @bits)'
echo
echo "== parsing a line into a String array, then searching the array"
$q call 'QZPARSEVB(4, @words=str["","","",""], "pear,apple fig", ", ")' \
        'QZSEARCHUNSORTEDARRAYVB(@words, "FIG", {190: 0x90=0 0x92=2})'
echo
echo "== a common dialog, answered by a scripted user (QZUTIL_DIALOG_ANSWERS): a colour, then a cancel"
QZUTIL_DIALOG_ANSWERS='ok color=&HFF; cancel' \
    $q call 'QZCHOOSECOLOR(0, 0, @custom=i32[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0], 0)' \
            'QZCHOOSECOLOR(0, 0, @custom, 0)'
