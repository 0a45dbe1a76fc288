// The archive reader must never crash or run past its caps, and whatever package it accepts
// must be one JSON object with a manifest and a ui. The first byte picks the layer: even,
// the rest is read as a .tovra archive; odd, the rest is gzipped here first, so the tar
// reader sees arbitrary streams too.
#include "core/packages/archive.h"

#include <zlib.h>

#include <cstdlib>
#include <string>

namespace {

std::string gzip(std::string_view data) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, uLong(data.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string archive = (data[0] & 1) ? gzip(rest) : std::string(rest);
    tovra::Arena arena;
    auto pkg = tovra::packages::unpackPackage(arena, archive, {1 << 20, 8 << 20});
    if (pkg) {
        auto v = tovra::json::parse(arena, pkg->text);
        if (!v || !v->isObject() || !v->find("manifest") || !v->find("ui"))
            std::abort();
    }
    (void)tovra::packages::readArchiveManifest(archive);
    return 0;
}
