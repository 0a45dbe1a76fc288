// The host's two-function interface over libwebp, for screenshots in WebP.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Encodes straight (not premultiplied) RGBA pixels: lossless when quality is below 0, else
// lossy with quality 0 to 100 (a larger one fails). Answers a buffer for tovra_webp_free and
// its length, or NULL with *outLen 0 on failure and for NULL pixels.
uint8_t *tovra_webp_encode(const uint8_t *rgba, int32_t width, int32_t height, int32_t stride, size_t *outLen,
                           float quality);
// Releases a buffer of tovra_webp_encode; NULL is ignored.
void tovra_webp_free(void *buffer);

#ifdef __cplusplus
}
#endif
