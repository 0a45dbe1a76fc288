// Reader of a tar stream: POSIX ustar headers with their checksum, pax extended headers
// (path, linkpath, size), GNU long names and long links; pax global headers are skipped.
// Regular files, directories and symbolic links are reported; every other entry kind
// ends the read with TarUnsupportedHeader.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/packages/gzip_stream.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovra::packages {

enum class TarKind { File, Directory, Symlink };

struct TarEntry {
    std::string name;
    std::string linkName;
    TarKind kind = TarKind::File;
    uint64_t size = 0;
    uint32_t mode = 0;
};

// Names and link names longer than this end the read with TarInsufficientBuffer.
inline constexpr size_t kMaxTarNameBytes = 1024;

class TarReader {
public:
    explicit TarReader(ByteSource &in) : in_(in) {}

    // The next entry, skipping what is left of the current one; none at an all-zero header
    // or at the end of the data on a block boundary. Errors: TarHeaderChksum, TarHeader,
    // TarUnsupportedHeader, TarInsufficientBuffer, UnexpectedEndOfStream and the source's.
    Result<std::optional<TarEntry>> next();

    // The whole content of the current entry. ResourceTooLarge when it is bigger than
    // maxBytes, before anything is read.
    Result<std::string> readContent(size_t maxBytes);
    // The same into the arena, so kept members need no copy of their own.
    Result<std::string_view> readContentInto(Arena &arena, size_t maxBytes);
    // Passes over the rest of the current entry.
    Status skipContent();

private:
    Status readExactly(char *out, size_t n);
    Status skipBytes(uint64_t n);
    Result<std::string> readSpecial(uint64_t size, size_t maxBytes); // pax and GNU long bodies

    ByteSource &in_;
    uint64_t remaining_ = 0; // content bytes of the current entry not yet read
    uint64_t padding_ = 0;   // block padding after them
};

} // namespace tovra::packages
