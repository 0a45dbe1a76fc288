// The text snapshot over outside UI trees, state documents and rows (a client's
// apple.snapshot sends all three): never a crash or runaway recursion, and both forms of
// the refs map and the outline, as a reply carries them, read back as valid JSON. The input
// is {"ui":...,"scope":...,"collections":...} or any JSON value, walked as the UI.
#include "core/base/json.h"
#include "core/servers/snapshot_walk.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra;
    Arena arena;
    auto input = json::parse(arena, std::string_view(reinterpret_cast<const char *>(data), size));
    if (!input)
        return 0;
    json::Value ui = *input;
    json::Value scope = json::Value::object();
    json::Value collections = json::Value::object();
    if (const json::Value *u = input->isObject() ? input->find("ui") : nullptr) {
        ui = *u;
        if (const json::Value *s = input->find("scope"))
            scope = *s;
        if (const json::Value *c = input->find("collections"))
            collections = *c;
    }
    auto snap = snapshot::walk(arena, ui, scope, collections);
    if (!snap)
        return 0;
    for (auto form : {snapshot::RefsForm::Logic, snapshot::RefsForm::Client}) {
        std::string out = "{\"text\":";
        json::appendQuoted(out, snap->outline);
        out += ",\"refs\":";
        snapshot::writeRefs(out, *snap, form);
        out += '}';
        if (!json::parse(arena, out))
            std::abort();
    }
    return 0;
}
