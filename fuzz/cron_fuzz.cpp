// Cron expressions come from manifests; any text must parse or be Invalid, never crash. A
// parsed one's next match, in a zone with daylight-saving changes, is a whole minute after
// now, within the horizon, whose local time the expression matches.
#include "core/scripts/cron.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace {

void checkNextFire(const tovra::cron::Cron &c, std::string_view text, int64_t nowMs) {
    int64_t next = tovra::cron::cronNextFire(text, nowMs);
    if (next == 0)
        return;
    int64_t nowMinute = nowMs / 60'000 * 60'000;
    if (next % 60'000 != 0 || next <= nowMinute ||
        next > nowMinute + tovra::cron::kNextFireHorizonMinutes * int64_t(60'000))
        std::abort();
    time_t t = time_t(next / 1000);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr ||
        !c.matchesDay(unsigned(tm.tm_mday), unsigned(tm.tm_mon + 1), unsigned(tm.tm_wday)) ||
        !c.matchesTime(unsigned(tm.tm_hour), unsigned(tm.tm_min)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto c = tovra::cron::Cron::parse(text);
    if (c) {
        // Parsed sets never reach past their field's span.
        if ((c->minutes >> 60) != 0 || (c->hours >> 24) != 0 || (c->days_of_month & 1) != 0 ||
            (c->days_of_month >> 32) != 0 || (c->months & 1) != 0 || (c->months >> 13) != 0 ||
            (c->days_of_week >> 8) != 0)
            std::abort();
        static const bool zoned = [] {
            setenv("TZ", "Europe/Berlin", 1);
            tzset();
            return true;
        }();
        (void)zoned;
        // Just before the spring and autumn changes of 2026, and a time of day from the input.
        checkNextFire(*c, text, 1'774'742'400'000 + int64_t(size % 97) * 60'000);
        checkNextFire(*c, text, 1'792'886'400'000 + int64_t(size % 89) * 60'000);
    } else if (c.error() != tovra::Error::Invalid) {
        std::abort();
    }
    return 0;
}
