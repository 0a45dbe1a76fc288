#include "core/tovra.h"
#include "tovra_version.h"

extern "C" const char *tovra_version(void) { return TOVRA_VERSION_TEXT; }
