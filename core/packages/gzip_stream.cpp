#include "core/packages/gzip_stream.h"

#include <zlib.h>

#include <new>

namespace tovra::packages {

struct GzipStream::ZState {
    z_stream s{};
    bool live = false;
};

namespace {

constexpr uint8_t kFlagHcrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;

// The size of the member header, or its error.
Result<size_t> headerSize(std::string_view b) {
    auto at = [&](size_t i) { return uint8_t(b[i]); };
    if (b.size() < 10)
        return fail(b.size() >= 2 && (at(0) != 0x1f || at(1) != 0x8b) ? Error::BadGzipHeader
                                                                       : Error::UnexpectedEndOfStream);
    if (at(0) != 0x1f || at(1) != 0x8b || at(2) != 8 || (at(3) & 0xe0) != 0)
        return fail(Error::BadGzipHeader);
    uint8_t flags = at(3);
    size_t pos = 10;
    if (flags & kFlagExtra) {
        if (b.size() < pos + 2)
            return fail(Error::UnexpectedEndOfStream);
        size_t len = size_t(at(pos)) | size_t(at(pos + 1)) << 8;
        pos += 2 + len;
    }
    for (uint8_t f : {kFlagName, kFlagComment}) {
        if (!(flags & f))
            continue;
        size_t nul = b.find('\0', pos);
        if (nul == std::string_view::npos)
            return fail(Error::UnexpectedEndOfStream);
        pos = nul + 1;
    }
    if (flags & kFlagHcrc) {
        if (b.size() < pos + 2)
            return fail(Error::UnexpectedEndOfStream);
        uint32_t want = uint32_t(at(pos)) | uint32_t(at(pos + 1)) << 8;
        uint32_t got = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(b.data()), uInt(pos))) & 0xffff;
        if (want != got)
            return fail(Error::BadGzipHeader);
        pos += 2;
    }
    if (pos > b.size())
        return fail(Error::UnexpectedEndOfStream);
    return pos;
}

uint32_t le32(std::string_view b, size_t i) {
    return uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 | uint32_t(uint8_t(b[i + 2])) << 16 |
           uint32_t(uint8_t(b[i + 3])) << 24;
}

} // namespace

Result<std::unique_ptr<GzipStream>> GzipStream::open(std::string_view bytes, uint64_t maxOutput) {
    size_t header = TRY(headerSize(bytes));
    std::unique_ptr<GzipStream> g(new (std::nothrow) GzipStream());
    if (!g)
        return fail(Error::OutOfMemory);
    g->z_.reset(new (std::nothrow) ZState());
    if (!g->z_)
        return fail(Error::OutOfMemory);
    // Raw deflate with a 32 KiB window: the gzip framing is checked here, not by zlib.
    if (inflateInit2(&g->z_->s, -MAX_WBITS) != Z_OK)
        return fail(Error::OutOfMemory);
    g->z_->live = true;
    g->input_ = bytes.substr(header);
    g->maxOutput_ = maxOutput;
    g->crc_ = uint32_t(crc32(0, nullptr, 0));
    g->z_->s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(g->input_.data()));
    g->z_->s.avail_in = 0;
    return g;
}

GzipStream::~GzipStream() {
    if (z_ && z_->live)
        inflateEnd(&z_->s);
}

Result<size_t> GzipStream::read(char *out, size_t n) {
    if (done_ || n == 0)
        return size_t(0);
    z_stream &s = z_->s;
    // Input is handed over in slices because avail_in is 32 bits wide.
    constexpr size_t kSlice = size_t(1) << 30;
    for (;;) {
        if (s.avail_in == 0) {
            size_t used = size_t(reinterpret_cast<const char *>(s.next_in) - input_.data());
            size_t left = input_.size() - used;
            s.avail_in = uInt(left < kSlice ? left : kSlice);
        }
        s.next_out = reinterpret_cast<Bytef *>(out);
        s.avail_out = uInt(n < kSlice ? n : kSlice);
        uInt before = s.avail_out;
        int rc = inflate(&s, Z_NO_FLUSH);
        size_t got = before - s.avail_out;
        if (got > 0) {
            if (produced_ + got > maxOutput_)
                return fail(Error::ResourceTooLarge);
            produced_ += got;
            crc_ = uint32_t(crc32(crc_, reinterpret_cast<const Bytef *>(out), uInt(got)));
        }
        if (rc == Z_STREAM_END) {
            TRY_STATUS(finish());
            return got;
        }
        if (rc == Z_MEM_ERROR)
            return fail(Error::OutOfMemory);
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
            return fail(Error::BadDeflateData);
        if (got > 0)
            return got;
        // Z_BUF_ERROR with no output: all input consumed before the stream's end.
        if (s.avail_in == 0)
            return fail(Error::UnexpectedEndOfStream);
    }
}

Status GzipStream::drain() {
    char buf[16384];
    while (TRY(read(buf, sizeof buf)) > 0) {
    }
    return {};
}

Status GzipStream::finish() {
    done_ = true;
    size_t used = size_t(reinterpret_cast<const char *>(z_->s.next_in) - input_.data());
    std::string_view trailer = input_.substr(used);
    if (trailer.size() < 8)
        return fail(Error::UnexpectedEndOfStream);
    if (le32(trailer, 0) != crc_)
        return fail(Error::WrongGzipChecksum);
    if (le32(trailer, 4) != uint32_t(produced_))
        return fail(Error::WrongGzipSize);
    return {};
}

} // namespace tovra::packages
