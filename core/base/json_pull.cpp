#include "core/base/json_pull.h"

#include "core/base/json_scan.h"

#include <algorithm>

namespace tovra::json {

PullReader::PullReader(std::string_view text, uint32_t maxDepth, size_t maxBytes)
    : p_(reinterpret_cast<const unsigned char *>(text.data())), end_(p_ + text.size()), maxDepth_(maxDepth) {
    if (text.size() > maxBytes)
        failWith(Error::ResourceTooLarge);
}

bool PullReader::failWith(Error e) {
    if (!failed_) {
        failed_ = true;
        error_ = e;
    }
    p_ = end_;
    return false;
}

PullReader::Next PullReader::peek() {
    if (failed_)
        return Next::Bad;
    skipSpace();
    if (p_ == end_)
        return Next::Bad;
    switch (*p_) {
    case '{': return Next::Object;
    case '[': return Next::Array;
    case '"': return Next::String;
    case 't': return Next::True;
    case 'f': return Next::False;
    case 'n': return Next::Null;
    default: return (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) ? Next::Number : Next::Bad;
    }
}

bool PullReader::enter(char open) {
    if (failed_)
        return false;
    skipSpace();
    if (p_ == end_ || *p_ != static_cast<unsigned char>(open))
        return failWith(Error::BadJson);
    if (frames_.size() + 1 > maxDepth_)
        return failWith(Error::TooDeep);
    ++p_;
    frames_.push_back({names_.size(), true});
    return true;
}

bool PullReader::enterObject() { return enter('{'); }
bool PullReader::enterArray() { return enter('['); }

bool PullReader::closeObject() {
    size_t base = frames_.back().namesBase;
    bool unique = !scan::hasDuplicateName(names_.data() + base, names_.size() - base, sorted_);
    names_.resize(base);
    frames_.pop_back();
    return unique ? true : failWith(Error::DuplicateMember);
}

PullReader::Step PullReader::step(char close) {
    if (failed_ || frames_.empty())
        return Step::Stop;
    Frame &f = frames_.back();
    skipSpace();
    if (p_ == end_) {
        failWith(Error::BadJson);
        return Step::Stop;
    }
    unsigned char c = *p_;
    if (f.first) {
        f.first = false;
        if (c != static_cast<unsigned char>(close))
            return Step::More;
    } else if (c != static_cast<unsigned char>(close) && c != ',') {
        failWith(Error::BadJson);
        return Step::Stop;
    }
    ++p_;
    return c == ',' ? Step::More : Step::End;
}

bool PullReader::nextMember(std::string_view &name) {
    switch (step('}')) {
    case Step::Stop: return false;
    case Step::End: closeObject(); return false;
    case Step::More: break;
    }
    skipSpace();
    if (p_ == end_ || *p_ != '"')
        return failWith(Error::BadJson);
    std::string_view text;
    if (!stringAt(text))
        return false;
    // A name decoded into the scratch buffer is kept for the duplicate check.
    if (inScratch_)
        text = escapedNames_.copy(text);
    names_.push_back(text);
    skipSpace();
    if (p_ == end_ || *p_ != ':')
        return failWith(Error::BadJson);
    ++p_;
    name = text;
    return true;
}

bool PullReader::nextItem() {
    switch (step(']')) {
    case Step::Stop: return false;
    case Step::End: frames_.pop_back(); return false;
    case Step::More: return true;
    }
    return false;
}

bool PullReader::readString(std::string_view &out) {
    if (failed_)
        return false;
    skipSpace();
    if (p_ == end_ || *p_ != '"')
        return failWith(Error::BadJson);
    return stringAt(out);
}

// On entry *p_ == '"'.
bool PullReader::stringAt(std::string_view &out) {
    ++p_;
    const unsigned char *start = p_;
    // Plain runs and valid UTF-8 need no copy; only an escape moves the text to the scratch.
    for (;;) {
        p_ = scan::skipPlain(p_, end_);
        if (p_ == end_)
            return failWith(Error::BadJson);
        unsigned char c = *p_;
        if (c == '"') {
            out = std::string_view(reinterpret_cast<const char *>(start), size_t(p_ - start));
            inScratch_ = false;
            ++p_;
            return true;
        }
        if (c >= 0x80) {
            size_t n = scan::utf8SequenceLength(p_, end_);
            if (n == 0)
                return failWith(Error::InvalidUtf8);
            p_ += n;
            continue;
        }
        if (c == '\\')
            break;
        return failWith(Error::BadJson); // a control byte
    }
    scratch_.assign(reinterpret_cast<const char *>(start), size_t(p_ - start));
    for (;;) {
        if (p_ == end_)
            return failWith(Error::BadJson);
        unsigned char c = *p_;
        if (c == '"') {
            ++p_;
            out = scratch_;
            inScratch_ = true;
            return true;
        }
        if (c < 0x20)
            return failWith(Error::BadJson);
        if (c == '\\') {
            if (!scan::decodeEscape(p_, end_, scratch_))
                return failWith(Error::BadJson);
            continue;
        }
        if (c >= 0x80) {
            size_t n = scan::utf8SequenceLength(p_, end_);
            if (n == 0)
                return failWith(Error::InvalidUtf8);
            scratch_.append(reinterpret_cast<const char *>(p_), n);
            p_ += n;
            continue;
        }
        const unsigned char *s = p_;
        p_ = scan::skipPlain(p_, end_);
        scratch_.append(reinterpret_cast<const char *>(s), size_t(p_ - s));
    }
}

bool PullReader::literal(const char *word, size_t n) {
    if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
        return failWith(Error::BadJson);
    p_ += n;
    return true;
}

bool PullReader::number() {
    auto digit = [&] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    if (p_ != end_ && *p_ == '-')
        ++p_;
    if (!digit())
        return failWith(Error::BadJson);
    if (*p_ == '0')
        ++p_;
    else
        while (digit())
            ++p_;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (!digit())
            return failWith(Error::BadJson);
        while (digit())
            ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
            ++p_;
        if (!digit())
            return failWith(Error::BadJson);
        while (digit())
            ++p_;
    }
    return true;
}

bool PullReader::skipValue() {
    switch (peek()) {
    case Next::Object: {
        if (!enterObject())
            return false;
        std::string_view name;
        while (nextMember(name))
            if (!skipValue())
                return false;
        return !failed_;
    }
    case Next::Array:
        if (!enterArray())
            return false;
        while (nextItem())
            if (!skipValue())
                return false;
        return !failed_;
    case Next::String: {
        std::string_view s;
        return stringAt(s);
    }
    case Next::True: return literal("true", 4);
    case Next::False: return literal("false", 5);
    case Next::Null: return literal("null", 4);
    case Next::Number: return number();
    case Next::Bad: break;
    }
    return failWith(Error::BadJson);
}

bool PullReader::finish() {
    if (failed_)
        return false;
    if (!frames_.empty())
        return failWith(Error::BadJson);
    skipSpace();
    return p_ == end_ ? true : failWith(Error::BadJson);
}

} // namespace tovra::json
