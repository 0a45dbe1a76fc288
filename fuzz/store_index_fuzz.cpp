// The store's one-pass reading of a "tovra.registry_index" reply agrees with reading it through
// the tree decoders: the same failure text, the same refusal, the same entries in the same
// order, field by field.
#include "Tovra/StoreView/store_catalog.h"
#include "Tovra/StoreView/store_records.h"

#include <cstdlib>

namespace {

using namespace tovra;
using namespace tovra::store;

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool same(const StoreApp &a, const StoreApp &b) {
    return a.id == b.id && a.name == b.name && a.description == b.description && a.author == b.author &&
           a.homepage == b.homepage && a.repository == b.repository && a.license == b.license && a.icon == b.icon &&
           a.category == b.category && a.keywords == b.keywords && a.screenshots == b.screenshots &&
           a.latest == b.latest && a.updatedAt == b.updatedAt && a.platforms == b.platforms;
}

// The reply read as the store read it before: a tree, then the record decoders.
StoreCatalog::CatalogueReply throughTheTree(std::string_view reply, const NameKey &key) {
    StoreCatalog::CatalogueReply out;
    Arena arena;
    auto v = json::parse(arena, reply, {.maxDepth = 64, .maxBytes = (size_t(64) << 20) + 4096, .borrowStrings = true});
    if (!v || !v->isObject()) {
        out.error = "bad reply from the runtime";
        return out;
    }
    if (!v->trueAt("ok")) {
        const json::Value *error = v->findObject("error");
        std::string message = error ? std::string(error->stringOr("message", "")) : "";
        if (message.empty() && error)
            message = error->stringOr("code", "");
        const json::Value *refused = error ? error->find("refused") : nullptr;
        out.refused = refused && refused->isBool()
                          ? refused->asBool()
                          : message.starts_with("registry returned HTTP ") || message == "invalid registry URL";
        out.error = message.empty() ? "registry unavailable" : message;
        return out;
    }
    static const json::Value kNull;
    const json::Value *data = v->find("data");
    auto decoded = decodeIndex(data ? *data : kNull);
    if (!decoded)
        out.error = "The registry's catalogue could not be read (" + decoded.error() + ").";
    else
        out.apps = StoreCatalog::listed(std::move(decoded->tovras), key, "en");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    static const NameKey key = StoreCatalog::defaultNameKey();
    // As it came, and as the data of a successful reply.
    for (std::string reply : {text, R"({"id":"store","ok":true,"data":)" + text + "}"}) {
        auto pulled = StoreCatalog::catalogueFromReply(reply, key, "en");
        auto tree = throughTheTree(reply, key);
        check(pulled.error == tree.error && pulled.refused == tree.refused);
        check(pulled.apps.has_value() == tree.apps.has_value());
        if (!pulled.apps)
            continue;
        check(pulled.apps->size() == tree.apps->size());
        for (size_t i = 0; i < pulled.apps->size(); ++i)
            check(same((*pulled.apps)[i], (*tree.apps)[i]));
    }
    return 0;
}
