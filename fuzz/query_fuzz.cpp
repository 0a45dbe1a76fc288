// Queries come from tovras. Validation must never crash; the listing built from any query,
// validated or not, must never produce a statement that fails to prepare or bind, and every
// reply it gives must be valid JSON.
#include "core/base/json.h"
#include "core/storage/provider.h"
#include "core/storage/query_dsl.h"

#include <cstdlib>

namespace {

tovra::storage::Provider &provider() {
    static auto p = [] {
        auto opened = tovra::storage::Provider::open(":memory:");
        if (!opened)
            std::abort();
        auto &pr = **opened;
        (void)pr.putTovra("f", R"({"manifest":{"collections":{"c":{}}}})", 1);
        for (const char *data : {R"({"title":"abc","n":1})", R"({"title":"a_c","n":2.5,"tags":["x"]})",
                                 R"({"n":"3","a":{"b":true}})", "{}"})
            (void)pr.create("f", "c", data);
        return std::move(*opened);
    }();
    return *p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tovra::Arena arena;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    tovra::json::ParseOptions opts;
    opts.maxDepth = 32;
    opts.maxBytes = 1 << 16;
    auto query = tovra::json::parse(arena, text, opts);
    if (query) {
        auto schema = tovra::json::parse(arena, R"({"title":{},"n":{},"tags":{},"a.b":{},"id":{}})");
        // A valid query's time keys become the store's creation keys; that listing too must
        // prepare and bind.
        if (tovra::query_dsl::validate(*query, *schema, 1000)) {
            std::string ordered = tovra::json::toString(tovra::query_dsl::withCreationOrder(arena, *query, *schema));
            auto r = provider().list("f", "c", ordered);
            if (!r && (r.error() == tovra::Error::PrepareFailed || r.error() == tovra::Error::BindFailed))
                std::abort();
        }
    }
    auto reply = provider().list("f", "c", text);
    if (!reply) {
        if (reply.error() == tovra::Error::PrepareFailed || reply.error() == tovra::Error::BindFailed)
            std::abort();
        return 0;
    }
    if (!tovra::json::parse(arena, *reply))
        std::abort();
    return 0;
}
