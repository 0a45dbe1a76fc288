// A bridge request of any bytes gets exactly one reply envelope that is valid JSON and
// carries ok; a JSON-pointer path of any bytes neither crashes a read nor a write.
#include "core/runtime/json_pointer.h"
#include "core/runtime/runtime.h"

#include <cstdlib>

namespace {

constexpr std::string_view kPackage =
    R"({"manifest":{"id":"demo","permissions":["data:read"],"state":{"list":[1,2],"o":{"a":"b"}},)"
    R"("strings":{"en":{"hi":"Hi"}}},"ui":{"type":"Page","children":[{"type":"Text"},)"
    R"({"type":"Button","props":{"onClick":[{"action":"app.toast"}]}}]}})";

tovra::runtime::Runtime &runtime() {
    static tovra::runtime::Runtime *rt = [] {
        tovra::runtime::RuntimeOptions o;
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
