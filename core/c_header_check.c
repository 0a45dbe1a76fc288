/* Compiled as C: the header must stand alone for C callers, and the library must link. */
#include "core/tovra.h"

#include <stdio.h>

int main(void) {
    const char *v = tovra_version();
    if (v == NULL || v[0] == '\0')
        return 1;
    printf("tovra %s\n", v);
    return 0;
}
