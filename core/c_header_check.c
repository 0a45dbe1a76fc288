/* Compiled as C against libtovra.so: the header stands alone for C callers, and a core opens,
   answers a request and closes through the exported interface alone. */
#include "core/tovra.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    const char *v = tovra_version();
    if (v == NULL || v[0] == '\0')
        return 1;
    char dir[] = "/tmp/tovra-c-check-XXXXXX";
    if (mkdtemp(dir) == NULL)
        return 2;
    void *h = tovra_open(dir);
    if (h == NULL)
        return 3;
    const char *req = "not json";
    char *reply = tovra_dispatch_inproc(h, req, strlen(req));
    const char *want =
        "{\"id\":\"\",\"ok\":false,\"error\":{\"code\":\"VALIDATION_MANIFEST\",\"message\":\"bad request JSON\"}}";
    int ok = reply != NULL && strcmp(reply, want) == 0;
    tovra_free_string(reply);
    tovra_close(h);
    char cmd[64];
    snprintf(cmd, sizeof cmd, "rm -rf %s", dir);
    if (system(cmd) != 0)
        return 4;
    printf("tovra %s: C interface %s\n", v, ok ? "ok" : "FAILED");
    return ok ? 0 : 5;
}
