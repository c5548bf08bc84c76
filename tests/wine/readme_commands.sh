#!/usr/bin/env bash
# Runs the commands of README.md's section on Wine as they stand, in a folder
# of their own (HOME there, so the prefix is made there too), with
# PROGRAM.EXE the smallest test program (tests/wine/hello.asm), all of it
# under `xvfb-run -a` (a display of its own); the module's build command is the
# one tools/test.sh runs before the tests, so its output is copied where the
# command would put it. Then checks that the program ran and that both
# traces show its calls.
#   tests/wine/readme_commands.sh QZUTIL_DLL16
set -euo pipefail
source "$(dirname "$0")/wine_lib.sh"
wine_on_display "$0" "$@"
module=$(realpath -m "$1")
missing=$(wine_missing)
if [[ -n $missing ]]; then
    echo "SKIPPED: README's Wine commands need $missing (tools/ensure-deps.sh installs them)"
    exit 77
fi
if [[ ! -f $module ]]; then
    echo "SKIPPED: no 16-bit module at $module (tools/test.sh builds it)"
    exit 77
fi
marker='<!-- tests/wine/readme_commands.sh runs these commands'
commands=$(awk -v marker="$marker" '
    index($0, marker) == 1 { found = 1; next }
    found == 1 && /^```sh$/ { found = 2; next }
    found == 2 && /^```$/ { exit }
    found == 2 { print }' "$WINE_TREE/README.md")
if [[ -z $commands ]]; then
    echo "README.md has no sh block after the line '$marker'"
    exit 1
fi
mkdir -p "${TMPDIR:-/tmp}"
work=$(mktemp -d "${TMPDIR:-/tmp}/qzreadme.XXXXXX")
trap '[[ -d $work/.wine-qzutil ]] && WINEPREFIX=$work/.wine-qzutil wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
wine_assemble "$WINE_DIR/hello.asm" "$work/PROGRAM.EXE"
mkdir -p "$work/build/wine"
cp "$module" "$work/build/wine/qzutil.dll16"
{
    echo 'set -eu'
    echo 'wine() { timeout 240 /usr/bin/wine "$@"; wineserver -w; }'
    echo 'wineboot() { /usr/bin/wineboot "$@"; wineserver -w; }'
    echo 'export WINEDEBUG=-all'
    grep -v '^bash tools/build-wine-module.sh ' <<<"$commands"
} >"$work/commands.sh"
echo "== README's commands"
grep -v '^bash tools/build-wine-module.sh ' <<<"$commands" | sed 's/^/  $ /'
(cd "$work" && env -u QZUTIL_TRACE -u QZUTIL_TRACE_FILE -u WINEPREFIX HOME="$work" XDG_RUNTIME_DIR="$work" \
    bash commands.sh >commands.log 2>&1) || { echo "the commands failed:"; tail -30 "$work/commands.log"; exit 1; }

status=0
check() {  # FILE PATTERN WHAT
    if grep -q -- "$2" "$work/$1"; then
        echo "$3: $(grep -m1 -- "$2" "$work/$1" | cut -c1-120)"
    else
        echo "FAILED: $3: no line matching '$2' in $1"
        status=1
    fi
}
check RESULT.TXT '^QZECODE = 002A' "the program's result"
check trace.txt 'Call QZECODESET(42' "QZUTIL_TRACE=relay"
check relay.txt 'Call QZUTIL\.[0-9]*: QZECODESET(002a)' "WINEDEBUG=+relay"
exit $status
