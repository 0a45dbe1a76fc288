// The data, settings, secrets and notification actions over the real provider, with fake
// host hooks that record what reaches them.
#include "core/runtime/plugin_registry.h"
#include "core/runtime/runtime.h"
#include "core/runtime/test_support.h"
#include "core/storage/provider.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovra::runtime {
namespace {

using testing::readTestdata;
using testing::RecordingSink;

constexpr std::string_view kOther =
    R"({"manifest":{"id":"other","name":"Other","version":"1.0.0","permissions":["data:read","data:write"],)"
    R"("collections":{"notes":{"schema":{"title":{}}}}},"ui":{"type":"Page"}})";
constexpr int64_t kNow = 1700000000000; // 2023-11-14T22:13:20.000Z

struct DataFixture {
    std::string dir;
    std::unique_ptr<storage::Provider> provider;
    std::unique_ptr<Runtime> rt;
    std::atomic<int64_t> now{kNow};

    std::mutex mu; // guards what the hooks record
    std::vector<std::string> hostCalls;
    std::vector<std::string> queued; // names handed to the asynchronous event hook
    std::map<std::string, std::string> secrets;
    bool secretsFail = false;
    bool withSecrets = true, withNotifications = true;

    explicit DataFixture(std::function<void(Hooks &)> extra = {}, bool settings = true) {
        char tmpl[] = "/tmp/tovra-data-actions-XXXXXX";
        dir = mkdtemp(tmpl);
        provider = storage::Provider::open(dir + "/tovra.sqlite3").value();
        EXPECT_TRUE(provider->putTovra("notes", readTestdata("notes.json"), 1));
        EXPECT_TRUE(provider->putTovra("other", kOther, 1));
        EXPECT_TRUE(provider->putTovra("bare", readTestdata("bare.json"), 1));
        RuntimeOptions o;
        o.storage = provider.get();
        o.settings = settings ? &provider->settings() : nullptr;
        Hooks &h = o.hooks;
        h.loadPackage = [p = provider.get()](std::string_view id) { return p->getTovraPackage(id); };
        h.nowMs = [this] { return now.load(); };
        h.enqueueEvent = [this](std::string_view name, std::string_view, std::string_view, std::string_view) {
            std::lock_guard lock(mu);
            queued.emplace_back(name);
        };
        fillHostHooks(h);
        if (extra)
            extra(h);
        rt = std::make_unique<Runtime>(std::move(o));
        provider->setNotifyHook(rt->notifyHook());
        provider->installCommitHook();
    }
    ~DataFixture() {
        provider->setNotifyHook({});
        rt.reset();
        provider.reset();
        std::filesystem::remove_all(dir);
    }

    void record(std::string call) {
        std::lock_guard lock(mu);
        hostCalls.push_back(std::move(call));
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mu);
        return std::exchange(hostCalls, {});
    }

    void fillHostHooks(Hooks &h) {
        h.secrets.get = [this](std::string_view app, std::string_view key) -> Result<std::string> {
            if (!withSecrets)
                return fail(Error::FeatureNotAvailable);
            if (secretsFail)
                return fail(Error::Internal);
            std::lock_guard lock(mu);
            auto it = secrets.find(std::string(app) + "/" + std::string(key));
            if (it == secrets.end())
                return std::string("null");
            std::string out;
            json::appendQuoted(out, it->second);
            return out;
        };
        h.secrets.set = [this](std::string_view app, std::string_view key, std::string_view v) -> Status {
            if (secretsFail)
                return fail(Error::Internal);
            std::lock_guard lock(mu);
            secrets[std::string(app) + "/" + std::string(key)] = std::string(v);
            return {};
        };
        h.secrets.remove = [this](std::string_view app, std::string_view key) -> Status {
            std::lock_guard lock(mu);
            secrets.erase(std::string(app) + "/" + std::string(key));
            return {};
        };
        h.secrets.list = [this](std::string_view app) -> Result<std::string> {
            std::lock_guard lock(mu);
            std::string out = "[";
            for (auto &[k, v] : secrets)
                if (k.starts_with(std::string(app) + "/")) {
                    out += out.size() > 1 ? "," : "";
                    json::appendQuoted(out, k.substr(app.size() + 1));
                }
            return out + "]";
        };
        h.notifications.post = [this](std::string_view app, const json::Value &f) -> Status {
            record("post " + std::string(app) + " " + json::toString(f));
            return {};
        };
        h.notifications.cancel = [this](std::string_view app, std::string_view id) -> Status {
            record("cancel " + std::string(app) + " " + std::string(id));
            return {};
        };
        h.notifications.list = [](std::string_view) -> Result<std::string> { return std::string(R"(["a","b"])"); };
        h.notifications.status = []() -> Result<std::string> { return std::string("granted"); };
        h.notifications.requestPermission = []() -> Result<bool> { return true; };
    }

