// Shared pieces of the runtime's tests: a fake storage, packages from testdata and a
// counting window sink.
#pragma once

#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tovra::runtime::testing {

inline std::string readTestdata(const std::string &name) {
    std::ifstream in(std::string(TOVRA_TESTDATA) + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class FakeStorage : public storage::StorageInterface, public storage::SettingsInterface {
public:
    std::string jobs = R"({"jobs":[{"app_id":"demo","job_id":"j1"},{"app_id":"other","job_id":"j2"},)"
                       R"({"app_id":"demo","job_id":"j3"},{"job_id":"orphan"}]})";
    std::map<std::string, std::string> settingsRows; // "<app>/<key>" → value JSON

    Result<std::string> list(std::string_view, std::string_view, std::string_view) override {
        return std::string(R"({"items":[],"total":0,"has_more":false})");
    }
    Result<std::string> get(std::string_view, std::string_view, std::string_view) override {
        return fail(Error::NotFoundRecord);
    }
    Result<std::string> create(std::string_view, std::string_view, std::string_view) override {
        return fail(Error::Internal);
    }
    Result<std::string> update(std::string_view, std::string_view, std::string_view, std::string_view) override {
        return fail(Error::Internal);
    }
    Result<std::string> remove(std::string_view, std::string_view, std::string_view) override {
        return fail(Error::Internal);
    }
    Result<std::string> upsert(std::string_view, std::string_view, std::string_view, std::string_view) override {
        return fail(Error::Internal);
    }
    Result<std::string> schedulerList() override { return jobs; }
    Result<std::string> beginTx() override { return std::string("tx"); }
    Status commitTx() override { return {}; }
    Status rollbackTx() override { return {}; }
    Status endWrite(std::string_view, std::string_view, bool, const storage::NotifyHook &) override { return {}; }

    Result<std::string> get(std::string_view appId, std::string_view key) override {
        std::lock_guard lock(mu_);
        auto it = settingsRows.find(std::string(appId) + "/" + std::string(key));
        return it == settingsRows.end() ? std::string("null") : it->second;
    }
    Status set(std::string_view appId, std::string_view key, std::string_view valueJson) override {
        std::lock_guard lock(mu_);
        settingsRows[std::string(appId) + "/" + std::string(key)] = std::string(valueJson);
        return {};
    }

private:
    std::mutex mu_;
};

// Records every event it is handed; thread-safe.
struct RecordingSink {
    std::mutex mu;
    std::vector<std::string> events;

    static void call(void *ctx, const char *ev) {
        auto *self = static_cast<RecordingSink *>(ctx);
        std::lock_guard lock(self->mu);
        self->events.emplace_back(ev);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        return std::exchange(events, {});
    }
};

// A runtime whose package loader serves the testdata packages, over the fake storage.
struct RuntimeFixture {
    FakeStorage storage;
    std::map<std::string, std::string> packages;
    std::vector<std::string> hostCalls;
    std::mutex hostMu;
    std::unique_ptr<Runtime> rt;

    explicit RuntimeFixture(std::function<void(Hooks &)> extra = {}) {
        for (std::string name : {"demo", "bare", "tray", "plugged"}) {
            std::string text = readTestdata(name + ".json");
            Arena a;
            auto v = json::parse(a, text).value();
            packages[std::string(v.find("manifest")->stringOr("id", ""))] = text;
        }
        RuntimeOptions o;
        o.storage = &storage;
        o.settings = &storage;
        o.hooks.loadPackage = [this](std::string_view id) -> Result<std::optional<std::string>> {
            auto it = packages.find(std::string(id));
            if (it == packages.end())
                return std::optional<std::string>();
            return std::optional<std::string>(it->second);
        };
        if (extra)
            extra(o.hooks);
        rt = std::make_unique<Runtime>(std::move(o));
    }

    // The reply envelope text of a request for window 0.
    std::string call(std::string_view app, std::string_view request, uint64_t window = 0) {
        Arena a;
        auto r = rt->handleBridgeRequest(a, window, app, request);
        EXPECT_TRUE(r.has_value());
        return r.value_or("");
    }

    // The reply parsed, for reading members.
    json::Value parsed(Arena &a, std::string_view app, std::string_view request, uint64_t window = 0) {
        return json::parse(a, call(app, request, window)).value();
    }
};

inline std::string errorCodeOf(Arena &a, const json::Value &reply) {
    const json::Value *e = reply.findObject("error");
    return e ? std::string(e->stringOr("code", "")) : std::string();
}

} // namespace tovra::runtime::testing
