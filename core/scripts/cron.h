// Five-field cron expressions ("min hour dom month dow"), as job triggers declare them.
// Parsing is pure and allocates nothing; every syntax error is Error::Invalid.
#pragma once

#include "core/base/error.h"

#include <cstdint>
#include <string_view>

namespace tovra::cron {

struct Cron {
    uint64_t minutes = 0;       // bit n: minute n (0-59)
    uint64_t hours = 0;         // bit n: hour n (0-23)
    uint64_t days_of_month = 0; // bit n: day n (1-31)
    uint64_t months = 0;        // bit n: month n (1-12)
    uint64_t days_of_week = 0;  // bit n: weekday n, 0 = Sunday; bit 7 is folded into bit 0
    // Whether the field's text is exactly "*" (not whether every value is selected).
    bool dom_is_star = false;
    bool dow_is_star = false;

    // Fields are separated by runs of U+0020 only; exactly five are required.
    static Result<Cron> parse(std::string_view text);

    // The day rule: with both day fields restricted, either one matching suffices; with one
    // of them "*", the other alone decides. weekday: 0 = Sunday.
    bool matchesDay(unsigned dayOfMonth, unsigned month, unsigned weekday) const;
    bool matchesTime(unsigned hour, unsigned minute) const {
        return (hours >> hour & 1) != 0 && (minutes >> minute & 1) != 0;
    }
};

// How far ahead a next match is looked for: 1,830 days of minutes.
inline constexpr int64_t kNextFireHorizonMinutes = 2'635'200;

// The start of the first local minute after nowMs (Unix ms) that the expression matches,
// within the horizon that follows, in Unix ms; 0 for an invalid expression, a failed local
// time conversion or no match. Every wall-clock minute is a candidate: a local minute that a
// daylight-saving change skips never matches, one it repeats matches at its first pass, and
// the search runs on from the local minute of the instant after. It walks days, hours and
// minutes by calendar arithmetic and converts only on days that can match, so an expression
// that never matches costs one conversion. `conversions`, when given, counts the local time
// conversions made.
int64_t cronNextFire(std::string_view expr, int64_t nowMs, int *conversions = nullptr);

// One field: a comma list of "*", "n" or "a-b", each optionally "/step" (step >= 1),
// within the inclusive span [lo, hi] (hi <= 63). Returns the selected set.
Result<uint64_t> parseField(std::string_view field, unsigned lo, unsigned hi);

} // namespace tovra::cron
