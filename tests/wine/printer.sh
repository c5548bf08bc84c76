# wine_add_printer DIR [DRIVER_FILE]: gives the prefix DIR/prefix (made if
# missing) one default printer, "QZ Test Printer", so that the 16-bit print
# dialog has a printer to return. Sourced, not run (it sources wine_lib.sh).
#
# Wine finds its printers through CUPS, which test machines lack; a printer
# added through the spooler's own calls (add_printer.c, built here with the
# mingw-w64 i686 compiler into DIR) needs none. Its driver is Wine's
# PostScript driver reading printer.ppd. The print dialog names the driver
# by the file the driver was registered with, and a 16-bit program loads
# that name with ".DRV" appended: DRIVER_FILE (default WINEPS16) makes it
# WINEPS16.DRV, Wine's 16-bit PostScript driver, which has ExtDeviceMode;
# with "wineps.drv", Wine's usual name, the 16-bit LoadLibrary finds nothing.
# The port is the file C:\PRINTER.PS, DIR/prefix/drive_c/PRINTER.PS, so a
# printed page stays in DIR. Everything written is in DIR; Wine's output goes
# to DIR/wine.log. Returns non-zero, saying why there, when a step fails.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"

wine_add_printer() {
    local dir=$1 driver_file=${2:-WINEPS16}
    [[ -d $dir/prefix ]] || wine_prefix "$dir"
    i686-w64-mingw32-gcc -O2 -Wall -o "$dir/add_printer.exe" "$WINE_DIR/add_printer.c" -lwinspool \
        >>"$dir/wine.log" 2>&1 || { echo "wine_add_printer: add_printer.c did not build" >>"$dir/wine.log"; return 1; }
    cp "$WINE_DIR/printer.ppd" "$dir/printer.ppd"
    (
        cd "$dir" || exit 1
        wine_environment "$dir"
        status=0
        wine add_printer.exe printer.ppd "$driver_file" 'C:\PRINTER.PS' >>wine.log 2>&1 || status=$?
        wineserver -w >>wine.log 2>&1
        exit $status
    )
}
