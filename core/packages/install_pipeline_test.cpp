#include "core/packages/install_pipeline.h"
#include "core/packages/digest.h"
#include "core/packages/test_archive_util.h"
#include "core/storage/sqlite_stmt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace tovra;
using namespace tovra::packages;
using namespace tovra::packages::testing;

namespace {

tovra::packages::InstallOptions trustedInstall() {
    tovra::packages::InstallOptions o;
    o.trusted = true;
    return o;
}

std::string manifestOf(std::string_view id, std::string_view version, std::string_view extra = "") {
    std::string m = R"({"id":")" + std::string(id) + R"(","version":")" + std::string(version) + R"(","name":"N")";
    if (!extra.empty())
        m += "," + std::string(extra);
    return m + "}";
}

std::string archiveOf(std::string_view id, std::string_view version, std::string_view extra = "") {
    return packageArchive(manifestOf(id, version, extra), R"({"type":"Page"})");
}

class InstallPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tovra-install-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        auto p = storage::Provider::open(dir_ + "/tovra.sqlite3");
        ASSERT_TRUE(p);
        provider_ = std::move(*p);
        ctx_.provider = provider_.get();
        ctx_.load = [this](std::string_view text) -> Status {
            loads_.emplace_back(text);
            if (loadError_)
                return fail(*loadError_);
            return {};
        };
        ctx_.rearm = [this] { ++rearms_; };
    }
    void TearDown() override {
        provider_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The host approves with the given reply and remembers the summary it saw.
    void hostReplies(std::string reply) {
        ctx_.confirm = [this, reply](const json::Value &summary) -> Result<std::string> {
            summaries_.push_back(json::toString(summary));
            return reply;
        };
    }

    std::string outcome(std::string_view archive, InstallOptions options = {}) {
        auto r = installBytes(ctx_, archive, options);
        return r ? "ok " + installedJson(*r) : r.error().code + " " + r.error().message;
    }

    std::optional<std::string> stored(std::string_view id) { return provider_->getTovraPackage(id).value(); }

    int64_t scalar(const std::string &sql) {
        auto s = storage::Stmt::prepare(provider_->db(), sql);
        EXPECT_TRUE(s && s->step().value_or(false)) << sql;
        return s->integer(0);
    }

    std::string dir_;
    std::unique_ptr<storage::Provider> provider_;
    InstallContext ctx_;
    std::vector<std::string> loads_, summaries_;
    std::optional<Error> loadError_;
    int rearms_ = 0;
};

constexpr const char *kApprove = R"({"ok":true,"data":{"approve":true}})";

TEST_F(InstallPipeline, TrustedInstallNeedsNoHost) {
    EXPECT_EQ(outcome(archiveOf("notes", "1.0.0"), trustedInstall()), R"(ok {"id":"notes","version":"1.0.0"})");
    ASSERT_TRUE(stored("notes"));
    EXPECT_EQ(*stored("notes"), R"({"manifest":{"id":"notes","version":"1.0.0","name":"N"},"ui":{"type":"Page"}})");
    EXPECT_EQ(loads_.size(), 1u);
    EXPECT_EQ(rearms_, 1);

    // The store derives the job rows from the unpacked tree.
    EXPECT_EQ(outcome(archiveOf("jobs", "1.0.0", R"("jobs":[{"id":"tick","run":"","every":"1m"},{"id":"boot","run":"","once":true}])"),
                      trustedInstall()),
              R"(ok {"id":"jobs","version":"1.0.0"})");
    EXPECT_EQ(scalar("SELECT count(*) FROM scheduler_jobs WHERE app_id = 'jobs'"), 2);
    EXPECT_EQ(scalar("SELECT next_fire_at_ms FROM scheduler_jobs WHERE job_id = 'tick'"), 60000);
}