    std::string call(std::string_view app, std::string_view request, uint64_t window = 0) {
        Arena a;
        auto r = rt->handleBridgeRequest(a, window, app, request);
        EXPECT_TRUE(r.has_value());
        return r.value_or("");
    }
    json::Value parsed(Arena &a, std::string_view app, std::string_view request, uint64_t window = 0) {
        return json::parse(a, call(app, request, window)).value();
    }
    std::string code(std::string_view app, std::string_view request, uint64_t window = 0) {
        Arena a;
        return testing::errorCodeOf(a, parsed(a, app, request, window));
    }
    // Runs what the loop would run for the wake-ups queued so far.
    void runQueued() {
        std::vector<std::string> names;
        {
            std::lock_guard lock(mu);
            names = std::exchange(queued, {});
        }
        for (const std::string &n : names)
            rt->dispatchPluginEvent(n, "", "runtime", "");
    }
};

std::string subscriptionIdOf(Arena &a, const json::Value &reply) {
    return std::string(reply.findObject("data")->stringOr("subscription_id", ""));
}

std::string invalidate(std::string_view id, std::string_view hint = R"({"kind":"full"})") {
    return R"({"type":"event","kind":"invalidate","subscription_id":")" + std::string(id) + R"(","hint":)" +
           std::string(hint) + "}";
}

// P3, P4 and every error row of the data actions: each answers its code and message, and
// none writes a record or tells a subscriber anything.
TEST(DataActionsTest, ListsAndBadRequestsWriteNothing) {
    DataFixture f;
    RecordingSink sink;
    uint64_t w = f.rt->attachWindow("notes", "", RecordingSink::call, &sink).value();
    f.call("notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", w);

    EXPECT_EQ(f.call("notes", R"({"id":"p3","action":"data.list","params":{"collection":"notes"}})"),
              R"({"id":"p3","ok":true,"data":{"items":[],"total":0,"has_more":false}})");
    struct Case {
        std::string_view request, code, message;
    } cases[] = {
        {R"({"id":"p4","action":"data.list","params":{"collection":"notes","query":{"limit":1001}}})", "RESOURCE_TOO_LARGE", "ResourceTooLarge"},
        {R"({"id":"p4","action":"data.list","params":{"collection":"notes","query":{"where":{"nope":1}}}})", "NOT_FOUND_FIELD", "NotFoundField"},
        {R"({"id":"p4","action":"data.list","params":{"collection":"other"}})", "NOT_FOUND_COLLECTION", "NotFoundCollection"},
        {R"({"id":"q","action":"data.list","params":{"collection":"notes","query":[1]}})", "VALIDATION_QUERY", "ValidationQuery"},
        {R"({"id":"q","action":"data.subscribe","params":{"collection":"notes","query":{"limit":-1}}})", "VALIDATION_QUERY", "ValidationQuery"},
        {R"({"id":"c","action":"data.list","params":{}})", "VALIDATION_MANIFEST", "missing params.collection"},
        {R"({"id":"c","action":"data.create","params":{"collection":7,"data":{}}})", "VALIDATION_MANIFEST", "bad params.collection"},
        {R"({"id":"c","action":"data.create","params":{"collection":"notes"}})", "VALIDATION_MANIFEST", "missing params.data"},
        {R"({"id":"c","action":"data.create","params":{"collection":"other","data":{}}})", "NOT_FOUND_COLLECTION", "NotFoundCollection"},
        {R"({"id":"g","action":"data.get","params":{"collection":"notes"}})", "VALIDATION_MANIFEST", "missing params.id"},
        {R"({"id":"g","action":"data.get","params":{"collection":"notes","id":"x"}})", "NOT_FOUND_RECORD", "NotFoundRecord"},
        {R"({"id":"u","action":"data.update","params":{"collection":"notes","id":"x"}})", "VALIDATION_MANIFEST", "missing params.patch"},
        {R"({"id":"u","action":"data.update","params":{"collection":"notes","id":"x","patch":{"a":1}}})", "NOT_FOUND_RECORD", "NotFoundRecord"},
        {R"({"id":"d","action":"data.delete","params":{"collection":"notes","id":"x"}})", "NOT_FOUND_RECORD", "NotFoundRecord"},
        {R"({"id":"x","action":"data.upsert","params":{"collection":"notes","data":{}}})", "VALIDATION_MANIFEST", "missing params.by_field"},
        {R"({"id":"x","action":"data.upsert","params":{"collection":"notes","by_field":"a.b","data":{"a":1}}})", "VALIDATION_RECORD", "ValidationRecord"},
        {R"({"id":"x","action":"data.unsubscribe","params":{}})", "VALIDATION_MANIFEST", "missing params.subscription_id"},
    };
    for (const Case &c : cases) {
        Arena a;
        json::Value reply = f.parsed(a, "notes", c.request, w);
        const json::Value *err = reply.findObject("error");
        ASSERT_NE(err, nullptr) << c.request;
        EXPECT_EQ(err->stringOr("code", ""), c.code) << c.request;
        EXPECT_EQ(err->stringOr("message", ""), c.message) << c.request;
    }
    // A tovra without the permission is refused before anything is read.
    EXPECT_EQ(f.code("bare", R"({"id":"b","action":"data.create","params":{"collection":"notes","data":{}}})"),
              "PERMISSION_DENIED");

    EXPECT_EQ(f.provider->list("notes", "notes", "")->find(R"("total":0)") != std::string::npos, true);
    std::vector<std::string> events = sink.take();
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const std::string &e) { return e.find("invalidate") != std::string::npos; }));
    EXPECT_TRUE(f.takeCalls().empty());
}

