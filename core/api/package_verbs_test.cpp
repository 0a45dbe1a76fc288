// The package verbs through the dispatcher of a real handle (provider and runtime), with a
// host callback that records what it is asked.
#include "core/api/core_open.h"
#include "core/api/dispatcher.h"
#include "core/api/runtime_adapter.h"
#include "core/base/log.h"
#include "core/packages/digest.h"
#include "core/packages/test_archive_util.h"
#include "core/packages/test_registry_util.h"
#include "core/tovra.h"
#include "core/vocabulary/action.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace tovra;
using namespace tovra::api;
using namespace tovra::packages::testing;
namespace fs = std::filesystem;

namespace {

std::string base64(std::string_view bytes) { return base64Of(bytes); }

std::string archiveOf(std::string_view id, std::string_view version, std::string_view extra = "") {
    std::string m = R"({"id":")" + std::string(id) + R"(","version":")" + std::string(version) + R"(","name":"N")";
    if (!extra.empty())
        m += "," + std::string(extra);
    return packageArchive(m + "}", R"({"type":"Page"})");
}

struct Host {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> calls;
    std::string confirmReply = R"({"ok":true,"data":{"approve":true}})";
    std::string secretsReply = R"({"ok":true,"data":{"keys":[]}})";

    static char *invoke(void *ctx, const char *verb, const char *params) {
        auto *h = static_cast<Host *>(ctx);
        std::lock_guard g(h->mu);
        h->calls.emplace_back(verb, params);
        std::string r = std::strcmp(verb, "host.install.confirm") == 0 ? h->confirmReply
                        : std::strcmp(verb, "host.secrets.list") == 0 ? h->secretsReply
                                                                       : R"({"ok":true,"data":null})";
        return strdup(r.c_str());
    }
    std::vector<std::string> verbs() {
        std::lock_guard g(mu);
        std::vector<std::string> v;
        for (auto &c : calls)
            v.push_back(c.first);
        return v;
    }
};

class PackageVerbs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tovra-pkgverbs-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        open();
    }
    void TearDown() override {
        closeCore(core_);
        fs::remove_all(dir_);
    }
    void open() {
        OpenOptions o;
        o.makeRuntime = makeDefaultRuntime;
        o.startWorker = false;
        core_ = openCore(dir_.c_str(), o);
        ASSERT_NE(core_, nullptr);
        core_->env.erase("TOVRA_REGISTRY_DIR");
        core_->env.erase("TOVRA_REGISTRY");
        core_->env["TOVRA_PLUGINS_DIR"] = dir_ + "/plugins";
    }
    void withHost() { core_->hostHook.set(&Host::invoke, &host_); }

    // Over the socket path: nothing is trusted.
    std::string call(std::string_view action, std::string_view params, std::string_view id = "r1") {
        Arena arena;
        std::string req = R"({"id":")" + std::string(id) + R"(","action":")" + std::string(action) +
                          R"(","params":)" + std::string(params) + "}";
        auto r = dispatchSocketRequest(*core_, arena, req);
        return r ? *r : "<error>";
    }
    std::string inproc(std::string_view action, std::string_view params) {
        std::string req = R"({"id":"r1","action":")" + std::string(action) + R"(","params":)" + std::string(params) + "}";
        char *r = tovra_dispatch_inproc(core_, req.data(), req.size());
        std::string s = r ? r : "<null>";
        tovra_free_string(r);
        return s;
    }
    std::string install(std::string_view archive, bool trusted = false) {
        std::string p = R"({"bytes_b64":")" + base64(archive) + "\"" + (trusted ? ",\"trusted\":true}" : "}");
        return trusted ? inproc("tovra.install", p) : call("tovra.install", p);
    }

    std::string dir_;
    Core *core_ = nullptr;
    Host host_;
};

std::string err(std::string_view code, std::string_view message, std::string_view id = "r1") {
    return R"({"id":")" + std::string(id) + R"(","ok":false,"error":{"code":")" + std::string(code) +
           R"(","message":")" + std::string(message) + R"("}})";
}

constexpr const char *kDeclined = "user declined or no confirm channel";

