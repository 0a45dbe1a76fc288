// The next match of a cron expression. The candidates are the wall-clock minutes after now,
// each read as local time. Within a stretch of constant UTC offset local time is the instant
// plus the offset, so days, hours and minutes are found by calendar arithmetic; the platform
// conversion is asked only for the offset at the edges of a day that can match, and a
// daylight-saving change inside such a day is found by bisection.
#include "core/scripts/cron.h"

#include <bit>
#include <ctime>
#include <optional>

namespace tovra::cron {

namespace {

constexpr int64_t kDay = 86'400;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Date {
    unsigned day, month, weekday;
};

// Days since 1970-01-01 to the proleptic Gregorian date.
Date dateOf(int64_t days) {
    int64_t z = days + 719'468;
    int64_t era = floorDiv(z, 146'097);
    int64_t doe = z - era * 146'097;
    int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    Date d;
    d.day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    d.month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    d.weekday = unsigned(days + 4 - floorDiv(days + 4, 7) * 7); // 1970-01-01 was a Thursday
    return d;
}

class Search {
public:
    Search(const Cron &c, int *conversions) : c_(c), conversions_(conversions) {}

    int64_t run(int64_t nowMs);

private:
    // The UTC offset in seconds at an instant; none when the conversion fails.
    std::optional<int64_t> offsetAt(int64_t t, std::tm *out = nullptr) {
        if (conversions_ != nullptr)
            ++*conversions_;
        time_t tt = time_t(t);
        std::tm tm{};
        if (localtime_r(&tt, &tm) == nullptr)
            return std::nullopt;
        if (out != nullptr)
            *out = tm;
        return int64_t(tm.tm_gmtoff);
    }

    bool dayMatches(int64_t day) const {
        Date d = dateOf(day);
        return c_.matchesDay(d.day, d.month, d.weekday);
    }

    // The first matching local minute in [from, to] (local seconds of one day, minute
    // aligned); the day itself is known to match.
    std::optional<int64_t> inDay(int64_t from, int64_t to) const;

    // One day that can match, from the instant lo (whose offset is off) to the day's end.
    // A match ends the search; otherwise the offset at the day's end is left in off.
    std::optional<int64_t> searchDay(int64_t day, int64_t lo, int64_t &off, bool &fallback);

    // Minute by minute with a conversion each, for the rare stretches where the day's edges
    // do not settle (a change of offset at midnight). Answers a match, or leaves lo and off
    // at the end of the stretch.
    std::optional<int64_t> scan(int64_t &lo, int64_t &off, int64_t minutes, bool &failed);

    const Cron &c_;
    int *conversions_;
    int64_t horizonEnd_ = 0;
};

std::optional<int64_t> Search::inDay(int64_t from, int64_t to) const {
    int64_t day = floorDiv(from, kDay);
    int64_t a = from - day * kDay, b = to - day * kDay;
    unsigned h0 = unsigned(a / 3600), m0 = unsigned(a % 3600 / 60);
    unsigned h1 = unsigned(b / 3600), m1 = unsigned(b % 3600 / 60);
    for (unsigned h = h0; h <= h1; ++h) {
        if ((c_.hours >> h & 1) == 0)
            continue;
        unsigned lo = h == h0 ? m0 : 0, hi = h == h1 ? m1 : 59;
        uint64_t window = (c_.minutes >> lo << lo) & (hi == 63 ? ~uint64_t(0) : (uint64_t(2) << hi) - 1);
        if (window != 0)
            return day * kDay + h * 3600 + unsigned(std::countr_zero(window)) * 60;
    }
    return std::nullopt;
}

std::optional<int64_t> Search::searchDay(int64_t day, int64_t lo, int64_t &off, bool &fallback) {
    int64_t last = (day + 1) * kDay - off - 60; // the day's last minute if the offset holds
    auto atLast = offsetAt(last);
    if (!atLast) {
        fallback = true;
        return std::nullopt;
    }
    if (*atLast == off) {
        if (auto r = inDay(lo + off, last + off))
            return *r - off;
        return std::nullopt;
    }
    // The offset changes inside the day: bisect for the first minute of the new one.
    int64_t good = lo, bad = last, badOff = *atLast;
    while (bad - good > 60) {
        int64_t mid = good + (bad - good) / 120 * 60;
        auto o = offsetAt(mid);
        if (!o) {
            fallback = true;
            return std::nullopt;
        }
        if (*o == off) {
            good = mid;
        } else {
            bad = mid;
            badOff = *o;
        }
    }
    if (auto r = inDay(lo + off, bad - 60 + off))
        return *r - off;
    off = badOff;
    int64_t from = bad + off, dayEnd = (day + 1) * kDay - 60;
    if (from < day * kDay) { // back into the day before: leave it to the scan
        fallback = true;
        return std::nullopt;
    }
    if (from <= dayEnd)
        if (auto r = inDay(from, dayEnd))
            return *r - off;
    return std::nullopt;
}

std::optional<int64_t> Search::scan(int64_t &lo, int64_t &off, int64_t minutes, bool &failed) {
    for (int64_t i = 0; i < minutes && lo <= horizonEnd_; ++i, lo += 60) {
        std::tm tm{};
        auto o = offsetAt(lo, &tm);
        if (!o) {
            failed = true;
            return std::nullopt;
        }
        off = *o;
        if (c_.matchesDay(unsigned(tm.tm_mday), unsigned(tm.tm_mon + 1), unsigned(tm.tm_wday)) &&
            c_.matchesTime(unsigned(tm.tm_hour), unsigned(tm.tm_min)))
            return lo;
    }
    return std::nullopt;
}

int64_t Search::run(int64_t nowMs) {
    int64_t lo = (floorDiv(floorDiv(nowMs, 1000), 60) + 1) * 60;
    horizonEnd_ = lo + (kNextFireHorizonMinutes - 1) * 60;
    auto first = offsetAt(lo);
    if (!first)
        return 0;
    int64_t off = *first;
    while (lo <= horizonEnd_) {
        if (off % 60 != 0) { // an offset of odd seconds: minutes do not line up with the clock's
            bool failed = false;
            auto r = scan(lo, off, kDay / 60, failed);
            if (r || failed)
                return r && *r <= horizonEnd_ ? *r * 1000 : 0;
            continue;
        }
        int64_t day = floorDiv(lo + off, kDay);
        int64_t next = day + 1;
        bool fallback = false;
        if (dayMatches(day)) {
            if (auto r = searchDay(day, lo, off, fallback))
                return *r <= horizonEnd_ ? *r * 1000 : 0;
        } else {
            int64_t lastDay = floorDiv(horizonEnd_ + off, kDay) + 1;
            while (next <= lastDay && !dayMatches(next))
                ++next;
            if (next > lastDay)
                return 0;
        }
        if (!fallback) {
            // The first instant of the next candidate day, settled in at most two conversions.
            int64_t guess = next * kDay - off;
            auto o = offsetAt(guess);
            if (o && *o != off) {
                guess = next * kDay - *o;
                auto again = offsetAt(guess);
                fallback = !again || *again != *o;
            }
            if (!o)
                return 0;
            if (!fallback) {
                lo = std::max(guess, lo);
                off = *o;
                continue;
            }
            lo = std::max(lo, next * kDay - off - 6 * 3600);
        }
        // Around a change at midnight: minute by minute over the next two days.
        bool failed = false;
        if (auto r = scan(lo, off, 2 * kDay / 60, failed))
            return *r <= horizonEnd_ ? *r * 1000 : 0;
        if (failed)
            return 0;
        auto o = offsetAt(lo);
        if (!o)
            return 0;
        off = *o;
    }
    return 0;
}

} // namespace

int64_t cronNextFire(std::string_view expr, int64_t nowMs, int *conversions) {
    auto c = Cron::parse(expr);
    if (!c)
        return 0;
    return Search(*c, conversions).run(nowMs);
}

} // namespace tovra::cron