// P12: every window subscribed to the collection hears exactly one invalidate per write,
// under its own subscription id; a window of another tovra hears nothing.
TEST(DataActionsTest, OneInvalidatePerWriteToEachSubscriber) {
    DataFixture f;
    RecordingSink a1, a2, b;
    uint64_t w1 = f.rt->attachWindow("notes", "main", RecordingSink::call, &a1).value();
    uint64_t w2 = f.rt->attachWindow("notes", "side", RecordingSink::call, &a2).value();
    uint64_t wb = f.rt->attachWindow("other", "main", RecordingSink::call, &b).value();
    Arena a;
    json::Value s1 = f.parsed(a, "notes", R"({"id":"p12","action":"data.subscribe","params":{"collection":"notes"}})", w1);
    EXPECT_EQ(json::toString(*s1.findObject("data")->find("snapshot")), R"({"items":[],"total":0,"has_more":false})");
    std::string id1 = subscriptionIdOf(a, s1);
    std::string id2 = subscriptionIdOf(a, f.parsed(a, "notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", w2));
    std::string idb = subscriptionIdOf(a, f.parsed(a, "other", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", wb));
    EXPECT_EQ(id1.size(), 26u);
    EXPECT_NE(id1, id2);

    json::Value created = f.parsed(a, "notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"a"}}})");
    std::string rid(created.findObject("data")->stringOr("id", ""));
    f.call("notes", R"({"id":"u","action":"data.update","params":{"collection":"notes","id":")" + rid + R"(","patch":{"title":"b"}}})");
    f.call("notes", R"({"id":"x","action":"data.upsert","params":{"collection":"notes","by_field":"title","data":{"title":"b","n":1}}})");
    f.call("notes", R"({"id":"d","action":"data.delete","params":{"collection":"notes","id":")" + rid + R"("}})");
    f.call("notes", R"({"id":"d","action":"data.delete","params":{"collection":"notes","id":")" + rid + R"("}})"); // fails: no event

    EXPECT_EQ(a1.take(), std::vector<std::string>(4, invalidate(id1)));
    EXPECT_EQ(a2.take(), std::vector<std::string>(4, invalidate(id2)));
    EXPECT_TRUE(b.take().empty());

    // Unsubscribing is for the owner only; a detached window's subscriptions end.
    EXPECT_EQ(f.call("other", R"({"id":"n","action":"data.unsubscribe","params":{"subscription_id":")" + id1 + R"("}})"),
              R"({"id":"n","ok":true,"data":{"removed":false}})");
    EXPECT_EQ(f.call("notes", R"({"id":"n","action":"data.unsubscribe","params":{"subscription_id":")" + id1 + R"("}})"),
              R"({"id":"n","ok":true,"data":{"removed":true}})");
    EXPECT_EQ(f.call("notes", R"({"id":"n","action":"data.unsubscribe","params":{"subscription_id":")" + id1 + R"("}})"),
              R"({"id":"n","ok":true,"data":{"removed":false}})");
    f.rt->detachWindow(w2);
    EXPECT_EQ(f.rt->subscriptionCount(), 1u);
    f.call("notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"c"}}})");
    EXPECT_TRUE(a1.take().empty());
    f.call("other", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"c"}}})");
    EXPECT_EQ(b.take(), std::vector<std::string>{invalidate(idb)});
    f.rt->quitApp("other");
    EXPECT_EQ(f.rt->subscriptionCount(), 0u);
}

TEST(DataActionsTest, SubscribeNeedsAWindow) {
    DataFixture f;
    EXPECT_EQ(f.code("notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})"), "NO_SESSION");
    EXPECT_EQ(f.rt->subscriptionCount(), 0u);
    // A detached window keeps its id, but nothing would ever end a subscription made for it.
    RecordingSink sink;
    uint64_t w = f.rt->attachWindow("notes", "", RecordingSink::call, &sink).value();
    f.rt->detachWindow(w);
    EXPECT_EQ(f.code("notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", w), "NO_SESSION");
    EXPECT_EQ(f.code("notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})"), "NO_SESSION");
    EXPECT_EQ(f.rt->subscriptionCount(), 0u);
    ASSERT_EQ(f.rt->attachWindow("notes", "", RecordingSink::call, &sink).value(), w);
    EXPECT_EQ(f.code("notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", w), "");
    EXPECT_EQ(f.rt->subscriptionCount(), 1u);
}

TEST(DataActionsTest, SubscriptionsPerWindowAreBounded) {
    DataFixture f;
    RecordingSink sink;
    uint64_t w = f.rt->attachWindow("notes", "", RecordingSink::call, &sink).value();
    uint64_t other = f.rt->attachWindow("notes", "second", RecordingSink::call, &sink).value();
    const std::string subscribe = R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})";
    std::string last;
    for (size_t i = 0; i < runtime::kMaxSubscriptionsPerWindow; ++i) {
        Arena a;
        json::Value v = f.parsed(a, "notes", subscribe, w);
        ASSERT_TRUE(v.trueAt("ok")) << i;
        last = v.findObject("data")->stringOr("subscription_id", "");
    }
    EXPECT_EQ(f.code("notes", subscribe, w), "RESOURCE_TOO_LARGE");
    EXPECT_EQ(f.rt->subscriptionCount(), runtime::kMaxSubscriptionsPerWindow);
    // Another window has its own bound; one given back makes room again.
    EXPECT_EQ(f.code("notes", subscribe, other), "");
    f.call("notes", R"({"id":"n","action":"data.unsubscribe","params":{"subscription_id":")" + last + R"("}})");
    EXPECT_EQ(f.code("notes", subscribe, w), "");
    EXPECT_EQ(f.code("notes", subscribe, w), "RESOURCE_TOO_LARGE");
    // A detach gives them all back.
    f.rt->detachWindow(w);
    ASSERT_EQ(f.rt->attachWindow("notes", "", RecordingSink::call, &sink).value(), w);
    EXPECT_EQ(f.code("notes", subscribe, w), "");
}

