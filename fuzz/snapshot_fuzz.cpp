// The text snapshot over outside UI trees, state documents and rows (a client's
// apple.snapshot sends all three): never a crash or runaway recursion, and both forms of
// the refs map and the outline, as a reply carries them, read back as valid JSON; the first,
// the middle and the last entry, each found alone, are the walk's own. The input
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
    snapshot::RowSource rows = [&](std::string_view name) {
        return collections.isObject() ? collections.find(name) : nullptr;
    };
    for (size_t n : {size_t(1), snap->entries.size() / 2, snap->entries.size(), snap->entries.size() + 1}) {
        if (n == 0)
            continue;
        auto found = snapshot::findEntry(arena, ui, scope, rows, "e" + std::to_string(n));
        if (!found)
            continue; // out of memory
        const snapshot::SnapshotEntry *want = n <= snap->entries.size() ? &snap->entries[n - 1] : nullptr;
        if (bool(*found) != bool(want))
            std::abort();
        if (want && ((*found)->path != want->path || (*found)->text != want->text ||
                     snapshot::compactJson((*found)->props) != snapshot::compactJson(want->props)))
            std::abort();
    }
    return 0;
}
