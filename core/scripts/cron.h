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
};

// One field: a comma list of "*", "n" or "a-b", each optionally "/step" (step >= 1),
// within the inclusive span [lo, hi] (hi <= 63). Returns the selected set.
Result<uint64_t> parseField(std::string_view field, unsigned lo, unsigned hi);

} // namespace tovra::cron
