// Any text as the data: URL of an Image or Avatar. What it gives is within the cap, and a
// URL with no escapes and no base64 gives exactly its body.
#include "TovraNativeRuntime/components/display/data_url_rules.h"
#include "TovraNativeRuntime/components/display/display_rules.h"

#include <cctype>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    for (std::string url : {std::string(text), "data:" + std::string(text), "data:;base64," + std::string(text)}) {
        auto bytes = tovra::native::dataURLPayload(url);
        if (!bytes)
            continue;
        if (bytes->empty() || bytes->size() > size_t(tovra::native::kMaxPictureBytes) || bytes->size() > url.size())
            std::abort();
        size_t comma = url.find(',');
        std::string header(url, 0, comma);
        for (char &c : header)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string_view body = std::string_view(url).substr(comma + 1);
        if (body.find('%') == std::string_view::npos && header.find(";base64") == std::string::npos &&
            *bytes != body)
            std::abort();
    }
    return 0;
}
