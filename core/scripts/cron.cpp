#include "core/scripts/cron.h"

#include <array>

namespace tovra::cron {

namespace {

// Unsigned decimal with an optional leading "+" and underscores between digits.
Result<uint64_t> readNumber(std::string_view s) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || s.front() == '_' || s.back() == '_')
        return fail(Error::Invalid);
    uint64_t v = 0;
    for (char c : s) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return fail(Error::Invalid);
        uint64_t d = uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return fail(Error::Invalid);
        v = v * 10 + d;
    }
    return v;
}

Result<uint64_t> parseItem(std::string_view item, unsigned lo, unsigned hi) {
    uint64_t step = 1;
    std::string_view range = item;
    if (size_t slash = item.find('/'); slash != std::string_view::npos) {
        range = item.substr(0, slash);
        step = TRY(readNumber(item.substr(slash + 1)));
        if (step == 0)
            return fail(Error::Invalid);
    }
    uint64_t from, to;
    if (range == "*") {
        from = lo;
        to = hi;
    } else if (size_t dash = range.find('-'); dash != std::string_view::npos) {
        from = TRY(readNumber(range.substr(0, dash)));
        to = TRY(readNumber(range.substr(dash + 1)));
    } else {
        // A lone number keeps only itself, even with a step.
        from = to = TRY(readNumber(range));
    }
    if (from < lo || to > hi || from > to)
        return fail(Error::Invalid);
    uint64_t bits = 0;
    for (uint64_t v = from;; v += step) {
        bits |= uint64_t(1) << v;
        if (step > to - v)
            break;
    }
    return bits;
}

} // namespace

Result<uint64_t> parseField(std::string_view field, unsigned lo, unsigned hi) {
    if (lo > hi || hi > 63)
        return fail(Error::Invalid); // a span that does not fit the 64-bit set
    uint64_t bits = 0;
    bool any = false;
    while (true) {
        size_t comma = field.find(',');
        std::string_view item = field.substr(0, comma);
        if (!item.empty()) {
            bits |= TRY(parseItem(item, lo, hi));
            any = true;
        }
        if (comma == std::string_view::npos)
            break;
        field.remove_prefix(comma + 1);
    }
    if (!any)
        return fail(Error::Invalid);
    return bits;
}

Result<Cron> Cron::parse(std::string_view text) {
    std::array<std::string_view, 5> fields;
    size_t n = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos)
            end = text.size();
        if (n == fields.size())
            return fail(Error::Invalid);
        fields[n++] = text.substr(i, end - i);
        i = end;
    }
    if (n != fields.size())
        return fail(Error::Invalid);
    Cron c;
    c.days_of_week = TRY(parseField(fields[4], 0, 7));
    c.minutes = TRY(parseField(fields[0], 0, 59));
    c.hours = TRY(parseField(fields[1], 0, 23));
    c.days_of_month = TRY(parseField(fields[2], 1, 31));
    c.months = TRY(parseField(fields[3], 1, 12));
    c.days_of_week |= (c.days_of_week >> 7) & 1;
    c.dom_is_star = fields[2] == "*";
    c.dow_is_star = fields[4] == "*";
    return c;
}

bool Cron::matchesDay(unsigned dayOfMonth, unsigned month, unsigned weekday) const {
    if ((months >> month & 1) == 0)
        return false;
    bool dom = (days_of_month >> dayOfMonth & 1) != 0;
    bool dow = (days_of_week >> weekday & 1) != 0;
    if (dom_is_star)
        return dow_is_star || dow;
    if (dow_is_star)
        return dom;
    return dom || dow;
}

} // namespace tovra::cron