TEST_F(InstallPipeline, UntrustedInstallAsksTheHost) {
    EXPECT_EQ(outcome(archiveOf("notes", "1.0.0")), "INSTALL_DECLINED user declined or no confirm channel");
    EXPECT_FALSE(stored("notes"));

    struct Case {
        const char *reply;
        bool approves;
    } cases[] = {
        {R"({"id":"x","ok":true,"data":{"approve":true}})", true},
        {R"({"id":"x","ok":true,"data":{"approve":"yes"}})", false},
        {R"({"ok":true,"data":{}})", false},
        {R"({"ok":true,"data":{"approve":1}})", false},
        {R"({ "ok" : true, "data" : { "approve" : true } })", true},
        {R"({"ok":false,"data":{"approve":true},"x":{"ok":true}})", false},
        {R"({"data":{"approve":true,"ok":true}})", false},
        {R"({"ok":"true","data":{"approve":true}})", false},
        {R"({"ok":true,"data":{"approve":true}} trailing)", false},
        {R"([{"ok":true,"data":{"approve":true}}])", false},
        {"not json \"ok\":true", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replyApproves(c.reply), c.approves) << c.reply;

    hostReplies(R"({"ok":true,"data":{"approve":"yes"}})");
    EXPECT_EQ(outcome(archiveOf("notes", "1.0.0")), "INSTALL_DECLINED user declined or no confirm channel");
    EXPECT_FALSE(stored("notes"));
    EXPECT_EQ(rearms_, 0);

    hostReplies(kApprove);
    std::string archive =
        archiveOf("notes", "2.0.0", R"("icon":"icon.png","min_runtime":"1.0","permissions":["data:read","data:write"],)"
                                    R"("jobs":[{"id":"tick","run":"","every":"1m"}])");
    EXPECT_EQ(outcome(archive), R"(ok {"id":"notes","version":"2.0.0"})");
    ASSERT_EQ(summaries_.size(), 2u);
    EXPECT_EQ(summaries_[1], R"({"id":"notes","version":"2.0.0","sha256":")" + sha256Hex(archive) +
                                 R"(","icon":"icon.png","min_runtime":"1.0","permissions":["data:read","data:write"],"has_jobs":true,)"
                                 R"("stdio_capabilities":[]})");
    EXPECT_EQ(rearms_, 1);
}

TEST_F(InstallPipeline, CollectsStdioCapabilitiesOnceInOrder) {
    ctx_.pluginManifest = [](std::string_view ns) -> std::optional<std::string> {
        if (ns == "fsx")
            return R"({"manifest":{"backend":{"kind":"stdio","capabilities":["fs:read:any","net:tcp:out"]}}})";
        if (ns == "netx")
            return R"({"manifest":{"backend":{"kind":"stdio","capabilities":["net:tcp:out","exec:fork",3]}}})";
        if (ns == "wasmy")
            return R"({"manifest":{"backend":{"kind":"wasm","capabilities":["device:camera"]}}})";
        return std::nullopt;
    };
    Arena arena;
    auto manifest = json::parse(arena, R"({"icon":"","min_runtime":5,"permissions":["a",7,"b"],"jobs":[],"requires":[{"plugin":"fsx"},{"plugin":"missing"},{"plugin":"wasmy"},)"
                                       R"("x",{"plugin":"netx","version":"^1"},{"plugin":"staged"}]})");
    ASSERT_TRUE(manifest);
    std::vector<StagedPlugin> staged{
        {"staged", "1.0.0", "ab", R"({"backend":{"kind":"stdio","capabilities":["net:udp","fs:read:any"]}})"}};
    json::Value s = confirmationSummary(arena, ctx_, *manifest, "a", "1", "00", staged);
    EXPECT_EQ(json::toString(s), R"({"id":"a","version":"1","sha256":"00","permissions":["a","b"],"has_jobs":false,)"
                                 R"("stdio_capabilities":["fs:read:any","net:tcp:out","exec:fork","net:udp"],)"
                                 R"("required_plugins":["fsx","missing","wasmy","netx","staged"],)"
                                 R"("plugins":[{"name":"staged","version":"1.0.0","sha256":"ab"}]})");
}

// The record of a refused package: the UI tree's with its position and any suggestion, else
// the manifest rule's, texts escaped; nothing when the validator filled none.
TEST(ValidationFailureJson, SaysWhereAndWhy) {
    ui::validator::FailureRecord ui{"ui.children[0]", "color=x \"q\"", "enum_value", 7, 3, "primary"};
    validator::Diagnostic manifest{"manifest.id", "length must be 2..50"};
    EXPECT_EQ(validationFailureJson(Error::ValidationUi, ui, {}),
              R"({"path":"ui.children[0]","line":7,"column":3,"kind":"enum_value","message":"color=x \"q\"",)"
              R"("suggestion":"primary"})");
    ui.suggestion = {};
    EXPECT_EQ(validationFailureJson(Error::ValidationUi, ui, manifest),
              R"({"path":"ui.children[0]","line":7,"column":3,"kind":"enum_value","message":"color=x \"q\""})");
    EXPECT_EQ(validationFailureJson(Error::NotFoundField, {}, manifest),
              R"({"path":"manifest.id","kind":"NotFoundField","message":"length must be 2..50"})");
    EXPECT_EQ(validationFailureJson(Error::ResourceTooDeep, {}, {}), "");
}

