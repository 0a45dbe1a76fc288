// The two C entries the native renderer calls for every node it draws: prop resolution and
// the utility-class parser. Both run wholly on the caller's thread in an arena of their own.
#include "core/tovra.h"

#include "core/api/entry_guard.h"
#include "core/ui/class_name.h"
#include "core/ui/prop_resolver.h"

#include <cstring>

using namespace tovra;
using namespace tovra::api;

extern "C" {

char *tovra_resolve_props(void *handle, const char *type, const char *props_json, const char *state_json,
                          const char *now) {
    if (type == nullptr || props_json == nullptr || state_json == nullptr)
        return nullptr;
    return runGuarded(handle, static_cast<char *>(nullptr), [&](Core &) -> char * {
        Arena arena;
        auto props = json::parse(arena, props_json);
        if (!props || !props->isObject())
            return nullptr;
        auto state = json::parse(arena, state_json);
        if (!state)
            return nullptr;
        ui::directive::DirectiveContext ctx{arena, *state, std::nullopt, std::nullopt};
        if (now != nullptr)
            ctx.now = std::string_view(now);
        auto resolved = ui::prop_resolver::resolveProps(ctx, type, *props);
        if (!resolved)
            return nullptr;
        std::string out;
        ui::prop_resolver::writeResolved(out, *resolved);
        return mallocText(out);
    });
}

char *tovra_parse_class_name(const char *class_name, uint8_t target) {
    ui::style::Target t = target == 1 ? ui::style::Target::Apple
                          : target == 2 ? ui::style::Target::Android
                                        : ui::style::Target::Web;
    try {
        return mallocText(ui::tailwind::parseClassName(class_name ? class_name : "", t));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // extern "C"
