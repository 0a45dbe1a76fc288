#include "core/base/every_ms.h"

#include <cmath>
#include <string_view>

namespace tovra::spec {

std::optional<int64_t> everyMs(const json::Value &every) {
    if (every.isInt())
        return every.asInt();
    if (every.isFloat()) {
        double d = std::trunc(every.asFloat());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return std::nullopt;
        return int64_t(d);
    }
    if (!every.isString())
        return std::nullopt;
    std::string_view s = every.asString();
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    std::string_view unit = s.substr(digits);
    int64_t factor;
    if (unit.empty() || unit == "ms")
        factor = 1;
    else if (unit == "s")
        factor = 1000;
    else if (unit == "m")
        factor = 60000;
    else if (unit == "h")
        factor = 3600000;
    else if (unit == "d")
        factor = 86400000;
    else
        return std::nullopt;
    int64_t n = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (__builtin_mul_overflow(n, int64_t(10), &n) || __builtin_add_overflow(n, int64_t(s[i] - '0'), &n))
            return std::nullopt;
    }
    int64_t ms;
    if (__builtin_mul_overflow(n, factor, &ms))
        return std::nullopt;
    return ms;
}

} // namespace tovra::spec
