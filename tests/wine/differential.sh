#!/usr/bin/env bash
# The differential test: the table tests/wine/calls.txt runs through the
# emulated machine (qzutil run) and, as a 16-bit program built here, under
# Wine with qzutil.dll16; both outputs become the same lines and must agree,
# but for the lines the table marks. (tests/wine/readme_commands.sh shows
# the traces.)
#   tests/wine/differential.sh QZUTIL_TOOL QZUTIL_DLL16 [TABLE]
#   tests/wine/differential.sh --stand-in QZUTIL_TOOL
# The second form runs tests/wine/toy/calls.txt against the stand-in module
# built from tests/wine/toy (the program's own host at work).
# Exits 77 (skipped) when Wine, nasm or xvfb-run is missing or the module
# has not been built, saying which.
set -euo pipefail
source "$(dirname "$0")/printer.sh"
wine_on_display "$0" "$@"
stand_in=false
if [[ ${1:-} == --stand-in ]]; then
    stand_in=true
    shift
    tool=$(realpath "$1") module="" table="$WINE_DIR/toy/calls.txt"
else
    tool=$(realpath "$1") module=$(realpath -m "$2") table=$(realpath "${3:-$WINE_DIR/calls.txt}")
fi
missing=$(wine_missing)
$stand_in && ! command -v winegcc >/dev/null 2>&1 && missing+=" winegcc"
! $stand_in && ! command -v i686-w64-mingw32-gcc >/dev/null 2>&1 && missing+=" i686-w64-mingw32-gcc"
if [[ -n ${missing// /} ]]; then
    echo "SKIPPED: the Wine differential test needs ${missing# } (tools/ensure-deps.sh installs them)"
    exit 77
fi
if ! $stand_in && [[ ! -f $module ]]; then
    echo "SKIPPED: no 16-bit module at $module (tools/test.sh builds it)"
    exit 77
fi
mkdir -p "${TMPDIR:-/tmp}"
work=$(mktemp -d "${TMPDIR:-/tmp}/qzwine.XXXXXX")
trap '[[ -d $work/run/prefix ]] && WINEPREFIX=$work/run/prefix wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export TZ=UTC
unset QZUTIL_TRACE QZUTIL_TRACE_FILE

# drive C: of each side holds the folder QZT, its files' times fixed
put_drive() {
    mkdir -p "$1"
    cp -r "$WINE_DIR/drive/QZT" "$1/"
    touch -d '2001-02-03 04:05:06 UTC' "$1/QZT"/*
}

python3 "$WINE_DIR/calls.py" build "$table" "$work"

# the module's table has both machines know one printer (the stand-in's has no dialogs)
machine=()
$stand_in || machine=(--machine "$WINE_DIR/printer.json")

echo "== the emulated machine: qzutil run"
mkdir -p "$work/home"
put_drive "$work/home/.qzutil/drive_c"
# (the scripted dialogs, on no display; status 3: every call ran, and the
# table's bad far addresses faulted, as they should)
ran=0
(cd "$work" && env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY QZUTIL_DIALOGS=scripted HOME="$work/home" \
    "$tool" run --json "${machine[@]}" emulated.qz >emulated.jsonl) || ran=$?
if [[ $ran -ne 0 && $ran -ne 3 ]]; then
    echo "qzutil run stopped (status $ran)"
    exit 1
fi

echo "== Wine: the 16-bit program beside qzutil.dll16"
mkdir -p "$work/run"
wine_assemble "$work/program.asm" "$work/run/QZCALLS.EXE"
if $stand_in; then
    wine_toy_module "$work/run"
else
    cp "$module" "$work/run/qzutil.dll16"
fi
wine_prefix "$work/run"
put_drive "$work/run/prefix/drive_c"
if ! $stand_in && ! wine_add_printer "$work/run"; then
    echo "the prefix got no printer; Wine said:"
    tail -20 "$work/run/wine.log"
    exit 1
fi
# (the module's scripted person: each dialog is cancelled when it waits, as
# the emulated machine's scripted user with no answers does)
QZUTIL_DIALOGS=scripted wine_run "$work/run" QZCALLS.EXE
if [[ ! -f $work/run/WINE.OUT ]]; then
    echo "the program wrote no WINE.OUT; Wine said:"
    tail -40 "$work/run/wine.log"
    exit 1
fi

echo "== both sides, line by line (~ marks a line that differs by nature)"
status=0
python3 "$WINE_DIR/calls.py" compare "$work" "$work/emulated.jsonl" "$work/run/WINE.OUT" || status=1
if [[ $status -ne 0 ]]; then
    echo "Wine's last words:"
    tail -20 "$work/run/wine.log"
fi

exit $status
