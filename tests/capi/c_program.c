/* A C99 program of the library: the header compiles as C, and the exports
 * and services work as a C caller declares them. Gives 0, or the number of
 * the step that went wrong. */
#include <string.h>

#include "qzutil/qzutil.h"

int qz_c_program(void);

int qz_c_program(void) {
    char text[64];
    int32_t length;
    qzutil_string message;
    qzutil_string line;
    int16_t handle;

    if (QZECODESET(-5) != -5 || QZECODE() != -5) return 1;
    message = QZTORVELERRORTEXT(258);
    length = qzutil_string_read(message, text, sizeof text);
    if (length != 14 || memcmp(text, "File not found", 14) != 0) return 2;
    if (qzutil_string_free(message) != QZUTIL_OK) return 3;

    handle = QZOPENWRITE(0, 0, "C:\\NOTES.TXT");
    if (handle < 5 || QZECODE() != 0) return 4;
    line = qzutil_string_new("first line", 10);
    if (QZWRITEFILESTRING(handle, line) != 0) return 5;
    if (QZCLOSEFILEM(handle) != 0) return 6;
    if (QZFILEEXISTS("C:\\NOTES.TXT") != -1) return 7;
    if (QZFILELINECOUNT("C:\\NOTES.TXT") != 1) return 8;
    qzutil_string_free(line);
    return 0;
}
