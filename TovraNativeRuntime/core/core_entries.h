// The renderer's only way into the core: the C interface of core/tovra.h. The entries sit in
// a table so that tests can stand a core in that refuses or counts, and so that the calls
// made can be counted.
#pragma once

#include <cstdint>

namespace tovra::native {

struct CoreEntries {
    char *(*resolveProps)(void *handle, const char *type, const char *props, const char *state, const char *now);
    char *(*parseClassName)(const char *className, uint8_t target);
    void (*freeString)(char *text);
};

// The entries in use; the real C interface unless replaced.
const CoreEntries &coreEntries();
// Replaces the entries (nullptr: the real ones again). Main thread, before views resolve.
void setCoreEntries(const CoreEntries *entries);

// Calls made into the core so far, by entry; main thread.
uint64_t resolveCallCount();
uint64_t classNameCallCount();

// Counting wrappers that the renderer calls.
char *callResolveProps(void *handle, const char *type, const char *props, const char *state, const char *now);
char *callParseClassName(const char *className, uint8_t target);
void freeCoreString(char *text);

} // namespace tovra::native