TEST_F(PackageVerbs, InstallRequestsAndRefusals) {
    struct Case {
        std::string params;
        std::string want;
    } cases[] = {
        {"{}", err("VALIDATION_MANIFEST", "missing params.bytes_b64")},
        {R"({"bytes_b64":5})", err("VALIDATION_MANIFEST", "missing params.bytes_b64")},
        {R"({"bytes_b64":"abc"})", err("VALIDATION_MANIFEST", "bad base64")},
        {R"({"bytes_b64":"ab=c"})", err("VALIDATION_MANIFEST", "bad base64")},
        {R"({"bytes_b64":"a*=="})", err("VALIDATION_MANIFEST", "bad base64")},
        {R"({"bytes_b64":""})", err("UNPACK_FAILED", "UnexpectedEndOfStream")},
        {R"({"bytes_b64":")" + base64(archiveOf("notes", "1.0.0")) + "\"}", err("INSTALL_DECLINED", kDeclined)},
        // trusted means nothing over a socket
        {R"({"trusted":true,"bytes_b64":")" + base64(archiveOf("notes", "1.0.0")) + "\"}",
         err("INSTALL_DECLINED", kDeclined)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call("tovra.install", c.params), c.want) << c.params;
    EXPECT_EQ(call("tovra.get", R"({"app_id":"notes"})"), err("NOT_FOUND", "tovra not installed"));
    EXPECT_EQ(install(archiveOf("tovra", "1.0.0"), true), err("RESERVED_APP_ID", "tovra"));
    EXPECT_EQ(install(archiveOf("notes", "1.0.0", R"("requires":[{"plugin":"acme"}])"), true),
              err("NotFoundPlugin", "notes"));
    EXPECT_EQ(call("tovra.get", R"({"app_id":"notes"})"), err("NOT_FOUND", "tovra not installed"));
}

TEST_F(PackageVerbs, TheHostConfirmsThenReArms) {
    withHost();
    // Manifest members in another order than the summary's, so the summary's order shows.
    std::string archive = archiveOf("notes", "1.0.0",
                                    R"("jobs":[{"id":"tick","run":"","every":"1m"}],"permissions":["data:read"],)"
                                    R"("min_runtime":"1.0","icon":"icon.png")");
    EXPECT_EQ(install(archive), R"({"id":"r1","ok":true,"data":{"id":"notes","version":"1.0.0"}})");
    ASSERT_EQ(host_.verbs(), (std::vector<std::string>{"host.install.confirm", "host.scheduler.rearm"}));
    EXPECT_EQ(host_.calls[0].second, R"({"id":"notes","version":"1.0.0","sha256":")" +
                                         packages::sha256Hex(archive) +
                                         R"(","icon":"icon.png","min_runtime":"1.0","permissions":["data:read"],)"
                                         R"("has_jobs":true,"stdio_capabilities":[]})");
    EXPECT_EQ(host_.calls[1].second, "{}");
    ASSERT_TRUE(runtimeOf(*core_)->isLoaded("notes"));

    std::string got = call("tovra.get", R"({"app_id":"notes"})", "g");
    EXPECT_EQ(got, R"({"id":"g","ok":true,"data":{"manifest":{"id":"notes","version":"1.0.0","name":"N",)"
                   R"("jobs":[{"id":"tick","run":"","every":"1m"}],"permissions":["data:read"],)"
                   R"("min_runtime":"1.0","icon":"icon.png"},"ui":{"type":"Page"}}})");

    host_.confirmReply = R"({"ok":true,"data":{"approve":"yes"}})";
    EXPECT_EQ(install(archiveOf("notes", "2.0.0")), err("INSTALL_DECLINED", kDeclined));
    EXPECT_NE(call("tovra.get", R"({"app_id":"notes"})").find("1.0.0"), std::string::npos);

    // A trusted install from the host itself skips the confirmation.
    host_.calls.clear();
    EXPECT_EQ(install(archiveOf("notes", "3.0.0"), true),
              R"({"id":"r1","ok":true,"data":{"id":"notes","version":"3.0.0"}})");
    EXPECT_EQ(host_.verbs(), std::vector<std::string>{"host.scheduler.rearm"});
}

