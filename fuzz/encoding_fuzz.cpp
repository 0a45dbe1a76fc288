// Every decoder of the encoding plugin takes any text: what it accepts encodes back to a text
// that decodes to the same bytes, and the input as bytes round-trips through every encoder.
#include "core/plugins/builtin/codecs.h"
#include "core/packages/digest.h"

#include <cstdlib>
#include <string>

namespace {

using Encode = std::string (*)(std::string_view);
using Decode = std::optional<std::string> (*)(std::string_view);

void check(std::string_view text, Encode encode, Decode decode, size_t maxBytes) {
    if (auto bytes = decode(text)) {
        if (maxBytes == 0 || bytes->size() <= maxBytes)
            if (decode(encode(*bytes)) != *bytes)
                std::abort();
    }
    std::string_view bytes = maxBytes != 0 && text.size() > maxBytes ? text.substr(0, maxBytes) : text;
    if (decode(encode(bytes)) != std::string(bytes))
        std::abort();
}

std::optional<std::string> base64(std::string_view s) {
    auto r = tovra::packages::decodeBase64(s);
    return r ? std::optional(*r) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    namespace c = tovra::plugins::codecs;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    check(text, tovra::packages::encodeBase64, base64, 0);
    check(text, c::encodeBase32, c::decodeBase32, 0);
    check(text, c::encodeHex, c::decodeHex, 0);
    check(text, c::encodeAscii85, c::decodeAscii85, 0);
    if (text.size() <= c::kBase58MaxChars)
        check(text, c::encodeBase58, c::decodeBase58, c::kBase58MaxBytes);
    return 0;
}
