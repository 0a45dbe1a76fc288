// The notification schedule file and the install summary are read from outside (a file in the
// home directory, a core's parameters): the readers must never crash, and a schedule they
// accept must write out and read back to the same entries.
#include "Tovra/InstallDialog/install_confirm.h"
#include "Tovra/Services/notification_schedule.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    if (auto s = tovra::host::InstallSummary::decode(in))
        (void)tovra::host::detailsText(*s);
    auto entries = tovra::host::decodeSchedule(in);
    if (!entries)
        return 0;
    std::string once = tovra::host::encodeSchedule(*entries);
    auto back = tovra::host::decodeSchedule(once);
    if (!back || *back != *entries)
        std::abort();
    for (const auto &e : *entries)
        (void)e.trigger.nextAfter(0);
    return 0;
}
