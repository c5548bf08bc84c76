/* A two-entry stand-in for qzutil.dll16: enough for the smallest program to
   show that its far calls reach 32-bit code. */
#include <windef.h>

static WORD error_code;

WORD WINAPI toy_ecode(void) { return error_code; }

WORD WINAPI toy_ecodeset(WORD code)
{
    error_code = code;
    return code;
}
