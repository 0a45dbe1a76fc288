// For the main file of a test program that starts Chromium, once per program: under
// AddressSanitizer, Chromium's sized deletes do not match its own allocations, and it leaves
// memory behind at exit that it allocated itself (and fontconfig, for its fonts): both are
// theirs. Leaks from our code still count.
#pragma once

#ifdef __SANITIZE_ADDRESS__
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore\nleak:libfontconfig\n";
}
#endif
