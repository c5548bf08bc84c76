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

# wine_assemble SOURCE.asm PROGRAM.exe: nasm, then our NE linker
wine_assemble() {
    local bin="${2%.*}.bin"
    nasm -f bin -I "$WINE_DIR/" -o "$bin" "$1" && python3 "$WINE_TREE/tools/ne_link.py" "$bin" "$2"
}

# wine_toy_module DIR: builds the two-entry stand-in qzutil.dll16 in DIR
wine_toy_module() {
    (cd "$1" && winegcc -b i686-w64-mingw32 -m16 -shared \
        "$WINE_DIR/toy/qzutil.spec" "$WINE_DIR/toy/toy.c" -o qzutil.dll16)
}

# wine_run DIR PROGRAM.exe [WINE ARGS]: runs the program in DIR (its current folder, where
# it finds qzutil.dll16 beside it) with a fresh prefix DIR/prefix; Wine's own output goes
# to DIR/wine.log. WINEDEBUG is taken from the caller when set, else Wine is quiet.
wine_run() {
    local dir=$1 program=$2
    shift 2
    (
        cd "$dir" || exit 1
        export WINEPREFIX="$dir/prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
        export HOME="$dir" XDG_RUNTIME_DIR="$dir"
        [[ -d prefix ]] || xvfb-run -a wineboot -i >>wine.log 2>&1
        xvfb-run -a wine "$program" "$@" >>wine.log 2>&1
        wineserver -w >>wine.log 2>&1
        true
    )
}