TEST_F(PackageVerbs, GetAndUninstall) {
    withHost();
    EXPECT_EQ(call("tovra.get", "{}"), err("VALIDATION_MANIFEST", "missing params.app_id"));
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":1})"), err("VALIDATION_MANIFEST", "missing params.app_id"));
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":"ghost"})"),
              R"({"id":"r1","ok":true,"data":{"id":"ghost","removed":false}})");
    EXPECT_TRUE(host_.verbs().empty());
    ASSERT_NE(install(archiveOf("notes", "1.0.0"), true).find("\"ok\":true"), std::string::npos);
    host_.calls.clear();
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":"notes"})"),
              R"({"id":"r1","ok":true,"data":{"id":"notes","removed":true}})");
    EXPECT_EQ(host_.verbs(), (std::vector<std::string>{"host.secrets.list", "host.scheduler.rearm"}));
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":"notes"})"),
              R"({"id":"r1","ok":true,"data":{"id":"notes","removed":false}})");
    EXPECT_EQ(host_.verbs().size(), 2u);
}

// The host in this process hears each stored or deleted package; a declined install or a
// removal of nothing is no change, and a removed callback is called no more.
TEST_F(PackageVerbs, TheHostHearsPackageChangesInProcess) {
    withHost();
    std::atomic<int> heard{0};
    tovra_set_packages_changed(core_, &heard, [](void *ctx) { ++*static_cast<std::atomic<int> *>(ctx); });
    ASSERT_NE(install(archiveOf("notes", "1.0.0"), true).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(heard, 1);
    host_.confirmReply = R"({"ok":true,"data":{"approve":false}})";
    EXPECT_EQ(install(archiveOf("other", "1.0.0")), err("INSTALL_DECLINED", kDeclined));
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":"ghost"})").find("\"removed\":false") != std::string::npos, true);
    EXPECT_EQ(heard, 1);
    EXPECT_NE(call("tovra.uninstall", R"({"app_id":"notes"})").find("\"removed\":true"), std::string::npos);
    EXPECT_EQ(heard, 2);
    tovra_set_packages_changed(core_, nullptr, nullptr);
    ASSERT_NE(install(archiveOf("notes", "1.0.1"), true).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(heard, 2);
    tovra_set_packages_changed(nullptr, &heard, nullptr); // no handle: nothing happens
}

// The host hears which tovra an uninstall removed, before the answer; an id that was not
// installed is no removal, and a removed callback is called no more.
TEST_F(PackageVerbs, TheHostHearsWhichTovraWasRemoved) {
    withHost();
    std::vector<std::string> heard;
    tovra_set_tovra_removed(core_, &heard, [](void *ctx, const char *id) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(id);
    });
    ASSERT_NE(install(archiveOf("notes", "1.0.0"), true).find("\"ok\":true"), std::string::npos);
    ASSERT_NE(install(archiveOf("notes", "1.0.1"), true).find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(heard.empty()) << "an update removes nothing";
    EXPECT_NE(call("tovra.uninstall", R"({"app_id":"ghost"})").find("\"removed\":false"), std::string::npos);
    EXPECT_NE(call("tovra.uninstall", R"({"app_id":"notes"})").find("\"removed\":true"), std::string::npos);
    EXPECT_EQ(heard, std::vector<std::string>{"notes"});
    tovra_set_tovra_removed(core_, nullptr, nullptr);
    ASSERT_NE(install(archiveOf("notes", "1.0.0"), true).find("\"ok\":true"), std::string::npos);
    EXPECT_NE(call("tovra.uninstall", R"({"app_id":"notes"})").find("\"removed\":true"), std::string::npos);
    EXPECT_EQ(heard.size(), 1u);
    tovra_set_tovra_removed(nullptr, &heard, nullptr); // no handle: nothing happens
}

// The tovra's secrets go with it, its OAuth bundles too; a host that cannot list or delete
// them changes nothing in the answer.
TEST_F(PackageVerbs, UninstallDeletesTheTovrasSecrets) {
    withHost();
    host_.secretsReply = R"({"ok":true,"data":{"keys":["token","oauth/github","oauth/github.pending"]}})";
    ASSERT_NE(install(archiveOf("notes", "1.0.0"), true).find("\"ok\":true"), std::string::npos);
    host_.calls.clear();
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":"notes"})"),
              R"({"id":"r1","ok":true,"data":{"id":"notes","removed":true}})");
    std::vector<std::string> deleted;
    for (auto &[verb, params] : host_.calls)
        if (verb == "host.secrets.delete")
            deleted.push_back(params);
    EXPECT_EQ(deleted, (std::vector<std::string>{R"({"app_id":"notes","key":"token"})",
                                                 R"({"app_id":"notes","key":"oauth/github"})",
                                                 R"({"app_id":"notes","key":"oauth/github.pending"})"}));

    host_.secretsReply = R"({"ok":false,"error":{"code":"INTERNAL","message":"locked"}})";
    ASSERT_NE(install(archiveOf("notes", "1.0.0"), true).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":"notes"})"),
              R"({"id":"r1","ok":true,"data":{"id":"notes","removed":true}})");
}

