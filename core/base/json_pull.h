// A pull reader over one JSON text: the caller walks the values in order, reads what it needs
// and skips the rest, with no document tree. Strings without escapes are views into the text;
// the others are decoded into a scratch buffer that the next string read reuses. It accepts
// exactly the texts parse() accepts with the same limits and strict UTF-8 (duplicate member
// names included), so a caller can trust what it read only once finish() says the whole text
// was good. Once it fails every call fails; the error says why.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::json {

class PullReader {
public:
    enum class Next : uint8_t { Object, Array, String, True, False, Null, Number, Bad };

    PullReader(std::string_view text, uint32_t maxDepth, size_t maxBytes);
    PullReader(const PullReader &) = delete;
    PullReader &operator=(const PullReader &) = delete;

    // The kind of the next value; Bad at the end of the text, on a byte no value starts with, or
    // once the reader failed.
    Next peek();

    // After peek() said Object: enters it. Then nextMember gives each member's name, after
    // which the caller reads or skips its value; false at the closing brace or on failure.
    bool enterObject();
    bool nextMember(std::string_view &name);
    // After peek() said Array: enters it. Then nextItem is true before each item.
    bool enterArray();
    bool nextItem();

    // After peek() said String. The view lasts as long as the text, or (when the string had
    // escapes) until the next string is read.
    bool readString(std::string_view &out);
    // Any value, checked as it is passed.
    bool skipValue();

    // True when nothing but white space is left and nothing failed.
    bool finish();
    bool failed() const { return failed_; }
    Error error() const { return error_; }

private:
    struct Frame {
        size_t namesBase;
        bool first;
    };
    enum class Step : uint8_t { More, End, Stop };

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool failWith(Error e);
    bool enter(char open);
    bool stringAt(std::string_view &out);
    bool number();
    bool literal(const char *word, size_t n);
    // Before a member or an item: whether one follows, the list ends (its bracket passed) or
    // the reader failed.
    Step step(char close);
    bool closeObject();

    const unsigned char *p_;
    const unsigned char *end_;
    uint32_t maxDepth_;
    bool failed_ = false;
    bool inScratch_ = false; // the last string read was decoded into scratch_
    Error error_ = Error::BadJson;
    std::vector<Frame> frames_;
    std::vector<std::string_view> names_; // of the open objects, for the duplicate check
    std::vector<std::string_view> sorted_;
    std::string scratch_;
    Arena escapedNames_;
};

} // namespace tovra::json
