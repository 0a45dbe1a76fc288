#include "core/packages/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tovra::packages {

namespace {

constexpr size_t kBlock = 512;
// A pax header holds a few records; anything larger is not a header we need to honour.
constexpr size_t kMaxPaxBytes = 65536;

using Block = std::array<char, kBlock>;

std::string_view field(const Block &b, size_t offset, size_t len) {
    std::string_view f(b.data() + offset, len);
    return f.substr(0, f.find('\0'));
}

// Octal digits between optional leading blanks and a blank or NUL terminator; the
// base-256 form (first byte's high bit set) for large values.
Result<uint64_t> numeric(const Block &b, size_t offset, size_t len) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(b.data() + offset);
    if (p[0] & 0x80) {
        if (p[0] != 0x80)
            return fail(Error::TarHeader); // negative or wider than 63 bits
        uint64_t v = 0;
        for (size_t i = 1; i < len; ++i) {
            if (v >> 55)
                return fail(Error::TarHeader);
            v = v << 8 | p[i];
        }
        return v;
    }
    size_t i = 0;
    while (i < len && p[i] == ' ')
        ++i;
    // An empty field reads as 0: writers leave unused fields so.
    uint64_t v = 0;
    for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (v >> 60)
            return fail(Error::TarHeader);
        v = v * 8 + (p[i] - '0');
    }
    for (; i < len; ++i)
        if (p[i] != ' ' && p[i] != '\0')
            return fail(Error::TarHeader);
    return v;
}

bool checksumMatches(const Block &b) {
    auto stored = numeric(b, 148, 8);
    if (!stored)
        return false;
    uint64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        bool inField = i >= 148 && i < 156;
        unsigned char u = inField ? ' ' : static_cast<unsigned char>(b[i]);
        signed char s = inField ? ' ' : static_cast<signed char>(b[i]);
        unsignedSum += u;
        signedSum += s;
    }
    // Some old writers summed signed bytes; both sums are accepted.
    return *stored == unsignedSum || int64_t(*stored) == signedSum;
}

bool allZero(const Block &b) {
    return std::all_of(b.begin(), b.end(), [](char c) { return c == '\0'; });
}

uint64_t paddingOf(uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

struct PaxAttrs {
    std::optional<std::string> path, linkPath;
    std::optional<uint64_t> size;
};

Status parsePax(std::string_view body, PaxAttrs &attrs) {
    while (!body.empty()) {
        size_t space = body.find(' ');
        if (space == std::string_view::npos || space == 0 || space > 20)
            return fail(Error::TarHeader);
        uint64_t len = 0;
        for (char c : body.substr(0, space)) {
            if (c < '0' || c > '9')
                return fail(Error::TarHeader);
            len = len * 10 + uint64_t(c - '0');
        }
        if (len <= space + 1 || len > body.size() || body[len - 1] != '\n')
            return fail(Error::TarHeader);
        std::string_view record = body.substr(space + 1, len - space - 2);
        body.remove_prefix(len);
        size_t eq = record.find('=');
        if (eq == std::string_view::npos)
            return fail(Error::TarHeader);
        std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
        if (key == "path" || key == "linkpath") {
            if (value.size() > kMaxTarNameBytes)
                return fail(Error::TarInsufficientBuffer);
            (key == "path" ? attrs.path : attrs.linkPath) = std::string(value);
        } else if (key == "size") {
            if (value.empty() || value.size() > 19)
                return fail(Error::TarHeader);
            uint64_t v = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return fail(Error::TarHeader);
                v = v * 10 + uint64_t(c - '0');
            }
            attrs.size = v;
        }
    }
    return {};
}

} // namespace

Status TarReader::readExactly(char *out, size_t n) {
    while (n > 0) {
        size_t got = TRY(in_.read(out, n));
        if (got == 0)
            return fail(Error::UnexpectedEndOfStream);
        out += got;
        n -= got;
    }
    return {};
}

Status TarReader::skipBytes(uint64_t n) {
    char buf[8192];
    while (n > 0) {
        size_t want = size_t(std::min<uint64_t>(n, sizeof buf));
        TRY_STATUS(readExactly(buf, want));
        n -= want;
    }
    return {};
}

Status TarReader::skipContent() {
    TRY_STATUS(skipBytes(remaining_ + padding_));
    remaining_ = padding_ = 0;
    return {};
}