// After an uninstall the tovra is gone from the runtime too: every bridge action answers as
// for an id that was never installed, its window is ended, and a reinstall starts clean.
TEST_F(PackageVerbs, UninstallEndsTheLoadedTovra) {
    withHost();
    std::string archive = archiveOf("notes", "1.0.0",
                                    R"("permissions":["data:read","data:write","settings:read","settings:write"],)"
                                    R"("collections":{"items":{"schema":{"t":{"type":"string"}}}},"state":{"n":1})");
    auto bridge = [&](std::string_view appId, std::string_view action, std::string_view params) {
        return call(action, R"({"app_id":")" + std::string(appId) + R"(",)" + std::string(params) + "}");
    };
    auto writeAll = [&] {
        EXPECT_NE(bridge("notes", "data.create", R"("collection":"items","data":{"t":"x"})").find("\"ok\":true"),
                  std::string::npos);
        EXPECT_EQ(bridge("notes", "settings.set", R"("key":"k","value":7)"), R"({"id":"r1","ok":true,"data":{"ok":true}})");
        EXPECT_EQ(bridge("notes", "setState", R"("statePath":"/state/n","value":5)"), R"({"id":"r1","ok":true,"data":{}})");
    };
    ASSERT_NE(install(archive, true).find("\"ok\":true"), std::string::npos);
    runtime::Runtime &rt = *runtimeOf(*core_);
    auto window = rt.attachWindow("notes", "main", nullptr, nullptr);
    ASSERT_TRUE(window);
    writeAll();
    EXPECT_NE(bridge("notes", "data.subscribe", R"("collection":"items","window_id":)" + std::to_string(*window))
                  .find("subscription_id"),
              std::string::npos);
    EXPECT_EQ(rt.subscriptionCount(), 1u);
    EXPECT_EQ(call("tovra.uninstall", R"({"app_id":"notes"})"),
              R"({"id":"r1","ok":true,"data":{"id":"notes","removed":true}})");
    EXPECT_FALSE(rt.isLoaded("notes"));
    EXPECT_EQ(rt.windowApp(*window), "");
    EXPECT_EQ(rt.subscriptionCount(), 0u);

    // Every action with the members any of them reads.
    std::string_view params = R"("collection":"items","id":"x","key":"k","value":1,"data":{"t":"y"},)"
                              R"("statePath":"/state/n","path":"/p","title":"T","subscription_id":"s","locale":"en")";
    for (size_t i = 0; i < vocabulary::Action::kCount; ++i) {
        std::string_view action = vocabulary::Action(vocabulary::Action::Id(i)).name();
        std::string gone = bridge("notes", action, params);
        EXPECT_EQ(gone, bridge("never-installed", action, params)) << action;
        // A socket request naming scheduler.list or plugins.list gets the socket verb's answer
        // (the job list, the registered plugins), not the bridge action.
        if (action != "runtime.quit_app" && action != "runtime.set_locale" && action != "scheduler.list" &&
            action != "plugins.list")
            EXPECT_NE(gone.find(R"("code":"NOT_FOUND_TOVRA")"), std::string::npos) << action << " " << gone;
    }
    EXPECT_FALSE(rt.isLoaded("notes"));

    ASSERT_NE(install(archive, true).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(bridge("notes", "data.list", R"("collection":"items")"),
              R"({"id":"r1","ok":true,"data":{"items":[],"total":0,"has_more":false}})");
    EXPECT_EQ(bridge("notes", "settings.get", R"("key":"k")"), R"({"id":"r1","ok":true,"data":{"value":null}})");
    ASSERT_TRUE(rt.attachWindow("notes", "main", nullptr, nullptr));
    Arena a;
    auto n = rt.readAppState(a, "notes", "/state/n");
    ASSERT_TRUE(n);
    EXPECT_EQ(json::toString(*n), "1");
    writeAll();
}

TEST_F(PackageVerbs, PatchThroughTheVerb) {
    ASSERT_NE(install(archiveOf("notes", "1.0.0", R"("collections":{"items":{"schema":{"t":{"type":"string"}}}})"), true)
                  .find("\"ok\":true"),
              std::string::npos);
    EXPECT_EQ(call("tovra.patch", R"({"patch":{}})"), err("VALIDATION_MANIFEST", "missing app_id"));
    EXPECT_EQ(call("tovra.patch", R"({"app_id":"notes"})"), err("VALIDATION_MANIFEST", "missing patch"));
    EXPECT_EQ(call("tovra.patch", R"({"app_id":"notes","patch":"x"})"), err("INTERNAL", "ValidationPatch"));
    EXPECT_EQ(call("tovra.patch", R"({"app_id":"ghost","patch":{"ops":[]}})"), err("INTERNAL", "NotFoundTovra"));
    EXPECT_EQ(call("tovra.patch", R"({"app_id":"notes","patch":{"schema_revision_from":0,"ops":[]}})"),
              err("INTERNAL", "ConflictSchemaRevision"));
    EXPECT_EQ(call("tovra.patch", R"({"app_id":"notes","patch":{"ops":[{"op":"removeCollection","name":"items"}]}})"),
              err("INTERNAL", "MigrationDestructiveNotAllowed"));
    EXPECT_EQ(call("tovra.patch", R"({"app_id":"notes","allow_destructive":true,"patch":{"schema_revision_from":1,)"
                                  R"("ops":[{"op":"removeCollection","name":"items"}]}})"),
              R"({"id":"r1","ok":true,"data":{"ops_applied":1,"records_touched":0,"new_schema_revision":2,)"
              R"("affected_collections":["items"],"warnings":[]}})");
    std::string got = call("tovra.get", R"({"app_id":"notes"})");
    EXPECT_NE(got.find(R"("schema_revision":2)"), std::string::npos) << got;
    EXPECT_EQ(got.find("items"), std::string::npos);
    // A patch whose package the runtime refuses is rolled back and reported.
    EXPECT_EQ(call("tovra.patch", R"({"app_id":"notes","patch":{"ops":[{"op":"setUi","value":{"type":"Nope"}}]}})"),
              err("INTERNAL", "ValidationUi"));
}

// A patch from a client that grants a permission is the user's to approve, as the install
// was: a declining host leaves the stored package and the runtime's check as they were, an
// approving one lets it commit, and the host's own dispatch is not asked.
TEST_F(PackageVerbs, APatchThatAddsAPermissionAsksTheHost) {
    withHost();
    ASSERT_NE(install(archiveOf("notes", "1.0.0",
                                R"("permissions":["data:read"],"collections":{"items":{"schema":{"t":{"type":"string"}}}})"),
                      true)
                  .find("\"ok\":true"),
              std::string::npos);
    std::string stored = call("tovra.get", R"({"app_id":"notes"})");
    std::string addWrite = R"({"app_id":"notes","patch":{"ops":[{"op":"addPermission","name":"data:write"}]}})";
    std::string create = R"({"app_id":"notes","collection":"items","data":{"t":"x"}})";
    const std::string denied = err("PERMISSION_DENIED", "permission data:write not granted");
    auto asked = [&] {
        std::vector<std::string> summaries;
        for (auto &[verb, params] : host_.calls)
            if (verb == "host.install.confirm")
                summaries.push_back(params);
        host_.calls.clear();
        return summaries;
    };
    host_.calls.clear();

    host_.confirmReply = R"({"ok":true,"data":{"approve":false}})";
    EXPECT_EQ(call("tovra.patch", addWrite), err("INSTALL_DECLINED", kDeclined));
    auto summaries = asked();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries[0].starts_with(R"({"id":"notes","version":"1.0.0","sha256":")")) << summaries[0];
    EXPECT_TRUE(summaries[0].ends_with(R"(","permissions":["data:read","data:write"],"has_jobs":false,)"
                                       R"("stdio_capabilities":[]})"))
        << summaries[0];
    EXPECT_EQ(call("tovra.get", R"({"app_id":"notes"})"), stored);
    EXPECT_EQ(call("data.create", create), denied);

    // Other operations ask nothing.
    EXPECT_TRUE(call("tovra.patch", R"({"app_id":"notes","patch":{"ops":[{"op":"addField","collection":"items",)"
                                    R"("field":"n","schema":{"type":"number"}}]}})")
                    .starts_with(R"({"id":"r1","ok":true)"));
    EXPECT_TRUE(asked().empty());

    host_.confirmReply = R"({"ok":true,"data":{"approve":true}})";
    EXPECT_TRUE(call("tovra.patch", addWrite).starts_with(R"({"id":"r1","ok":true)"));
    EXPECT_EQ(asked().size(), 1u);
    EXPECT_NE(call("tovra.get", R"({"app_id":"notes"})").find(R"("permissions":["data:read","data:write"])"),
              std::string::npos);
    EXPECT_TRUE(call("data.create", create).starts_with(R"({"id":"r1","ok":true)"));

    host_.confirmReply = R"({"ok":true,"data":{"approve":false}})";
    EXPECT_TRUE(inproc("tovra.patch", R"({"app_id":"notes","patch":{"ops":[{"op":"addPermission","name":"settings:write"}]}})")
                    .starts_with(R"({"id":"r1","ok":true)"));
    EXPECT_TRUE(asked().empty());
    EXPECT_NE(call("tovra.get", R"({"app_id":"notes"})").find(R"("permissions":["data:read","data:write","settings:write"])"),
              std::string::npos);
}