// P13: a write outside the record operations reaches the runtime from inside SQLite's
// commit. There it only queues a wake-up; the loop then sends the external hint once to
// each subscription, however many commits it covers.
TEST(DataActionsTest, WritesFromOutsideAreQueuedThenFannedOut) {
    DataFixture f;
    RecordingSink a1, b;
    uint64_t w1 = f.rt->attachWindow("notes", "", RecordingSink::call, &a1).value();
    uint64_t wb = f.rt->attachWindow("other", "", RecordingSink::call, &b).value();
    Arena a;
    std::string id1 = subscriptionIdOf(a, f.parsed(a, "notes", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", w1));
    std::string idb = subscriptionIdOf(a, f.parsed(a, "other", R"({"id":"s","action":"data.subscribe","params":{"collection":"notes"}})", wb));

    ASSERT_TRUE(f.provider->setBackgroundActive("notes", true, 5));
    ASSERT_TRUE(f.provider->setBackgroundActive("notes", false, 6));
    EXPECT_TRUE(a1.take().empty()); // nothing was sent from inside the commit
    EXPECT_EQ(f.queued.size(), 2u);
    f.runQueued();
    constexpr std::string_view kExternal = R"({"kind":"full","origin":"external"})";
    EXPECT_EQ(a1.take(), std::vector<std::string>{invalidate(id1, kExternal)});
    EXPECT_EQ(b.take(), std::vector<std::string>{invalidate(idb, kExternal)});

    // The runtime's own record and settings writes never come this way.
    f.call("notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{}}})");
    f.call("notes", R"({"id":"c","action":"settings.set","params":{"key":"k","value":1}})");
    EXPECT_TRUE(f.queued.empty());
}

// P14: "@now" becomes the request's time at any depth; other strings and names stay.
TEST(DataActionsTest, NowLiteralAndDelete) {
    DataFixture f;
    Arena a;
    json::Value r = f.parsed(a, "notes", R"({"id":"p14","action":"data.create","params":{"collection":"notes",)"
                                         R"("data":{"title":"b","ts":"@now","log":[{"at":"@now"},"@now!"],"@now":1}}})");
    const json::Value &data = *r.findObject("data")->findObject("data");
    EXPECT_EQ(json::toString(data),
              R"({"title":"b","ts":"2023-11-14T22:13:20.000Z","log":[{"at":"2023-11-14T22:13:20.000Z"},"@now!"],"@now":1})");
    std::string id(r.findObject("data")->stringOr("id", ""));
    f.now = 951782400123; // a leap day
    json::Value u = f.parsed(a, "notes", R"({"id":"u","action":"data.update","params":{"collection":"notes","id":")" + id +
                                         R"(","patch":{"ts":"@now"}}})");
    EXPECT_EQ(u.findObject("data")->findObject("data")->stringOr("ts", ""), "2000-02-29T00:00:00.123Z");
    EXPECT_EQ(f.call("notes", R"({"id":"d","action":"data.delete","params":{"collection":"notes","id":")" + id + R"("}})"),
              R"({"id":"d","ok":true,"data":{"ok":true,"id":")" + id + R"("}})");
}

// P15: no embedder, so search is never available, even with the permission.
TEST(DataActionsTest, SearchIsNotAvailable) {
    DataFixture f;
    EXPECT_EQ(f.call("notes", R"({"id":"p15","action":"data.search","params":{"collection":"notes","query":"x"}})"),
              R"({"id":"p15","ok":false,"error":{"code":"FEATURE_NOT_AVAILABLE","message":"FeatureNotAvailable"}})");
    EXPECT_EQ(f.code("other", R"({"id":"p15","action":"data.search","params":{"collection":"notes","query":"x"}})"),
              "PERMISSION_DENIED");
}

