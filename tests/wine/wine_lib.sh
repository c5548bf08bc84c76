# Shell functions for building 16-bit NE programs from nasm sources and
# running them under Wine in a prefix of their own. Sourced, not run.
WINE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WINE_TREE=$(cd "$WINE_DIR/../.." && pwd)

# wine_missing: prints what is missing to run 16-bit programs, nothing if all is there
wine_missing() {
    local tool missing=()
    for tool in wine nasm xvfb-run python3; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    echo "${missing[*]}"
}

# wine_on_display SCRIPT ARGS...: runs the calling script again under `xvfb-run -a`,
# once, so that all its Wine processes share one display of their own (without
# xvfb-run, the script goes on and says it is skipped)
wine_on_display() {
    if [[ ${QZ_WINE_ON_DISPLAY:-} != 1 ]] && command -v xvfb-run >/dev/null 2>&1; then
        QZ_WINE_ON_DISPLAY=1 exec xvfb-run -a bash "$@"
    fi
}

# wine_assemble SOURCE.asm PROGRAM.exe: nasm, then our NE linker
wine_assemble() {
    local bin="${2%.*}.bin"
    nasm -f bin -I "$WINE_DIR/" -o "$bin" "$1" && python3 "$WINE_TREE/tools/ne_link.py" "$bin" "$2"
}

# wine_toy_module DIR: builds the stand-in qzutil.dll16 (tests/wine/toy) in DIR
wine_toy_module() {
    (cd "$1" && winegcc -b i686-w64-mingw32 -m16 -shared \
        "$WINE_DIR/toy/qzutil.spec" "$WINE_DIR/toy/toy.c" -o qzutil.dll16 -lwow32)
}

# The environment of every Wine process of a prefix DIR/prefix.
wine_environment() {
    export WINEPREFIX="$1/prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
    export HOME="$1" XDG_RUNTIME_DIR="$1"
}

# wine_prefix DIR: makes the fresh prefix DIR/prefix (about 10 s); a crash then
# writes its backtrace to the log instead of waiting in a dialog
wine_prefix() {
    (
        cd "$1" || exit 1
        wine_environment "$1"
        export WINEDEBUG=-all
        wineboot -i >>wine.log 2>&1
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            >>wine.log 2>&1
        wineserver -w
    )
}

# wine_run DIR PROGRAM.exe [WINE ARGS]: runs the program in DIR (its current folder,
# where it finds qzutil.dll16 beside it) with the prefix DIR/prefix (made if missing),
# on the display wine_on_display gave; Wine's own output goes to DIR/wine.log. WINEDEBUG
# is taken from the caller when set, else Wine is quiet. A program still running after
# 4 minutes is ended with its prefix's Wine server.
wine_run() {
    local dir=$1 program=$2
    shift 2
    [[ -d $dir/prefix ]] || wine_prefix "$dir"
    (
        cd "$dir" || exit 1
        wine_environment "$dir"
        if ! timeout 240 wine "$program" "$@" >>wine.log 2>&1; then
            echo "wine_run: $program failed or ran too long" >>wine.log
        fi
        wineserver -k >/dev/null 2>&1
        wineserver -w >>wine.log 2>&1
        true
    )
}
