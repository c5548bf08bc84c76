/* A C program built against the installed library through pkg-config. */
#include <stdio.h>
#include <string.h>

#include <qzutil/qzutil.h>

int main(void) {
    char text[64] = {0};
    qzutil_string message = QZTORVELERRORTEXT(258);
    qzutil_string_read(message, text, sizeof text - 1);
    qzutil_string_free(message);
    if (QZECODESET(-5) != -5 || strcmp(text, "File not found") != 0) return 1;
    if (QZFILEEXISTS("C:\\NO\\SUCH.TXT") != 0) return 2;
    printf("c consumer: %s\n", text);
    return 0;
}
