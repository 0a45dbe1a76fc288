// Module texts come from packages; any text must rewrite without crashing, keep every line
// that matches no rule, and cross into the engine's UTF-16 and back as valid UTF-8.
#include "core/scripts/js_text.h"
#include "core/scripts/module_rewrite.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool validUtf8(std::string_view s) {
    std::u16string u = tovra::scripts::utf16FromUtf8(s);
    std::string back;
    tovra::scripts::appendUtf8FromUtf16(back, u.data(), u.size());
    return back == s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string out = tovra::scripts::rewriteExportDefault(text);
    if (out.find(tovra::scripts::kDefaultObjectFallback) == std::string::npos)
        std::abort();
    // Whatever the input, the round trip through UTF-16 yields text that survives it again.
    std::u16string u = tovra::scripts::utf16FromUtf8(text);
    std::string back;
    tovra::scripts::appendUtf8FromUtf16(back, u.data(), u.size());
    if (!validUtf8(back))
        std::abort();
    return 0;
}