// With vector operations present, search checks its params and the collection before the
// search runs, and passes the search's errors through the provider mapping.
TEST(DataActionsTest, SearchWithVectorOperations) {
    struct FakeVector final : storage::VectorInterface {
        std::vector<std::string> calls;
        std::optional<Error> next;
        Result<std::string> search(std::string_view app, std::string_view collection, std::string_view query,
                                   std::string_view options) override {
            calls.push_back(std::string(app) + " " + std::string(collection) + " " + std::string(query) + " " +
                            std::string(options));
            if (next)
                return fail(*next);
            return std::string(R"({"items":[],"total":0,"has_more":false})");
        }
        Status index(std::string_view, std::string_view, std::string_view, std::string_view) override { return {}; }
    } vector;
    testing::FakeStorage storage;
    RuntimeOptions o;
    o.storage = &storage;
    o.vector = &vector;
    o.hooks.loadPackage = [](std::string_view id) -> Result<std::optional<std::string>> {
        if (id != "finder")
            return std::optional<std::string>();
        return std::optional<std::string>(
            R"({"manifest":{"id":"finder","permissions":["data:search"],"collections":{"notes":{}}},"ui":{"type":"Page"}})");
    };
    Runtime rt(std::move(o));
    auto call = [&](std::string_view request) {
        Arena a;
        return rt.handleBridgeRequest(a, 0, "finder", request).value_or("");
    };
    struct Case {
        std::string_view request, reply;
    } cases[] = {
        {R"({"id":"s","action":"data.search","params":{"query":"x"}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.collection"}})"},
        {R"({"id":"s","action":"data.search","params":{"collection":"notes"}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.query"}})"},
        {R"({"id":"s","action":"data.search","params":{"collection":"notes","query":3}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.query"}})"},
        {R"({"id":"s","action":"data.search","params":{"collection":"other","query":"x"}})",
         R"({"id":"s","ok":false,"error":{"code":"NOT_FOUND_COLLECTION","message":"NotFoundCollection"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call(c.request), c.reply) << c.request;
    EXPECT_TRUE(vector.calls.empty());
    EXPECT_EQ(call(R"({"id":"s","action":"data.search","params":{"collection":"notes","query":"x","limit":5}})"),
              R"({"id":"s","ok":true,"data":{"items":[],"total":0,"has_more":false}})");
    EXPECT_EQ(vector.calls, std::vector<std::string>{R"(finder notes x {"collection":"notes","query":"x","limit":5})"});
    vector.next = Error::StepFailed;
    EXPECT_EQ(call(R"({"id":"s","action":"data.search","params":{"collection":"notes","query":"x"}})"),
              R"({"id":"s","ok":false,"error":{"code":"INTERNAL","message":"Internal"}})");
    vector.next = Error::NotFoundField;
    EXPECT_EQ(call(R"({"id":"s","action":"data.search","params":{"collection":"notes","query":"x"}})"),
              R"({"id":"s","ok":false,"error":{"code":"NOT_FOUND_FIELD","message":"NotFoundField"}})");
}

// P10, P11 and the error rows of settings: each answers its code and stores nothing.
TEST(SettingsActionsTest, GetSetAndTheStateMirror) {
    DataFixture f;
    RecordingSink sink;
    uint64_t w = f.rt->attachWindow("notes", "", RecordingSink::call, &sink).value();
    std::string longKey(129, 'k');
    struct Case {
        std::string request, reply;
    } cases[] = {
        {R"({"id":"p10","action":"settings.get","params":{"key":")" + longKey + R"("}})",
         R"({"id":"p10","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.key"}})"},
        {R"({"id":"p10","action":"settings.get","params":{"key":"never"}})", R"({"id":"p10","ok":true,"data":{"value":null}})"},
        {R"({"id":"s","action":"settings.set","params":{"value":1}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.key"}})"},
        {R"({"id":"s","action":"settings.set","params":{"key":"","value":1}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.key"}})"},
        {R"({"id":"s","action":"settings.set","params":{"key":5}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.key"}})"},
        // A value beyond the request limit cannot arrive inside a request of that size.
        {R"({"id":"s","action":"settings.set","params":{"key":"big","value":")" + std::string(1048576, 'x') + R"("}})",
         R"({"id":"","ok":false,"error":{"code":"RESOURCE_TOO_LARGE","message":"ResourceTooLarge"}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.call("notes", c.request, w), c.reply) << c.request.substr(0, 80);
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(f.provider->settingsGet("notes", "big").value_or(""), "null");

    EXPECT_EQ(f.call("notes", R"({"id":"p11","action":"settings.set","params":{"key":"site","value":"x"}})", w),
              R"({"id":"p11","ok":true,"data":{"ok":true}})");
    EXPECT_EQ(sink.take(), std::vector<std::string>{R"({"type":"event","kind":"state.changed","path":"/settings/site","value":"x"})"});
    EXPECT_EQ(f.call("notes", R"({"id":"g","action":"settings.get","params":{"key":"site"}})"),
              R"({"id":"g","ok":true,"data":{"value":"x"}})");
    // A key holding "/" is one member, written through an escaped token; no value is null.
    f.call("notes", R"({"id":"s","action":"settings.set","params":{"key":"a/b~c"}})", w);
    EXPECT_EQ(sink.take(), std::vector<std::string>{R"({"type":"event","kind":"state.changed","path":"/settings/a~1b~0c","value":null})"});
    EXPECT_NE(f.rt->snapshotWindow(w, false)->find(R"("settings":{"site":"x","a/b~c":null})"), std::string::npos);
    EXPECT_EQ(f.call("notes", R"({"id":"g","action":"settings.get","params":{"key":"a/b~c"}})"),
              R"({"id":"g","ok":true,"data":{"value":null}})");
    EXPECT_EQ(f.code("other", R"({"id":"g","action":"settings.get","params":{"key":"site"}})"), "PERMISSION_DENIED");
}