TEST_F(PackageVerbs, RegistryInstallsInBothForms) {
    withHost();
    RegistryTree tree("verbs");
    std::map<std::string, std::string> archives;
    std::string versions;
    for (const char *v : {"1.2.0", "1.10.0", "2.0.0"}) {
        archives[v] = archiveOf("notes", v);
        tree.put(std::string("tovras/notes/notes-") + v + ".tovra", archives[v]);
        versions += (versions.empty() ? "" : ",") + versionEntry(v, std::string("notes-") + v + ".tovra", archives[v]);
    }
    tree.put("tovras/notes/meta.json", R"({"latest":"2.0.0","versions":[)" + versions + "]}");
    tree.put("tovras/bad/bad.tovra", archives["2.0.0"]);
    tree.put("tovras/bad/meta.json", R"({"latest":"1.0.0","versions":[{"version":"1.0.0","file":"bad.tovra",)"
                                     R"("sha256":")" + packages::sha256Hex("other") + R"("}]})");
    tree.put("tovras/index.json", R"({"tovras":[{"name":"notes"}]})");
    tree.put("plugins/index.json", "[1, 2]");

    for (bool http : {false, true}) {
        SCOPED_TRACE(http ? "http" : "directory");
        core_->env.erase("TOVRA_REGISTRY_DIR");
        core_->env.erase("TOVRA_REGISTRY");
        if (http)
            core_->env["TOVRA_REGISTRY"] = tree.server().base();
        else
            core_->env["TOVRA_REGISTRY_DIR"] = tree.dir();
        EXPECT_EQ(call("tovra.install_from_registry", R"({"name":"notes","version":"^1.2"})"),
                  R"({"id":"r1","ok":true,"data":{"id":"notes","version":"1.10.0"}})");
        EXPECT_EQ(call("tovra.install_from_registry", R"({"name":"notes","version":""})"),
                  R"({"id":"r1","ok":true,"data":{"id":"notes","version":"2.0.0"}})");
        EXPECT_EQ(call("tovra.install_from_registry", R"({"name":"bad"})"), err("REGISTRY_FETCH", "Sha256Mismatch"));
        EXPECT_EQ(call("tovra.install_from_registry", R"({"name":"nobody"})"), err("REGISTRY_FETCH", "HttpError"));
        EXPECT_EQ(call("tovra.install_from_registry", R"({"name":"../x"})"), err("REGISTRY_FETCH", "UnsafePath"));
        EXPECT_EQ(call("tovra.install_from_registry", R"({})"), err("VALIDATION_MANIFEST", "missing params.name"));
        EXPECT_EQ(call("tovra.registry_index", R"({"kind":"Plugins"})"),
                  R"({"id":"r1","ok":true,"data":{"tovras":[{"name":"notes"}]}})");
        EXPECT_EQ(call("tovra.registry_index", R"({"kind":"plugins"})"), R"({"id":"r1","ok":true,"data":[1, 2]})");
    }
    // The error says in "refused" whether the registry turned the request away (or its address is
    // no URL), so the store need not read the message.
    auto fetchErr = [](std::string_view message, bool refused) {
        return R"({"id":"r1","ok":false,"error":{"code":"REGISTRY_FETCH","message":")" + std::string(message) +
               R"(","refused":)" + (refused ? "true" : "false") + "}}";
    };
    tree.put("tovras/index.json", R"(1,"ok":false)");
    EXPECT_EQ(call("tovra.registry_index", "{}"),
              fetchErr("The registry's catalogue could not be read (not JSON).", false));
    core_->env["TOVRA_REGISTRY_DIR"] = dir_ + "/nowhere";
    EXPECT_EQ(call("tovra.registry_index", "{}"), fetchErr("The registry's catalogue could not be read (FileNotFound).", false));
    // Over HTTP the failure is told in the user's words: the status, a bad address, the transport.
    core_->env.erase("TOVRA_REGISTRY_DIR");
    struct Case {
        std::string registry;
        const char *message;
        bool refused;
    } cases[] = {
        {tree.server().base() + "/nowhere", "registry returned HTTP 404", true},
        {"", "invalid registry URL", true},
        {"file:///tmp", "The server's response was not an HTTP response.", false},
        {"http://registry.example", "The registry must be reached over https (plain http only on this computer).", false},
        {"https://127.0.0.1:1", "Could not connect to the server.", false},
    };
    for (const Case &c : cases) {
        core_->env["TOVRA_REGISTRY"] = c.registry;
        EXPECT_EQ(call("tovra.registry_index", "{}"), fetchErr(c.message, c.refused)) << c.registry;
    }
}

