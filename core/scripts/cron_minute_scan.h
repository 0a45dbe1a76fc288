// The plain next-match search, one local time normalisation per minute of the horizon, that
// cronNextFire must agree with. For tests and benchmarks only: it is far too slow to run
// inside a claim.
#pragma once

#include "core/scripts/cron.h"

#include <ctime>

namespace tovra::cron {

inline int64_t cronNextFireByMinutes(std::string_view expr, int64_t nowMs) {
    auto c = Cron::parse(expr);
    if (!c)
        return 0;
    time_t now = time_t(nowMs / 1000 - (nowMs % 1000 < 0 ? 1 : 0));
    std::tm tm{};
    if (localtime_r(&now, &tm) == nullptr)
        return 0;
    tm.tm_sec = 0;
    for (int64_t i = 0; i < kNextFireHorizonMinutes; ++i) {
        tm.tm_min += 1;
        std::tm n = tm;
        time_t t = mktime(&n);
        if (t == time_t(-1))
            return 0;
        if (c->matchesDay(unsigned(n.tm_mday), unsigned(n.tm_mon + 1), unsigned(n.tm_wday)) &&
            c->matchesTime(unsigned(n.tm_hour), unsigned(n.tm_min)))
            return int64_t(t) * 1000;
        tm = n;
    }
    return 0;
}

} // namespace tovra::cron
