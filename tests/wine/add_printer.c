/* Gives a Wine prefix one printer without a print system: registers the
 * printer description (PPD) given as argv[1] (a Windows path) with the
 * prefix's spooler under a driver whose file is argv[2], adds the printer
 * "QZ Test Printer" on the port argv[3] and makes it the default. Exits 0
 * when the printer's driver answers for its device mode. Built by
 * tests/wine/printer.sh with the mingw-w64 i686 compiler. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#define PRINTER_NAME "QZ Test Printer"
#define DRIVER_NAME "QZ Test Driver"
#define DESCRIPTION_FILE "QZTEST.PPD"

static int fail(const char *what)
{
    fprintf(stderr, "add_printer: %s failed (error %lu)\n", what, GetLastError());
    return 1;
}

/* The spooler moves a driver's files from its driver directory into the
 * driver's version folder, so the description is put there first. */
static int stage_description(const char *source)
{
    char folder[MAX_PATH], target[MAX_PATH + 32];
    DWORD size = 0;
    if (!GetPrinterDriverDirectoryA(NULL, NULL, 1, (BYTE *)folder, sizeof folder, &size))
        return fail("GetPrinterDriverDirectory");
    CreateDirectoryA(folder, NULL);
    snprintf(target, sizeof target, "%s\\%s", folder, DESCRIPTION_FILE);
    return CopyFileA(source, target, FALSE) ? 0 : fail("copying the printer description");
}

static int add_driver(char *driver_file)
{
    DRIVER_INFO_3A driver;
    memset(&driver, 0, sizeof driver);
    driver.cVersion = 3;
    driver.pName = DRIVER_NAME;
    driver.pDriverPath = driver_file;   /* the name the 16-bit print dialog reports */
    driver.pDataFile = DESCRIPTION_FILE;
    driver.pConfigFile = "wineps.drv";  /* the 32-bit side: device modes and printing */
    return AddPrinterDriverExA(NULL, 3, (BYTE *)&driver, APD_COPY_NEW_FILES) ? 0
                                                                             : fail("AddPrinterDriverEx");
}

static int add_default_printer(char *port)
{
    PRINTER_INFO_2A info;
    memset(&info, 0, sizeof info);
    info.pPrinterName = PRINTER_NAME;
    info.pPortName = port;
    info.pDriverName = DRIVER_NAME;
    info.pPrintProcessor = "WinPrint";
    info.pDatatype = "RAW";
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE printer = AddPrinterA(NULL, 2, (BYTE *)&info);
    if (!printer)
        return fail("AddPrinter");
    ClosePrinter(printer);
    return SetDefaultPrinterA(PRINTER_NAME) ? 0 : fail("SetDefaultPrinter");
}

/* The driver gives a device mode's size only when it could read the description. */
static int check_device_mode(void)
{
    HANDLE printer;
    if (!OpenPrinterA(PRINTER_NAME, &printer, NULL))
        return fail("OpenPrinter");
    LONG size = DocumentPropertiesA(NULL, printer, PRINTER_NAME, NULL, NULL, 0);
    ClosePrinter(printer);
    return size > 0 ? 0 : fail("DocumentProperties");
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: add_printer DESCRIPTION.PPD DRIVER_FILE PORT\n");
        return 2;
    }
    if (stage_description(argv[1]) || add_driver(argv[2]) || add_default_printer(argv[3]) ||
        check_device_mode())
        return 1;
    return 0;
}