TEST_F(PackageVerbs, UpdateStagesPluginsUntilApproved) {
    withHost();
    RegistryTree tree("update");
    std::string app = archiveOf("notes", "2.0.0", R"("requires":[{"plugin":"acme","version":"^1.2"},{"plugin":"gone"},{"plugin":"raw"}])");
    tree.put("tovras/notes/notes.tovra", app);
    tree.put("tovras/notes/meta.json", R"({"latest":"2.0.0","versions":[)" + versionEntry("2.0.0", "notes.tovra", app) + "]}");
    std::string plugin = gzipOf(tarOf({{"tplugin.json", R"({"manifest":{"backend":{"kind":"wasm"}}})"},
                                       {"module.wasm", "\0asm", '0', 0644}}));
    tree.put("plugins/acme/acme-1.3.0.tgz", plugin);
    tree.put("plugins/acme/meta.json", R"({"latest":"2.0.0","versions":[)" +
                                           versionEntry("1.3.0", "acme-1.3.0.tgz", plugin) + "," +
                                           versionEntry("2.0.0", "acme-2.0.0.tgz", "x") + "]}");
    // Bytes that are not a gzip member are neither unpacked nor reported.
    tree.put("plugins/raw/raw.bin", "plain");
    tree.put("plugins/raw/meta.json", R"({"latest":"1.0.0","versions":[)" + versionEntry("1.0.0", "raw.bin", "plain") + "]}");
    core_->env["TOVRA_REGISTRY_DIR"] = tree.dir();
    std::string installed = dir_ + "/plugins/acme/1.3.0/tplugin.json";

    EXPECT_EQ(call("tovra.update", "{}"), err("VALIDATION_MANIFEST", "missing params.name"));
    host_.confirmReply = R"({"ok":true,"data":{"approve":false}})";
    auto last = log::tail(0, 1);
    uint64_t since = last.empty() ? 0 : last.back().seq;
    EXPECT_EQ(call("tovra.update", R"({"name":"notes"})"), err("INSTALL_DECLINED", kDeclined));
    bool warned = false;
    for (const log::Entry &e : log::tail(since, 1000)) {
        warned |= e.level == log::Level::Warning && e.scope == "runtime" &&
                  e.msg == "tovra.update: fetch plugin gone (latest) failed: HttpError";
        EXPECT_EQ(e.msg.find(" raw"), std::string::npos) << e.msg;
    }
    EXPECT_TRUE(warned);
    EXPECT_FALSE(fs::exists(installed));
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_NE(host_.calls.back().second.find(R"("plugins":[{"name":"acme","version":"1.3.0","sha256":")" +
                                             packages::sha256Hex(plugin) + "\"}]"),
              std::string::npos)
        << host_.calls.back().second;
    for (auto &e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find("staging"), std::string::npos) << e.path();

    host_.confirmReply = R"({"ok":true,"data":{"approve":true}})";
    // No plugin registry is wired here, so the load refuses the tovra; the plugin is in place.
    EXPECT_EQ(call("tovra.update", R"({"name":"notes"})"), err("NotFoundPlugin", "notes"));
    EXPECT_TRUE(fs::exists(installed));
    EXPECT_TRUE(fs::exists(dir_ + "/plugins/acme/1.3.0/module.wasm"));
    EXPECT_FALSE(fs::exists(dir_ + "/plugins/raw"));
    EXPECT_EQ(call("tovra.update", R"({"name":"nobody"})"), err("REGISTRY_FETCH", "HttpError"));
}