// The store refusing a write (no stored row for the tovra) is INTERNAL with the error's
// name, and the state mirror is left alone.
TEST(SettingsActionsTest, AStoreFailureWritesNoState) {
    DataFixture f;
    ASSERT_TRUE(f.rt->installTovra(
        R"({"manifest":{"id":"loose","permissions":["settings:read","settings:write"]},"ui":{"type":"Page"}})"));
    RecordingSink sink;
    uint64_t w = f.rt->attachWindow("loose", "", RecordingSink::call, &sink).value();
    std::string before = *f.rt->snapshotWindow(w, false);
    Arena a;
    json::Value reply = f.parsed(a, "loose", R"({"id":"s","action":"settings.set","params":{"key":"k","value":1}})", w);
    const json::Value *err = reply.findObject("error");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->stringOr("code", ""), "INTERNAL");
    EXPECT_EQ(err->stringOr("message", ""), "Constraint");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(*f.rt->snapshotWindow(w, false), before);
}

TEST(SettingsActionsTest, WithoutAStoreTheyAreNotAvailable) {
    DataFixture f({}, /*settings=*/false);
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"settings.get","params":{"key":"k"}})"), "FEATURE_NOT_AVAILABLE");
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"settings.set","params":{"key":"k","value":1}})"), "FEATURE_NOT_AVAILABLE");
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"settings.get","params":{}})"), "VALIDATION_MANIFEST");
}

TEST(SecretsActionsTest, ThroughTheSecretsGroup) {
    DataFixture f;
    struct Case {
        std::string request, reply;
    } cases[] = {
        {R"({"id":"g","action":"secrets.get","params":{"key":"token"}})", R"({"id":"g","ok":true,"data":{"value":null}})"},
        {R"({"id":"s","action":"secrets.set","params":{"key":"token","value":5}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.value"}})"},
        {R"({"id":"s","action":"secrets.set","params":{"key":"token"}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.value"}})"},
        {R"({"id":"s","action":"secrets.set","params":{"key":")" + std::string(129, 'k') + R"(","value":"v"}})",
         R"({"id":"s","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.key"}})"},
        {R"({"id":"s","action":"secrets.set","params":{"key":"token","value":"s3cr\"et"}})", R"({"id":"s","ok":true,"data":{"ok":true}})"},
        {R"({"id":"s","action":"secrets.set","params":{"key":"other","value":""}})", R"({"id":"s","ok":true,"data":{"ok":true}})"},
        {R"({"id":"g","action":"secrets.get","params":{"key":"token"}})", R"({"id":"g","ok":true,"data":{"value":"s3cr\"et"}})"},
        {R"({"id":"l","action":"secrets.list"})", R"({"id":"l","ok":true,"data":{"keys":["other","token"]}})"},
        {R"({"id":"d","action":"secrets.delete","params":{"key":"token"}})", R"({"id":"d","ok":true,"data":{"ok":true}})"},
        {R"({"id":"d","action":"secrets.delete","params":{}})",
         R"({"id":"d","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.key"}})"},
        {R"({"id":"l","action":"secrets.list"})", R"({"id":"l","ok":true,"data":{"keys":["other"]}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.call("notes", c.request), c.reply) << c.request;
    EXPECT_EQ(f.code("other", R"({"id":"g","action":"secrets.get","params":{"key":"token"}})"), "PERMISSION_DENIED");
    EXPECT_EQ(f.code("other", R"({"id":"g","action":"secrets.list"})"), "PERMISSION_DENIED");
    f.secretsFail = true;
    EXPECT_EQ(f.call("notes", R"({"id":"s","action":"secrets.set","params":{"key":"token","value":"hunter2"}})"),
              R"({"id":"s","ok":false,"error":{"code":"INTERNAL","message":"Internal"}})");
    f.withSecrets = false;
    f.secretsFail = false;
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"secrets.get","params":{"key":"token"}})"), "FEATURE_NOT_AVAILABLE");
}

// A hook's answer that is not JSON never reaches a reply as it stands.
TEST(SecretsActionsTest, AnswersThatAreNotJsonAreInternal) {
    DataFixture f([](Hooks &h) {
        h.secrets.get = [](std::string_view, std::string_view) -> Result<std::string> { return std::string("{bad"); };
        h.secrets.list = [](std::string_view) -> Result<std::string> { return std::string(R"({"k":1})"); };
        h.notifications.list = [](std::string_view) -> Result<std::string> { return std::string("\"a\""); };
    });
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"secrets.get","params":{"key":"k"}})"), "INTERNAL");
    EXPECT_EQ(f.code("notes", R"({"id":"l","action":"secrets.list"})"), "INTERNAL");
    EXPECT_EQ(f.code("notes", R"({"id":"l","action":"notifications.list"})"), "INTERNAL");
}

TEST(SecretsActionsTest, WithoutTheGroupTheyAreNotAvailable) {
    DataFixture f([](Hooks &h) { h.secrets = {}; });
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"secrets.get","params":{"key":"k"}})"), "FEATURE_NOT_AVAILABLE");
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"secrets.set","params":{"key":"k","value":"v"}})"), "FEATURE_NOT_AVAILABLE");
    EXPECT_EQ(f.code("notes", R"({"id":"g","action":"secrets.list"})"), "FEATURE_NOT_AVAILABLE");
}

