// Where a child's output goes as it is read: the reader asks for room, reads into it, then
// says how many bytes it read. The sink sees the output in runs of any length.
#pragma once

#include <cstddef>
#include <span>

namespace tovra::scripts {

// What one read of a child's output takes at most (also the pipe size asked for).
inline constexpr size_t kOutputReadBytes = size_t(1) << 20;

class OutputSink {
public:
    // At least kOutputReadBytes of room at the end of what was taken so far.
    virtual std::span<char> room() = 0;
    // The first n bytes of the last room() now hold output.
    virtual void took(size_t n) = 0;

protected:
    ~OutputSink() = default;
};

} // namespace tovra::scripts
