# The tool tests' helpers, and their hermetic setting: no QZUTIL_ setting
# and no XDG_DATA_HOME from outside, every file in one temporary directory
# (drive C: and the library's own folder, $HOME/.qzutil/drive_c, too).
for v in $(env | grep -o '^QZUTIL_[A-Z_]*') XDG_DATA_HOME; do unset "$v"; done
work=$(mktemp -d "${TMPDIR:-/tmp}/qzutil-tool-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home QZUTIL_DRIVE_C=$work/c QZUTIL_HISTORY=$work/history QZUTIL_DIALOGS=scripted
mkdir -p "$HOME" "$QZUTIL_DRIVE_C"
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

expect() {  # expect NAME EXPECTED-OUTPUT COMMAND...
    local name=$1 expected=$2
    shift 2
    local actual
    actual=$("$@" 2>&1)
    if [ "$actual" != "$expected" ]; then
        fail "$name"
        echo "--- expected"; echo "$expected"
        echo "--- actual"; echo "$actual"
    else
        echo "ok: $name"
    fi
}

status() {  # status NAME EXPECTED-STATUS COMMAND...
    local name=$1 expected=$2
    shift 2
    "$@" > /dev/null 2>&1
    local actual=$?
    if [ "$actual" = "$expected" ]; then echo "ok: $name"; else fail "$name (status $actual, not $expected)"; fi
}
