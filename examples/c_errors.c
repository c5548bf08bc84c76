/* The library from C: set and read the error code, explain a failure. */
#include <stdio.h>

#include <qzutil/qzutil.h>

int main(void) {
    char text[128];
    qzutil_string message;
    int32_t length;

    QZECODESET(-5);
    printf("QZECODE after QZECODESET(-5): %d\n", QZECODE());
    if (QZFILESIZE("C:\\NO\\SUCH.TXT") == -1) {
        message = QZTORVELERRORTEXT(QZECODE());
        length = qzutil_string_read(message, text, sizeof text - 1);
        text[length < 0 ? 0 : (length < (int32_t)sizeof text ? length : (int32_t)sizeof text - 1)] = '\0';
        printf("QZFILESIZE failed with %d: %s\n", QZECODE(), text);
        qzutil_string_free(message);
    }
    return 0;
}
