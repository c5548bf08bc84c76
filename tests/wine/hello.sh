#!/usr/bin/env bash
# Builds the smallest program over the library (hello.asm: QZECODESET(42),
# QZECODE), runs it under Wine beside the given qzutil.dll16 (or beside the
# stand-in built from toy/ when none is given) and prints its result.
#   tests/wine/hello.sh [path/to/qzutil.dll16]
set -euo pipefail
source "$(dirname "$0")/wine_lib.sh"
wine_on_display "$0" "$@"
missing=$(wine_missing)
if [[ $# -eq 0 ]]; then
    for tool in winegcc i686-w64-mingw32-gcc; do
        command -v "$tool" >/dev/null 2>&1 || missing+=" $tool"
    done
fi
if [[ -n ${missing// /} ]]; then
    echo "SKIPPED: hello.sh needs$([[ $missing == " "* ]] || echo " ")$missing (tools/ensure-deps.sh installs them)"
    exit 77
fi
mkdir -p "${TMPDIR:-/tmp}"
work=$(mktemp -d "${TMPDIR:-/tmp}/qzhello.XXXXXX")
trap '[[ -d $work/prefix ]] && WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
if [[ $# -ge 1 ]]; then
    cp "$1" "$work/qzutil.dll16"
else
    wine_toy_module "$work"
fi
wine_assemble "$WINE_DIR/hello.asm" "$work/hello.exe"
wine_run "$work" hello.exe
if [[ ! -f $work/RESULT.TXT ]]; then
    echo "hello.sh: the program wrote no RESULT.TXT; Wine said:" >&2
    cat "$work/wine.log" >&2
    exit 1
fi
tr -d '\r' <"$work/RESULT.TXT"
grep -q '^QZECODE = 002A' "$work/RESULT.TXT"
