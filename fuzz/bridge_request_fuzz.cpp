// A bridge request of any bytes (data, settings, secrets and notification actions among
// them) gets exactly one reply envelope that is valid JSON and carries ok; a JSON-pointer path of any bytes neither crashes a read nor a write.
#include "core/runtime/json_pointer.h"
#include "core/runtime/runtime.h"

#include <cstdlib>

namespace {

constexpr std::string_view kPackage =
    R"({"manifest":{"id":"demo","permissions":["data:read","data:write","settings:read","settings:write",)"
    R"("secrets:read","secrets:write","notifications:post"],"state":{"list":[1,2],"o":{"a":"b"}},)"
    R"("collections":{"notes":{"schema":{"title":{"type":"string"},"due":{"type":"number"}}}},)"
    R"("reminders":[{"collection":"notes","at":"due","title":"title"}],)"
    R"("strings":{"en":{"hi":"Hi"}}},"ui":{"type":"Page","children":[{"type":"Text"},)"
    R"({"type":"Button","props":{"onClick":[{"action":"app.toast"}]}}]}})";

// Answers every record operation with a fixed record, so the data actions run to the end.
class FixedStorage final : public tovra::storage::StorageInterface, public tovra::storage::SettingsInterface {
public:
    using R = tovra::Result<std::string>;
    static constexpr std::string_view kRecord =
        R"({"id":"r1","app_id":"demo","collection":"notes","data":{"title":"t","due":1},"created_at":1,"updated_at":1})";
    R list(std::string_view, std::string_view, std::string_view) override {
        return std::string(R"({"items":[],"total":0,"has_more":false})");
    }
    R get(std::string_view, std::string_view, std::string_view) override { return std::string(kRecord); }
    R create(std::string_view, std::string_view, std::string_view) override { return std::string(kRecord); }
    R update(std::string_view, std::string_view, std::string_view, std::string_view) override { return std::string(kRecord); }
    R remove(std::string_view, std::string_view, std::string_view id) override {
        return std::string(R"({"ok":true,"id":"r1"})");
    }
    R upsert(std::string_view, std::string_view, std::string_view, std::string_view) override { return std::string(kRecord); }
    R schedulerList() override { return std::string(R"({"jobs":[]})"); }
    R beginTx() override { return std::string("tx"); }
    tovra::Status commitTx() override { return {}; }
    tovra::Status rollbackTx() override { return {}; }
    tovra::Status endWrite(std::string_view a, std::string_view c, bool ok, const tovra::storage::NotifyHook &h) override {
        if (ok && h.present)
            h.fn(h.ctx, a, c, R"({"kind":"full"})");
        return {};
    }
    R get(std::string_view, std::string_view) override { return std::string("null"); }
    tovra::Status set(std::string_view, std::string_view, std::string_view) override { return {}; }
};

tovra::runtime::Runtime &runtime() {
    static tovra::runtime::Runtime *rt = [] {
        static FixedStorage storage;
        tovra::runtime::RuntimeOptions o;
        o.storage = &storage;
        o.settings = &storage;
        o.hooks.secrets.get = [](std::string_view, std::string_view) -> tovra::Result<std::string> {
            return std::string("\"s\"");
        };
        o.hooks.secrets.set = [](std::string_view, std::string_view, std::string_view) -> tovra::Status { return {}; };
        o.hooks.secrets.remove = [](std::string_view, std::string_view) -> tovra::Status { return {}; };
        o.hooks.secrets.list = [](std::string_view) -> tovra::Result<std::string> { return std::string("[]"); };
        o.hooks.notifications.post = [](std::string_view, const tovra::json::Value &) -> tovra::Status { return {}; };
        o.hooks.notifications.cancel = [](std::string_view, std::string_view) -> tovra::Status { return {}; };
        o.hooks.notifications.list = [](std::string_view) -> tovra::Result<std::string> { return std::string("[]"); };
        o.hooks.notifications.status = []() -> tovra::Result<std::string> { return std::string("granted"); };
        o.hooks.notifications.requestPermission = []() -> tovra::Result<bool> { return true; };
        o.hooks.trayUpsert = [](std::string_view, const tovra::json::Value &) -> tovra::Status { return {}; };
        o.hooks.loadPackage = [](std::string_view id) -> tovra::Result<std::optional<std::string>> {
            if (id == "demo")
                return std::optional<std::string>(std::string(kPackage));
            return std::optional<std::string>();
        };
        auto *r = new tovra::runtime::Runtime(std::move(o));
        r->attachWindow("demo", "main", [](void *, const char *) {}, nullptr);
        return r;
    }();
    return *rt;
}

void checkPointer(std::string_view path) {
    tovra::Arena a;
    auto doc = tovra::json::parse(a, R"({"a":[1,{"b":null}],"c":"s"})").value();
    tovra::runtime::pointer::get(doc, path);
    if (auto tokens = tovra::runtime::pointer::parse(path); tokens && !tokens->empty())
        tovra::runtime::pointer::set(a, doc, *tokens, tovra::json::Value::integer(1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    checkPointer(text);
    tovra::Arena arena;
    auto reply = runtime().handleBridgeRequest(arena, 0, "demo", text);
    if (!reply)
        std::abort();
    tovra::Arena check;
    // Bytes that are not UTF-8 pass through the request into messages as they came.
    tovra::json::ParseOptions lenient;
    lenient.requireUtf8 = false;
    auto parsed = tovra::json::parse(check, *reply, lenient);
    if (!parsed || !parsed->isObject() || parsed->find("ok") == nullptr || parsed->findString("id") == nullptr)
        std::abort();
    return 0;
}
