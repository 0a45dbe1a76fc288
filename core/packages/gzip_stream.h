// Streaming reader of one gzip member (RFC 1952) held in memory: the header is checked when
// the stream opens, the deflate data is inflated on demand, and the CRC-32 and length of the
// trailer are checked when the data ends. Output past the cap is refused, so a small archive
// cannot inflate into unbounded memory or disk.
#pragma once

#include "core/base/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tovra::packages {

// What the tar reader pulls its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes into out; 0 only at the end of the data.
    virtual Result<size_t> read(char *out, size_t n) = 0;
};

class GzipStream final : public ByteSource {
public:
    // Errors: BadGzipHeader, UnexpectedEndOfStream, OutOfMemory.
    static Result<std::unique_ptr<GzipStream>> open(std::string_view bytes, uint64_t maxOutput);
    ~GzipStream() override;
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;

    // Errors: BadDeflateData, UnexpectedEndOfStream, WrongGzipChecksum, WrongGzipSize,
    // ResourceTooLarge (past maxOutput), OutOfMemory.
    Result<size_t> read(char *out, size_t n) override;

    // Reads to the end of the member, so that its trailer is checked even when the reader
    // above stopped early (a tar stream ends at its first zero block).
    Status drain();

    uint64_t produced() const { return produced_; }

private:
    GzipStream() = default;
    Status finish();

    struct ZState;
    std::unique_ptr<ZState> z_;
    std::string_view input_; // after the header
    uint64_t maxOutput_ = 0;
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
    bool done_ = false;
};

} // namespace tovra::packages
