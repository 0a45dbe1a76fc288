// Expressions over outside data: never a crash or runaway recursion, and whatever resolves
// writes out as valid JSON. The input is {"expr":..., "state":...} or any JSON value, which
// is then evaluated against a small fixed state.
#include "core/base/json.h"
#include "core/ui/directive.h"
#include "core/ui/json_text.h"
#include "core/ui/prop_resolver.h"

#include <cstdlib>

namespace {

constexpr std::string_view kState =
    R"({"state":{"n":3,"s":"text","list":[1,"2",{"v":4}],"_router":{"stacks":{"main":{"stack":[{"params":{"id":1}}]}}}},)"
    R"("t":{"hi":"Hello {name}"},"item":{"k":"v"},"index":0})";

void checkWrites(tovra::Arena &arena, const tovra::json::Value &v) {
    std::string out;
    tovra::ui::writeJson(out, v);
    if (!tovra::json::parse(arena, out))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra;
    Arena arena;
    auto input = json::parse(arena, std::string_view(reinterpret_cast<const char *>(data), size));
    if (!input)
        return 0;
    json::Value expr = *input;
    json::Value state = *json::parse(arena, kState);
    if (const json::Value *e = input->find("expr")) {
        expr = *e;
        if (const json::Value *s = input->find("state"))
            state = *s;
    }
    ui::directive::DirectiveContext ctx{arena, state, std::nullopt, std::nullopt};
    if (auto r = ui::directive::eval(ctx, expr))
        checkWrites(arena, *r);
    if (ctx.depth != 0)
        std::abort();
    if (expr.isObject()) {
        for (const char *type : {"Button", "Progress", "Nope"}) {
            ui::directive::DirectiveContext pc{arena, state, "2026-01-01T00:00:00.000Z", std::nullopt};
            if (auto r = ui::prop_resolver::resolveProps(pc, type, expr)) {
                std::string out;
                ui::prop_resolver::writeResolved(out, *r);
                if (!json::parse(arena, out))
                    std::abort();
            }
        }
    }
    return 0;
}
