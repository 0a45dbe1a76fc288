#include "Tovra/Automation/webp_shim.h"

#include <webp/encode.h>

extern "C" uint8_t *tovra_webp_encode(const uint8_t *rgba, int32_t width, int32_t height, int32_t stride,
                                      size_t *outLen, float quality) {
    if (outLen != nullptr)
        *outLen = 0;
    if (rgba == nullptr || outLen == nullptr)
        return nullptr;
    uint8_t *out = nullptr;
    size_t n = quality < 0 ? WebPEncodeLosslessRGBA(rgba, width, height, stride, &out)
                           : WebPEncodeRGBA(rgba, width, height, stride, quality, &out);
    if (n == 0 || out == nullptr) {
        if (out != nullptr)
            WebPFree(out);
        return nullptr;
    }
    *outLen = n;
    return out;
}

extern "C" void tovra_webp_free(void *buffer) {
    if (buffer != nullptr)
        WebPFree(buffer);
}