TEST(NotificationActionsTest, PostScheduleAndTheRest) {
    DataFixture f;
    EXPECT_EQ(f.call("notes", R"({"id":"n","action":"app.notify","params":{"title":"Hi","body":"b","id":"n1","actions":[{"id":"x"}]}})"),
              R"({"id":"n","ok":true,"data":{"id":"n1"}})");
    Arena a;
    json::Value gen = f.parsed(a, "notes", R"({"id":"n","action":"app.notify","params":{"title":"Hi"}})");
    std::string generated(gen.findObject("data")->stringOr("id", ""));
    EXPECT_EQ(generated.size(), 26u);
    EXPECT_EQ(f.call("notes", R"({"id":"n","action":"notifications.schedule","params":{"title":"T","id":"n2","at_ms":1700000001000.9,"repeat":"daily"}})"),
              R"({"id":"n","ok":true,"data":{"id":"n2"}})");
    EXPECT_EQ(f.takeCalls(), (std::vector<std::string>{
                                 R"(post notes {"title":"Hi","body":"b","id":"n1","actions":[{"id":"x"}]})",
                                 R"(post notes {"title":"Hi","id":")" + generated + R"("})",
                                 R"(post notes {"title":"T","id":"n2","at_ms":1700000001000,"repeat":"daily"})"}));
    struct Case {
        std::string_view request, reply;
    } cases[] = {
        {R"({"id":"n","action":"app.notify","params":{"body":"b"}})",
         R"({"id":"n","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.title"}})"},
        {R"({"id":"n","action":"app.notify","params":{"title":1}})",
         R"({"id":"n","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.title"}})"},
        {R"({"id":"n","action":"notifications.schedule","params":{"title":"t","at_ms":"soon"}})",
         R"({"id":"n","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad params.at_ms"}})"},
        {R"({"id":"c","action":"notifications.cancel","params":{}})",
         R"({"id":"c","ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"missing params.id"}})"},
        {R"({"id":"c","action":"notifications.cancel","params":{"id":"n1"}})", R"({"id":"c","ok":true,"data":{}})"},
        {R"({"id":"l","action":"notifications.list"})", R"({"id":"l","ok":true,"data":{"ids":["a","b"]}})"},
        {R"({"id":"s","action":"notifications.status"})", R"({"id":"s","ok":true,"data":{"status":"granted"}})"},
        {R"({"id":"r","action":"notifications.requestPermission"})", R"({"id":"r","ok":true,"data":{"granted":true}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.call("notes", c.request), c.reply) << c.request;
    EXPECT_EQ(f.takeCalls(), std::vector<std::string>{"cancel notes n1"});
    EXPECT_EQ(f.code("other", R"({"id":"l","action":"notifications.list"})"), "PERMISSION_DENIED");

    DataFixture none([](Hooks &h) { h.notifications = {}; });
    EXPECT_EQ(none.code("notes", R"({"id":"n","action":"app.notify","params":{"title":"Hi"}})"), "FEATURE_NOT_AVAILABLE");
    EXPECT_EQ(none.code("notes", R"({"id":"l","action":"notifications.list"})"), "FEATURE_NOT_AVAILABLE");
}

// A record's reminder field schedules one notification, re-schedules it on edits, cancels
// it once its time has gone (a past time is never delivered on a later edit) or the record
// is deleted; a repeating reminder keeps its past date.
TEST(RemindersTest, RecordWritesScheduleAndCancel) {
    DataFixture f;
    int64_t hourAhead = kNow + 3600000;
    Arena a;
    json::Value r = f.parsed(a, "notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"title":"Call","due":)" +
                                         std::to_string(hourAhead) + "}}}");
    std::string id(r.findObject("data")->stringOr("id", ""));
    std::string upd = R"({"id":"u","action":"data.update","params":{"collection":"notes","id":")" + id + R"(","patch":)";
    f.call("notes", upd + R"({"due":)" + std::to_string(hourAhead + 1) + "}}}");
    f.call("notes", upd + R"({"due":)" + std::to_string(kNow - 1) + "}}}");
    f.call("notes", upd + R"({"title":"later"}}})");
    f.call("notes", upd + R"({"due":"tomorrow"}}})");
    f.call("notes", R"({"id":"d","action":"data.delete","params":{"collection":"notes","id":")" + id + R"("}})");
    std::string nid = "rem.0." + id;
    EXPECT_EQ(f.takeCalls(),
              (std::vector<std::string>{
                  R"(post notes {"title":"Call","body":"","id":")" + nid + R"(","at_ms":)" + std::to_string(hourAhead) + "}",
                  R"(post notes {"title":"Call","body":"","id":")" + nid + R"(","at_ms":)" + std::to_string(hourAhead + 1) + "}",
                  "cancel notes " + nid, "cancel notes " + nid, "cancel notes " + nid, "cancel notes " + nid}));

    json::Value b = f.parsed(a, "notes", R"({"id":"x","action":"data.upsert","params":{"collection":"birthdays","by_field":"name",)"
                                         R"("data":{"name":"Ann","on":86400000}}})");
    std::string bid(b.findObject("data")->stringOr("id", ""));
    EXPECT_EQ(f.takeCalls(), std::vector<std::string>{R"(post notes {"title":"Ann","body":"","id":"rem.1.)" + bid +
                                                      R"(","at_ms":86400000,"repeat":"yearly"})"});
    // A failing host leaves the write's reply alone.
    DataFixture failing([](Hooks &h) {
        h.notifications.post = [](std::string_view, const json::Value &) -> Status { return fail(Error::Internal); };
    });
    Arena b2;
    json::Value ok = failing.parsed(b2, "notes", R"({"id":"c","action":"data.create","params":{"collection":"notes","data":{"due":)" +
                                                 std::to_string(hourAhead) + "}}}");
    EXPECT_TRUE(ok.trueAt("ok"));
}

