/* A C program with functions of its own named MKI and CVI, as the library's
 * exports are: it hides the short declarations and calls the library's
 * through their qzutil_ names. Gives 0, or the step that went wrong. */
#include <stdio.h>
#include <string.h>

#define QZUTIL_NO_SHORT_NAMES
#include <qzutil/qzutil.h>

/* The program's own, with other types than the exports. */
int MKI(int a, int b);
int CVI(const char *digits);
int MKI(int a, int b) { return a * 100 + b; }
int CVI(const char *digits) { return (int)strlen(digits); }

int main(void) {
    char bytes[4] = {0};
    qzutil_string packed = qzutil_MKI(0x4142);
    if (qzutil_string_read(packed, bytes, sizeof bytes) != 2 || bytes[0] != 0x42 || bytes[1] != 0x41) return 1;
    qzutil_string_free(packed);
    if (qzutil_CVI("BA") != 0x4142) return 2;
    if (MKI(3, 4) != 304 || CVI("abc") != 3) return 3;
    if (qzutil_QZECODESET(-5) != -5 || qzutil_QZECODE() != -5) return 4;
    printf("own names: MKI %d, qzutil_CVI %d\n", MKI(3, 4), qzutil_CVI("BA"));
    return 0;
}