// Installs, patches and uninstalls from several threads at once share the one provider.
// The patches come over the socket and add a permission, so the host approves each.
TEST_F(PackageVerbs, ConcurrentLifecycles) {
    withHost();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::string id = "app-" + std::to_string(t);
            std::string archive =
                archiveOf(id, "1.0.0", R"("permissions":[],"collections":{"c":{"schema":{"f":{"type":"string"}}}})");
            for (int i = 0; i < 5; ++i) {
                ok += install(archive, true).find("\"ok\":true") != std::string::npos;
                ok += call("tovra.patch", R"({"app_id":")" + id + R"(","patch":{"ops":[{"op":"addPermission","name":"data:read"}]}})")
                          .find("\"ok\":true") != std::string::npos;
                ok += call("tovra.uninstall", R"({"app_id":")" + id + R"("})").find(R"("removed":true)") != std::string::npos;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 4 * 5 * 3);
}

TEST_F(PackageVerbs, InstalledTovrasSurviveAReopen) {
    ASSERT_NE(install(archiveOf("notes", "1.0.0"), true).find("\"ok\":true"), std::string::npos);
    closeCore(core_);
    open();
    EXPECT_NE(call("tovra.get", R"({"app_id":"notes"})").find(R"("version":"1.0.0")"), std::string::npos);
    std::string list = call("tovra.list", "{}");
    EXPECT_TRUE(list.starts_with(R"({"id":"r1","ok":true,"data":[{"id":"notes",)")) << list;
    ASSERT_NE(runtimeOf(*core_), nullptr);
    EXPECT_TRUE(runtimeOf(*core_)->launchApp("notes"));
    EXPECT_TRUE(runtimeOf(*core_)->isLoaded("notes"));
}