Result<std::string> TarReader::readContent(size_t maxBytes) {
    if (remaining_ > maxBytes)
        return fail(Error::ResourceTooLarge);
    std::string out;
    Status read;
    size_t size = size_t(remaining_);
    // The operation is handed the capacity by some library versions, not the size asked
    // for; only `size` bytes are read.
    out.resize_and_overwrite(size, [&](char *p, size_t) {
        read = readExactly(p, size);
        return size;
    });
    TRY_STATUS(read);
    remaining_ = 0;
    TRY_STATUS(skipBytes(padding_));
    padding_ = 0;
    return out;
}

Result<std::string_view> TarReader::readContentInto(Arena &arena, size_t maxBytes) {
    if (remaining_ > maxBytes)
        return fail(Error::ResourceTooLarge);
    size_t size = size_t(remaining_);
    char *p = size > 0 ? static_cast<char *>(arena.alloc(size, 1)) : nullptr;
    TRY_STATUS(readExactly(p, size));
    remaining_ = 0;
    TRY_STATUS(skipBytes(padding_));
    padding_ = 0;
    return std::string_view(p, size);
}

Result<std::string> TarReader::readSpecial(uint64_t size, size_t maxBytes) {
    if (size > maxBytes)
        return fail(Error::TarInsufficientBuffer);
    remaining_ = size;
    padding_ = paddingOf(size);
    return readContent(maxBytes);
}

Result<std::optional<TarEntry>> TarReader::next() {
    TRY_STATUS(skipContent());
    PaxAttrs pax;
    std::optional<std::string> longName, longLink;
    for (;;) {
        Block b;
        size_t got = 0;
        while (got < kBlock) {
            size_t n = TRY(in_.read(b.data() + got, kBlock - got));
            if (n == 0)
                break;
            got += n;
        }
        if (got == 0)
            return std::optional<TarEntry>();
        if (got < kBlock)
            return fail(Error::UnexpectedEndOfStream);
        if (allZero(b))
            return std::optional<TarEntry>();
        if (!checksumMatches(b))
            return fail(Error::TarHeaderChksum);

        uint64_t size = TRY(numeric(b, 124, 12));
        char type = b[156];
        switch (type) {
        case 'x': {
            std::string body = TRY(readSpecial(size, kMaxPaxBytes));
            TRY_STATUS(parsePax(body, pax));
            continue;
        }
        case 'g':
            remaining_ = size;
            padding_ = paddingOf(size);
            TRY_STATUS(skipContent());
            continue;
        case 'L':
        case 'K': {
            std::string body = TRY(readSpecial(size, kMaxTarNameBytes + 1));
            body.resize(std::min(body.size(), body.find('\0')));
            if (body.size() > kMaxTarNameBytes)
                return fail(Error::TarInsufficientBuffer);
            (type == 'L' ? longName : longLink) = std::move(body);
            continue;
        }
        case '0':
        case '\0':
        case '5':
        case '2':
            break;
        default:
            return fail(Error::TarUnsupportedHeader);
        }

        TarEntry e;
        e.kind = type == '5' ? TarKind::Directory : type == '2' ? TarKind::Symlink : TarKind::File;
        e.mode = uint32_t(TRY(numeric(b, 100, 8)) & 07777);
        e.size = pax.size ? *pax.size : size;
        if (pax.path)
            e.name = std::move(*pax.path);
        else if (longName)
            e.name = std::move(*longName);
        else {
            std::string_view name = field(b, 0, 100);
            std::string_view prefix = field(b, 345, 155);
            // Only POSIX ustar has a prefix there; GNU headers keep times in that space.
            if (std::memcmp(b.data() + 257, "ustar\0", 6) == 0 && !prefix.empty())
                e.name = std::string(prefix) + "/" + std::string(name);
            else
                e.name = std::string(name);
        }
        if (pax.linkPath)
            e.linkName = std::move(*pax.linkPath);
        else if (longLink)
            e.linkName = std::move(*longLink);
        else
            e.linkName = std::string(field(b, 157, 100));
        if (e.name.size() > kMaxTarNameBytes || e.linkName.size() > kMaxTarNameBytes)
            return fail(Error::TarInsufficientBuffer);
        remaining_ = e.size;
        padding_ = paddingOf(e.size);
        return std::optional<TarEntry>(std::move(e));
    }
}

} // namespace tovra::packages
