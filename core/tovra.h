/* The C interface of the Tovra core. Texts are NUL-terminated UTF-8. */
#ifndef TOVRA_H
#define TOVRA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

const char *tovra_version(void);

#ifdef __cplusplus
}
#endif

#endif
