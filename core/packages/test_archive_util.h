// Builds tar streams and gzip members in tests, so each test shows the archive it reads.
#pragma once

#include "core/base/base64.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::packages::testing {

struct TarFile {
    TarFile(std::string name, std::string content, char type = '0', unsigned mode = 0644, std::string linkName = {})
        : name(std::move(name)), content(std::move(content)), type(type), mode(mode), linkName(std::move(linkName)) {}
    std::string name;
    std::string content;
    char type;
    unsigned mode;
    std::string linkName;
};

inline void putOctal(char *field, size_t len, unsigned long long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llo", int(len - 1), v);
    std::memcpy(field, buf, len - 1);
    field[len - 1] = '\0';
}

inline std::string tarHeader(const TarFile &f, size_t size) {
    std::string h(512, '\0');
    std::memcpy(h.data(), f.name.data(), std::min<size_t>(f.name.size(), 100));
    putOctal(h.data() + 100, 8, f.mode);
    putOctal(h.data() + 108, 8, 0);
    putOctal(h.data() + 116, 8, 0);
    putOctal(h.data() + 124, 12, size);
    putOctal(h.data() + 136, 12, 0);
    h[156] = f.type;
    std::memcpy(h.data() + 157, f.linkName.data(), std::min<size_t>(f.linkName.size(), 100));
    std::memcpy(h.data() + 257, "ustar\0" "00", 8);
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    h[155] = ' ';
    return h;
}

inline void appendEntry(std::string &out, const TarFile &f) {
    out += tarHeader(f, f.content.size());
    out += f.content;
    out.append((512 - f.content.size() % 512) % 512, '\0');
}

// A pax record "<len> key=value\n".
inline std::string paxRecord(std::string_view key, std::string_view value) {
    std::string body = " " + std::string(key) + "=" + std::string(value) + "\n";
    size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len)
        ++len;
    return std::to_string(len) + body;
}

inline std::string tarOf(const std::vector<TarFile> &files, bool endBlocks = true) {
    std::string out;
    for (const TarFile &f : files)
        appendEntry(out, f);
    if (endBlocks)
        out.append(1024, '\0');
    return out;
}

inline std::string gzipOf(std::string_view data) {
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

// A package archive of the given members; empty optional texts are left out.
inline std::string packageArchive(std::string_view app, std::string_view ui, const char *css = nullptr,
                                  const char *js = nullptr) {
    std::vector<TarFile> files{{"app.json", std::string(app)}, {"ui.json", std::string(ui)}};
    if (css)
        files.push_back({"styles.css", css});
    if (js)
        files.push_back({"scripts.js", js});
    return gzipOf(tarOf(files));
}

// Standard padded base64, as a client sends an archive in "bytes_b64".
inline std::string base64Of(std::string_view bytes) { return encodeBase64(bytes); }

} // namespace tovra::packages::testing
