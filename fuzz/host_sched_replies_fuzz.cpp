// The background activity reads the scheduler's replies, whose job names, handlers, outputs and
// reasons come from installed tovras: the readers must never crash, every row they accept keeps
// its identity rule, and the formatters take any numbers.
#include "Tovra/SettingsView/background_activity.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra::host;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    if (auto jobs = decodeJobsReply(in)) {
        for (const SchedJob &j : *jobs) {
            if (j.id != j.appId + "::" + j.jobId)
                std::abort();
            (void)schedRunsRequest(j);
            (void)schedRunJobRequest(j);
            (void)schedRelative(j.nextFireMs, 1.7e12, "en");
        }
    }
    if (auto runs = decodeRunsReply(in))
        for (const SchedRun &r : *runs) {
            (void)schedDuration(r);
            (void)schedRelative(r.startedAtMs, 1.7e12, "ja");
        }
    return 0;
}
