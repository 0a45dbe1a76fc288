#include "TovraNativeRuntime/core/format.h"

#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/locale_env.h"
#include "core/base/spaces.h"

#include <unicode/ubrk.h>
#include <unicode/unum.h>
#include <unicode/ureldatefmt.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace tovra::native {

namespace {

// Reads exactly `width` digits at s[i..].
bool digits(std::string_view s, size_t &i, size_t width, int &out) {
    if (i + width > s.size())
        return false;
    int v = 0;
    for (size_t k = 0; k < width; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    i += width;
    out = v;
    return true;
}

bool lit(std::string_view s, size_t &i, char c) {
    if (i >= s.size() || s[i] != c)
        return false;
    ++i;
    return true;
}

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

struct Civil {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    bool valid() const {
        return mo >= 1 && mo <= 12 && d >= 1 && d <= daysInMonth(y, mo) && h <= 23 && mi <= 59 && s <= 59;
    }
};

bool readDate(std::string_view s, size_t &i, Civil &c) {
    return digits(s, i, 4, c.y) && lit(s, i, '-') && digits(s, i, 2, c.mo) && lit(s, i, '-') && digits(s, i, 2, c.d);
}

bool readTime(std::string_view s, size_t &i, Civil &c, bool seconds) {
    if (!(digits(s, i, 2, c.h) && lit(s, i, ':') && digits(s, i, 2, c.mi)))
        return false;
    return !seconds || (lit(s, i, ':') && digits(s, i, 2, c.s));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// ISO 8601 internet date-time: date "T" time with seconds, an optional fraction, and "Z" or
// an offset "+HH:MM".
std::optional<double> readInternet(std::string_view s) {
    Civil c;
    size_t i = 0;
    if (!readDate(s, i, c) || !lit(s, i, 'T') || !readTime(s, i, c, true))
        return std::nullopt;
    double fraction = 0;
    if (i < s.size() && s[i] == '.') {
        size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == start)
            return std::nullopt;
        std::string frac = "0" + std::string(s.substr(start - 1, i - start + 1));
        std::from_chars(frac.data(), frac.data() + frac.size(), fraction);
    }
    int offset = 0;
    if (lit(s, i, 'Z')) {
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int sign = s[i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(s, i, 2, oh) || !lit(s, i, ':') || !digits(s, i, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (i != s.size() || !c.valid())
        return std::nullopt;
    int64_t t = daysFromCivil(c.y, c.mo, c.d) * 86400 + c.h * 3600 + c.mi * 60 + c.s - offset;
    return double(t) + fraction;
}

std::optional<double> localMoment(const Civil &c) {
    if (!c.valid())
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = c.y - 1900;
    tm.tm_mon = c.mo - 1;
    tm.tm_mday = c.d;
    tm.tm_hour = c.h;
    tm.tm_min = c.mi;
    tm.tm_sec = c.s;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    return double(t);
}

std::optional<double> readLocalPatterns(std::string_view s) {
    Civil c;
    size_t i = 0;
    if (!readDate(s, i, c))
        return std::nullopt;
    size_t afterDate = i;
    // "yyyy-MM-dd HH:mm", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", in order.
    struct Shape {
        char sep;
        bool seconds;
    };
    for (Shape shape : {Shape{' ', false}, Shape{'T', false}, Shape{' ', true}}) {
        Civil t = c;
        i = afterDate;
        if (lit(s, i, shape.sep) && readTime(s, i, t, shape.seconds) && i == s.size())
            return localMoment(t);
    }
    if (afterDate == s.size())
        return localMoment(c);
    return std::nullopt;
}

std::string two(int v) {
    std::string out = std::to_string(v);
    return out.size() < 2 ? "0" + out : out;
}

void replaceAll(std::string &s, std::string_view token, const std::string &with) {
    for (size_t pos = 0; (pos = s.find(token, pos)) != std::string::npos; pos += with.size())
        s.replace(pos, token.size(), with);
}

std::string utf8(const UChar *s, int32_t len) {
    std::string out(size_t(len) * 3 + 1, '\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &n, s, len, 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? size_t(n) : 0);
    return out;
}

// Runs an ICU formatting call that writes UTF-16 into a buffer; nullopt when it fails.
template <class F> std::optional<std::string> icuText(F &&fill) {
    UChar buf[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = fill(buf, int32_t(std::size(buf)), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        std::u16string big(size_t(n) + 1, u'\0');
        status = U_ZERO_ERROR;
        n = fill(reinterpret_cast<UChar *>(big.data()), int32_t(big.size()), &status);
        if (U_FAILURE(status))
            return std::nullopt;
        return utf8(reinterpret_cast<UChar *>(big.data()), n);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    return utf8(buf, n);
}

std::optional<std::string> formatCurrency(double value, std::string_view code) {
    if (code.size() != 3)
        return std::nullopt;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::string locale = currentLocale();
    UNumberFormat *fmt = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    UChar currency[4] = {UChar(toupper(code[0])), UChar(toupper(code[1])), UChar(toupper(code[2])), 0};
    auto text = icuText([&](UChar *buf, int32_t cap, UErrorCode *st) {
        return unum_formatDoubleCurrency(fmt, value, currency, buf, cap, nullptr, st);
    });
    unum_close(fmt);
    return text;
}

std::optional<std::string> formatNumber(double value, int64_t decimals) {
    UErrorCode status = U_ZERO_ERROR;
    std::string locale = currentLocale();
    UNumberFormat *fmt = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU's own ceiling for fraction digits.
    int32_t d = int32_t(std::clamp<int64_t>(decimals, 0, 999));
    unum_setAttribute(fmt, UNUM_MIN_FRACTION_DIGITS, d);
    unum_setAttribute(fmt, UNUM_MAX_FRACTION_DIGITS, d);
    auto text = icuText([&](UChar *buf, int32_t cap, UErrorCode *st) {
        return unum_formatDouble(fmt, value, buf, cap, nullptr, st);
    });
    unum_close(fmt);
    return text;
}

// Grapheme clusters, the characters a user sees.
std::string truncateText(const std::string &text, int64_t length) {
    if (length < 0)
        length = 0;
    UErrorCode status = U_ZERO_ERROR;
    UText *ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    UBreakIterator *bi = ubrk_open(UBRK_CHARACTER, currentLocale().c_str(), nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (bi)
            ubrk_close(bi);
        utext_close(ut);
        return text;
    }
    ubrk_setUText(bi, ut, &status);
    int64_t count = 0;
    int32_t cut = 0;
    for (int32_t b = ubrk_first(bi); (b = ubrk_next(bi)) != UBRK_DONE;) {
        ++count;
        if (count == length)
            cut = b;
    }
    ubrk_close(bi);
    utext_close(ut);
    if (U_FAILURE(status) || length >= count)
        return text;
    return text.substr(0, size_t(cut)) + "\xE2\x80\xA6";
}

// A member read as a number: numbers cut toward zero, booleans 1 and 0, else the fallback.
int64_t intMember(const Object &o, std::string_view name, int64_t fallback) {
    const Value *v = o.find(name);
    if (!v)
        return fallback;
    if (v->isBool())
        return v->asBool() ? 1 : 0;
    if (!v->isNumber())
        return fallback;
    double d = std::trunc(v->asDouble());
    if (std::isnan(d))
        return fallback;
    if (d >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

std::string textMember(const Object &o, std::string_view name, std::string_view fallback) {
    const Value *v = o.find(name);
    return v && v->isString() ? v->asString() : std::string(fallback);
}

double nowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

std::optional<double> parseDateInput(std::string_view raw) {
    std::string_view s = trimSpaces(raw);
    if (s.empty())
        return std::nullopt;
    std::string_view body = s[0] == '+' || s[0] == '-' ? s.substr(1) : s;
    if (!body.empty() && body.find_first_not_of("0123456789") == std::string_view::npos) {
        bool negative = s[0] == '-';
        uint64_t mag = 0;
        auto r = std::from_chars(body.data(), body.data() + body.size(), mag);
        if (r.ec == std::errc() && mag <= (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX))) {
            double seconds = double(mag);
            // The smallest int64 has no positive counterpart; its magnitude is far past 10^12.
            if (mag >= 1000000000000ull)
                seconds = double(mag / 1000) + double(mag % 1000) / 1000.0;
            return negative ? -seconds : seconds;
        }
    }
    if (auto t = readInternet(s))
        return t;
    return readLocalPatterns(s);
}

std::string formatDate(std::string_view text, std::string_view pattern) {
    auto moment = parseDateInput(text);
    if (!moment)
        return std::string(text);
    double whole = std::floor(*moment);
    if (!(whole > -6.7e16 && whole < 6.7e16))
        return std::string(text);
    time_t t = time_t(whole);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return std::string(text);
    int year = tm.tm_year + 1900;
    std::string out(pattern);
    replaceAll(out, "YYYY", std::to_string(year));
    replaceAll(out, "YY", two(((year % 100) + 100) % 100));
    replaceAll(out, "MM", two(tm.tm_mon + 1));
    replaceAll(out, "DD", two(tm.tm_mday));
    replaceAll(out, "HH", two(tm.tm_hour));
    replaceAll(out, "mm", two(tm.tm_min));
    replaceAll(out, "ss", two(tm.tm_sec));
    return out;
}

std::string formatRelative(std::string_view text) {
    auto moment = parseDateInput(text);
    if (!moment)
        return std::string(text);
    double diff = *moment - nowSeconds();
    double mag = std::fabs(diff);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that fits the distance.
    static constexpr Unit kUnits[] = {{365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
                                      {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                      {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE}};
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = std::trunc(mag);
    for (const Unit &u : kUnits)
        if (mag >= u.seconds) {
            unit = u.unit;
            amount = std::trunc(mag / u.seconds);
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    std::string locale = currentLocale();
    URelativeDateTimeFormatter *fmt =
        ureldatefmt_open(locale.c_str(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status);
    if (U_FAILURE(status))
        return std::string(text);
    auto out = icuText([&](UChar *buf, int32_t cap, UErrorCode *st) {
        return ureldatefmt_formatNumeric(fmt, diff < 0 ? -amount : amount, unit, buf, cap, st);
    });
    ureldatefmt_close(fmt);
    return out ? *out : std::string(text);
}

std::string renderFormatClientSide(const Object &expr) {
    std::string kind = textMember(expr, "kind", "");
    const Value *raw = expr.find("value");
    std::optional<Value> value = raw ? std::optional<Value>(*raw) : std::nullopt;
    std::string text = stringify(value);
    if (kind == "relative")
        return formatRelative(text);
    if (kind == "date")
        return formatDate(text, textMember(expr, "pattern", "YYYY-MM-DD"));
    if (kind == "truncate")
        return truncateText(text, intMember(expr, "length", 30));
    if (kind == "currency")
        return formatCurrency(toNumber(value), textMember(expr, "currency", "USD")).value_or(text);
    if (kind == "number")
        return formatNumber(toNumber(value), intMember(expr, "decimals", 0)).value_or(text);
    return text;
}

namespace {

bool isFormat(const Value &v) {
    const Value *op = v.find("op");
    return op && op->isString() && op->asString() == "format";
}

// Whether anything inside holds a format expression; a walk that writes nothing.
bool holdsFormat(const Value &v) {
    if (v.isObject()) {
        if (isFormat(v))
            return true;
        for (const auto &m : v.asObject())
            if (holdsFormat(m.second))
                return true;
    } else if (v.isList()) {
        for (const Value &item : v.asList())
            if (holdsFormat(item))
                return true;
    }
    return false;
}

} // namespace

void applyClientFormatInPlace(Value &v) {
    if (!holdsFormat(v))
        return;
    if (v.isObject()) {
        if (isFormat(v)) {
            v = Value(renderFormatClientSide(v.asObject()));
            return;
        }
        for (auto &m : v.mutObject().members())
            applyClientFormatInPlace(m.second);
    } else if (v.isList()) {
        for (Value &item : v.mutList())
            applyClientFormatInPlace(item);
    }
}

std::optional<Value> applyClientFormat(const std::optional<Value> &v) {
    if (!v)
        return v;
    Value out = *v; // shares until a format is written
    applyClientFormatInPlace(out);
    return out;
}

} // namespace tovra::native
