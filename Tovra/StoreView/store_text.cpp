#include "Tovra/StoreView/store_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tovra::store {

namespace {

std::string nfcOf(const icu::UnicodeString &s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    if (U_FAILURE(status)) {
        s.toUTF8String(out);
        return out;
    }
    icu::UnicodeString normal = nfc->normalize(s, status);
    (U_FAILURE(status) ? s : normal).toUTF8String(out);
    return out;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// The code point at i and its length; a bad sequence reads as one byte that matches nothing.
UChar32 codePointAt(std::string_view s, size_t i, size_t &length) {
    int32_t at = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), at, static_cast<int32_t>(s.size()), c);
    length = static_cast<size_t>(at) - i;
    return c;
}

bool isHorizontalSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

bool isWhiteOrBreak(UChar32 c) { return c >= 0 && (u_isUWhiteSpace(c) || c == '\n' || c == '\r'); }

template <class Pred> std::string_view trimBy(std::string_view text, Pred pred) {
    size_t start = 0;
    while (start < text.size()) {
        size_t n;
        UChar32 c = codePointAt(text, start, n);
        if (c < 0 || !pred(c))
            break;
        start += n;
    }
    // From the back: find the last code point that stays.
    size_t end = start;
    for (size_t i = start; i < text.size();) {
        size_t n;
        UChar32 c = codePointAt(text, i, n);
        i += n;
        if (c < 0 || !pred(c))
            end = i;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string foldForSearch(std::string_view text) {
    if (isAscii(text)) {
        // ASCII lower-cases byte by byte and is already composed.
        std::string out(text);
        for (char &c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    return nfcOf(s);
}

std::string composed(std::string_view text) {
    if (isAscii(text))
        return std::string(text);
    return nfcOf(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
}

std::string_view trimHorizontalSpace(std::string_view text) { return trimBy(text, isHorizontalSpace); }

std::string_view trimWhiteSpace(std::string_view text) { return trimBy(text, isWhiteOrBreak); }

} // namespace tovra::store
