// Cron expressions come from manifests; any text must parse or be Invalid, never crash.
#include "core/scripts/cron.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto c = tovra::cron::Cron::parse(text);
    if (c) {
        // Parsed sets never reach past their field's span.
        if ((c->minutes >> 60) != 0 || (c->hours >> 24) != 0 || (c->days_of_month & 1) != 0 ||
            (c->days_of_month >> 32) != 0 || (c->months & 1) != 0 || (c->months >> 13) != 0 ||
            (c->days_of_week >> 8) != 0)
            std::abort();
    } else if (c.error() != tovra::Error::Invalid) {
        std::abort();
    }
    return 0;
}