// P18, P19 and the placeholder registry: the built-in names route, the tovra must require
// the namespace and be loaded, and every call answers that nothing is registered yet.
TEST(PluginRoutingTest, BuiltinNamesBeforeThePluginHost) {
    testing::RuntimeFixture f([](Hooks &h) { useRegistry(h, makePlaceholderRegistry({})); });
    Arena a;
    EXPECT_EQ(json::toString(*f.parsed(a, "demo", R"({"id":"p","action":"plugins.list"})").findObject("data")),
              R"({"plugins":[{"namespace":"sysinfo","version":"0.1.0"},{"namespace":"clipboard","version":"0.1.0"},)"
              R"({"namespace":"encoding","version":"0.1.0"},{"namespace":"oauth","version":"0.1.0"},)"
              R"({"namespace":"fs","version":"0.1.0"},{"namespace":"hotkey","version":"0.1.0"}]})");
    ASSERT_TRUE(f.rt->launchApp("demo"));
    EXPECT_EQ(f.call("demo", R"({"id":"p18","action":"oauth.status","params":{"provider":"github"}})"),
              R"({"id":"p18","ok":false,"error":{"code":"PERMISSION_DENIED","message":"plugin oauth not required by the tovra"}})");
    ASSERT_TRUE(f.rt->launchApp("plugged"));
    EXPECT_EQ(f.call("plugged", R"({"id":"p18","action":"oauth.status","params":{"provider":"github"}})"),
              R"({"id":"p18","ok":false,"error":{"code":"PLUGIN_DISPATCH","message":"namespace not registered"}})");
    f.call("plugged", R"({"id":"q","action":"runtime.quit_app"})");
    EXPECT_EQ(f.call("plugged", R"({"id":"p19","action":"oauth.status","params":{"provider":"github"}})"),
              R"({"id":"p19","ok":false,"error":{"code":"NOT_FOUND_TOVRA","message":"NotFoundTovra"}})");
    EXPECT_EQ(testing::errorCodeOf(a, f.parsed(a, "demo", R"({"id":"u","action":"nope.status"})")), "VALIDATION_MANIFEST");

    // A range the built-in version does not satisfy keeps the tovra from loading.
    testing::RuntimeFixture strict([](Hooks &h) {
        useRegistry(h, makePlaceholderRegistry([](std::string_view v, std::string_view range) { return range.empty(); }));
    });
    EXPECT_EQ(strict.rt->launchApp("plugged").error(), Error::PluginVersionUnsatisfied);
}

// An event a plugin raises while its action runs is queued, never run under the action's
// locks; without a queue it runs once the action has let go of them.
TEST(PluginRoutingTest, EventsRaisedDuringAnActionAreNotRunInside) {
    struct Recorder {
        std::mutex mu;
        std::vector<std::string> queued, direct;
        std::atomic<bool> inside{false};
        bool ranInside = false;
    };
    auto rec = std::make_shared<Recorder>();
    auto dispatch = [rec](const PluginCall &c) -> Result<std::string> {
        rec->inside = true;
        c.emit("oauth.connected", R"({"p":1})", "oauth");
        c.emit("\x1F" "runtime.external_change", "", "oauth"); // the runtime's own name is refused
        rec->inside = false;
        return std::string(R"({"ok":true,"data":{}})");
    };
    auto direct = [rec](std::string_view name, std::string_view payload, std::string_view, std::string_view) {
        std::lock_guard lock(rec->mu);
        rec->ranInside = rec->ranInside || rec->inside;
        rec->direct.push_back(std::string(name) + " " + std::string(payload));
    };
    auto registry = makePlaceholderRegistry({});
    testing::RuntimeFixture queued([&](Hooks &h) {
        useRegistry(h, registry);
        h.pluginDispatch = dispatch;
        h.pluginEvent = direct;
        h.enqueueEvent = [rec](std::string_view name, std::string_view, std::string_view, std::string_view) {
            std::lock_guard lock(rec->mu);
            rec->queued.emplace_back(name);
        };
    });
    ASSERT_TRUE(queued.rt->launchApp("plugged"));
    EXPECT_EQ(queued.call("plugged", R"({"id":"o","action":"oauth.connect"})"), R"({"id":"o","ok":true,"data":{}})");
    EXPECT_EQ(rec->queued, std::vector<std::string>{"oauth.connected"});
    EXPECT_TRUE(rec->direct.empty());

    testing::RuntimeFixture unqueued([&](Hooks &h) {
        useRegistry(h, registry);
        h.pluginDispatch = dispatch;
        h.pluginEvent = direct;
    });
    ASSERT_TRUE(unqueued.rt->launchApp("plugged"));
    unqueued.call("plugged", R"({"id":"o","action":"oauth.connect"})");
    EXPECT_EQ(rec->direct, std::vector<std::string>{R"(oauth.connected {"p":1})"});
    EXPECT_FALSE(rec->ranInside);
}

} // namespace
} // namespace tovra::runtime
