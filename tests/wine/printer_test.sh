#!/usr/bin/env bash
# The 16-bit print dialog's default printer in a fresh prefix: none at
# first (PrintDlg fails with PDERR_NODEFAULTPRN), then the one
# wine_add_printer gives (tests/wine/printer.sh), whose driver a 16-bit
# program loads and calls, and the profile's default printer line that
# program writes (printer_probe.asm).
#   tests/wine/printer_test.sh
set -euo pipefail
source "$(dirname "$0")/printer.sh"
wine_on_display "$0" "$@"
missing=$(wine_missing)
command -v i686-w64-mingw32-gcc >/dev/null 2>&1 || missing+=" i686-w64-mingw32-gcc"
if [[ -n ${missing// /} ]]; then
    echo "SKIPPED: printer_test.sh needs ${missing# } (tools/ensure-deps.sh installs them)"
    exit 77
fi
mkdir -p "${TMPDIR:-/tmp}"
work=$(mktemp -d "${TMPDIR:-/tmp}/qzprinter.XXXXXX")
trap '[[ -d $work/prefix ]] && WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
wine_assemble "$WINE_DIR/printer_probe.asm" "$work/probe.exe"

# probe NAME EXPECTED: runs the probe and compares what it wrote
failed=0
probe() {
    rm -f "$work/PRINTER.TXT"
    wine_run "$work" probe.exe
    if [[ ! -f $work/PRINTER.TXT ]]; then
        echo "printer_test.sh: $1: the probe wrote nothing; Wine said:" >&2
        cat "$work/wine.log" >&2
        failed=1
    elif ! diff -u <(printf '%s\n' "$2") <(tr -d '\r' <"$work/PRINTER.TXT"); then
        echo "printer_test.sh: $1: the probe's lines differ (above)" >&2
        failed=1
    fi
}

probe "no printer" "PrintDlg = 0000
CommDlgExtendedError = 00001008"
if ! wine_add_printer "$work"; then
    echo "printer_test.sh: wine_add_printer failed; Wine said:" >&2
    cat "$work/wine.log" >&2
    exit 1
fi
probe "the added printer" 'PrintDlg = 0001
CommDlgExtendedError = 00000000
driver = WINEPS16
device = QZ Test Printer
output = C:\PRINTER.PS
dmDeviceName = QZ Test Printer, dmSize = 009C, dmDriverExtra = 0008
LoadLibrary WINEPS16.DRV = loaded
ExtDeviceMode found
ExtDeviceMode(DM_UPDATE | DM_IN_BUFFER) returned
[windows] device before = QZ Test Printer,wineps.drv,C:\PRINTER.PS
[windows] device after = QZ Test Printer,WINEPS16,C:\PRINTER.PS'
exit $failed