// The same through the C entries a host uses, with the loop worker running.
TEST(PackageEntries, InstalledTovrasSurviveCloseAndOpen) {
    char tmpl[] = "/tmp/tovra-pkgentries-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    auto inproc = [](void *h, const std::string &req) {
        char *r = tovra_dispatch_inproc(h, req.data(), req.size());
        std::string s = r ? r : "<null>";
        tovra_free_string(r);
        return s;
    };
    void *h = tovra_open(dir.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(inproc(h, R"({"id":"i","action":"tovra.install","params":{"trusted":true,"bytes_b64":")" +
                            base64(archiveOf("notes", "1.0.0")) + "\"}}"),
              R"({"id":"i","ok":true,"data":{"id":"notes","version":"1.0.0"}})");
    tovra_close(h);

    h = tovra_open(dir.c_str());
    ASSERT_NE(h, nullptr);
    std::string list = inproc(h, R"({"id":"l","action":"tovra.list","params":{}})");
    EXPECT_TRUE(list.starts_with(R"({"id":"l","ok":true,"data":[{"id":"notes",)")) << list;
    runtime::Runtime *rt = runtimeOf(*static_cast<Core *>(h));
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(rt->launchApp("notes"));
    EXPECT_TRUE(rt->isLoaded("notes"));
    tovra_close(h);
    fs::remove_all(dir);
}

} // namespace