TEST_F(InstallPipeline, RefusesBeforeStoring) {
    struct Case {
        const char *what;
        std::string archive;
        const char *want;
    } cases[] = {
        {"reserved id", archiveOf("tovra", "1.0.0"), "RESERVED_APP_ID tovra"},
        {"invalid package with the reserved id", archiveOf("tovra", "1.0.0", R"("jobs":{})"),
         "VALIDATION_MANIFEST ValidationManifest"},
        {"no bytes", "", "UNPACK_FAILED UnexpectedEndOfStream"},
        {"no manifest", gzipOf(tarOf({{"./app.json", "{}"}, {"ui.json", "{}"}})), "UNPACK_FAILED MissingManifest"},
        {"bad UI", packageArchive(manifestOf("notes", "1.0.0"), R"({"type":"NoSuchNode"})"),
         "VALIDATION_MANIFEST ValidationUi"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome(c.archive, trustedInstall()), c.want) << c.what;
    EXPECT_EQ(scalar("SELECT count(*) FROM tovras"), 0);
    EXPECT_TRUE(loads_.empty());
}

TEST_F(InstallPipeline, AFailedFirstLoadRemovesTheRow) {
    loadError_ = Error::NotFoundPlugin;
    EXPECT_EQ(outcome(archiveOf("notes", "1.0.0", R"("requires":[{"plugin":"acme"}])"), trustedInstall()),
              "NotFoundPlugin notes");
    EXPECT_FALSE(stored("notes"));
    EXPECT_EQ(rearms_, 0);
}

TEST_F(InstallPipeline, AFailedReloadPutsTheEarlierInstallationBack) {
    std::string v1 = archiveOf("notes", "1.0.0", R"("schema_revision":4,"jobs":[{"id":"tick","run":"","every":"1m"}])");
    ASSERT_EQ(outcome(v1, trustedInstall()), R"(ok {"id":"notes","version":"1.0.0"})");
    std::string before = *stored("notes");
    // Job rows carry run state of their own that a reinstall from the package would reset.
    ASSERT_TRUE(storage::exec(provider_->db(), "UPDATE scheduler_jobs SET paused = 1, last_status = 'ok', "
                                               "last_fire_at_ms = 77 WHERE app_id = 'notes'"));
    ASSERT_TRUE(storage::exec(provider_->db(), "INSERT INTO tovra_settings VALUES('notes','k','1',0)"));

    loadError_ = Error::PluginVersionUnsatisfied;
    EXPECT_EQ(outcome(archiveOf("notes", "2.0.0", R"("jobs":[{"id":"other","run":"","once":true}])"),
                      trustedInstall()),
              "PluginVersionUnsatisfied notes");
    EXPECT_EQ(*stored("notes"), before);
    EXPECT_EQ(scalar("SELECT schema_revision FROM tovras WHERE id = 'notes'"), 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM scheduler_jobs WHERE app_id = 'notes'"), 1);
    EXPECT_EQ(scalar("SELECT paused + last_fire_at_ms FROM scheduler_jobs WHERE job_id = 'tick' AND "
                     "last_status = 'ok'"),
              78);
    EXPECT_EQ(scalar("SELECT count(*) FROM tovra_settings WHERE app_id = 'notes'"), 1);
}

// Installs of one id from several threads, some refused by the runtime: the stored row ends
// as the package the runtime last accepted.
TEST_F(InstallPipeline, ConcurrentReinstallsKeepTheRowWithTheRuntime) {
    std::mutex mu;
    std::string running;
    std::atomic<int> rearms{0};
    ctx_.rearm = [&] { ++rearms; };
    ctx_.load = [&](std::string_view text) -> Status {
        if (text.find("\"version\":\"9.") != std::string_view::npos)
            return fail(Error::NotFoundPlugin);
        std::lock_guard g(mu);
        running = std::string(text);
        return {};
    };
    ASSERT_EQ(outcome(archiveOf("notes", "1.0.0"), trustedInstall()), R"(ok {"id":"notes","version":"1.0.0"})");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                std::string v = ((i + t) % 2 ? "9." : "1.") + std::to_string(t) + "." + std::to_string(i);
                (void)installBytes(ctx_, archiveOf("notes", v), trustedInstall());
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(*stored("notes"), running);
    EXPECT_EQ(rearms.load(), 1 + 16);
}

TEST_F(InstallPipeline, ReinstallReplacesAndRunsHooksAfterApproval) {
    ASSERT_EQ(outcome(archiveOf("notes", "1.0.0"), trustedInstall()), R"(ok {"id":"notes","version":"1.0.0"})");
    hostReplies(kApprove);
    int after = 0;
    InstallOptions o;
    o.afterApproval = [&]() -> Status {
        ++after;
        EXPECT_EQ(summaries_.size(), 1u); // asked first
        return {};
    };
    EXPECT_EQ(outcome(archiveOf("notes", "1.1.0"), o), R"(ok {"id":"notes","version":"1.1.0"})");
    EXPECT_EQ(after, 1);
    EXPECT_NE(stored("notes")->find("1.1.0"), std::string::npos);

    o.afterApproval = []() -> Status { return fail(Error::IoError); };
    EXPECT_EQ(outcome(archiveOf("notes", "1.2.0"), o), "INTERNAL IoError");
    EXPECT_NE(stored("notes")->find("1.1.0"), std::string::npos);
}

} // namespace
