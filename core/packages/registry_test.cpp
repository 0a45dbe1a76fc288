#include "core/packages/registry.h"
#include "core/packages/test_archive_util.h"
#include "core/packages/test_registry_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace tovra;
using namespace tovra::packages;
using namespace tovra::packages::registry;
using namespace tovra::packages::testing;

namespace {

std::string pickOf(std::string_view meta, std::optional<std::string_view> range) {
    Arena a;
    auto v = json::parse(a, meta);
    EXPECT_TRUE(v) << meta;
    auto p = pickVersion(*v, range);
    return p ? p->version + "@" + p->file : "none";
}

template <class T> std::string nameOf(const Result<T> &r) { return r ? "ok" : std::string(errorName(r.error())); }

} // namespace

TEST(RegistrySource, DirectoryWinsOverUrl) {
    EXPECT_EQ(Source::pick({{"TOVRA_REGISTRY_DIR", "/r"}, {"TOVRA_REGISTRY", "https://x"}}).kind,
              Source::Kind::Directory);
    Source url = Source::pick({{"TOVRA_REGISTRY", "https://x"}});
    EXPECT_EQ(url.kind, Source::Kind::Url);
    EXPECT_EQ(url.text, "https://x");
    Source builtIn = Source::pick({});
    EXPECT_EQ(builtIn.kind, Source::Kind::Url);
    EXPECT_TRUE(builtIn.text.starts_with("https://"));
}

TEST(RegistryPick, ChoosesByRangeOrLatest) {
    const char *three = R"({"latest":"2.0.0","versions":[
        {"version":"1.2.0","file":"a-1.2.0.tovra"},{"version":"1.10.0","file":"a-1.10.0.tovra"},
        {"version":"2.0.0","file":"a-2.0.0.tovra"}]})";
    struct Case {
        const char *meta;
        std::optional<std::string_view> range;
        const char *want;
    } cases[] = {
        {three, "^1.2", "1.10.0@a-1.10.0.tovra"},
        {three, "1.2.0", "1.2.0@a-1.2.0.tovra"},
        {three, std::nullopt, "2.0.0@a-2.0.0.tovra"},
        {three, "^3", "none"},
        {three, "", "2.0.0@a-2.0.0.tovra"},
        {R"({"versions":[{"version":"1.0.0","file":"first"},{"version":"1.0.0","file":"second"}]})", "^1",
         "1.0.0@first"},
        {R"({"versions":[{"version":"1.5.0"},{"version":"1.4.0","file":"f"}]})", "^1", "1.4.0@f"},
        {R"({"latest":"9.9.9","versions":[{"version":"1.0.0","file":"f"}]})", std::nullopt, "none"},
        {R"({"latest":"1.0.0","versions":[{"version":"1.0.0"},{"version":"1.0.0","file":"f"}]})", std::nullopt,
         "none"},
        {R"({"latest":"1.0.0","versions":[]})", std::nullopt, "none"},
        {R"({"versions":{}})", "^1", "none"},
        {R"([1])", "^1", "none"},
        {R"({"versions":[5,{"version":2,"file":"x"},{"version":"0.1.0","file":"y"}]})", ">=0.0.0", "0.1.0@y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pickOf(c.meta, c.range), c.want) << c.meta << " " << c.range.value_or("<none>");
}

class RegistryFetch : public ::testing::TestWithParam<bool> {
protected:
    RegistryFetch() : tree_(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        for (const char *v : {"1.2.0", "1.10.0", "2.0.0"})
            archives_[v] = packageArchive(std::string(R"({"id":"notes","version":")") + v + "\"}", "{}");
        tree_.put("tovras/notes/meta.json", R"({"latest":"2.0.0","versions":[)" +
                                                versionEntry("1.2.0", "notes-1.2.0.tovra", archives_["1.2.0"]) + "," +
                                                versionEntry("1.10.0", "notes-1.10.0.tovra", archives_["1.10.0"]) +
                                                "," + versionEntry("2.0.0", "notes-2.0.0.tovra", archives_["2.0.0"]) +
                                                "]}");
        for (auto &[v, bytes] : archives_)
            tree_.put("tovras/notes/notes-" + v + ".tovra", bytes);
        tree_.put("tovras/index.json", R"({"tovras":["notes"]})");
    }

    EnvMap env() {
        if (GetParam())
            return {{"TOVRA_REGISTRY", tree_.server().base()}};
        return {{"TOVRA_REGISTRY_DIR", tree_.dir()}};
    }

    RegistryTree tree_;
    std::map<std::string, std::string> archives_;
};

TEST_P(RegistryFetch, PicksTheHighestSatisfyingVersionAndChecksIt) {
    auto r = fetchPackageKind(env(), "notes", "^1.2", false);
    ASSERT_TRUE(r) << errorName(r.error());
    EXPECT_EQ(r->version, "1.10.0");
    EXPECT_EQ(r->bytes, archives_["1.10.0"]);
    EXPECT_EQ(r->sha256, sha256Hex(archives_["1.10.0"]));

    auto latest = fetchPackageKind(env(), "notes", std::nullopt, false);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->version, "2.0.0");

    auto index = read(Source::pick(env()), "tovras", "index.json");
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, R"({"tovras":["notes"]})");
}

TEST_P(RegistryFetch, RefusesWhatMetaJsonDoesNotVouchFor) {
    std::string bytes = archives_["1.2.0"];
    std::string upper = sha256Hex(bytes);
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    auto meta = [&](const std::string &entry) { return R"({"latest":"1.0.0","versions":[)" + entry + "]}"; };
    tree_.put("tovras/bad/bad.tovra", bytes);
    struct Case {
        const char *what;
        std::string metaJson;
        const char *want;
    } cases[] = {
        {"digest of other bytes", meta(R"({"version":"1.0.0","file":"bad.tovra","sha256":")" + sha256Hex("x") + "\"}"),
         "Sha256Mismatch"},
        {"upper-case digest", meta(R"({"version":"1.0.0","file":"bad.tovra","sha256":")" + upper + "\"}"),
         "Sha256Mismatch"},
        {"empty digest", meta(R"({"version":"1.0.0","file":"bad.tovra","sha256":""})"), "Sha256Mismatch"},
        {"no digest", meta(R"({"version":"1.0.0","file":"bad.tovra"})"), "Sha256Missing"},
        {"digest not a text", meta(R"({"version":"1.0.0","file":"bad.tovra","sha256":5})"), "Sha256Missing"},
        {"file outside the tree",
         meta(R"({"version":"1.0.0","file":"../notes/notes-1.2.0.tovra","sha256":")" + sha256Hex(bytes) + "\"}"),
         "UnsafePath"},
        {"absolute file", meta(R"({"version":"1.0.0","file":"/etc/passwd","sha256":"00"})"), "UnsafePath"},
        {"archive missing", meta(R"({"version":"1.0.0","file":"gone.tovra","sha256":"00"})"), "HttpError"},
        {"latest names no entry", R"({"latest":"3.0.0","versions":[{"version":"1.0.0","file":"bad.tovra"}]})",
         "VersionNotFound"},
        {"meta not JSON", "{", "BadMeta"},
        {"meta not an object", "[]", "BadMeta"},
    };
    for (const Case &c : cases) {
        tree_.put("tovras/bad/meta.json", c.metaJson);
        EXPECT_EQ(nameOf(fetchPackageKind(env(), "bad", std::nullopt, false)), c.want) << c.what;
    }
    EXPECT_EQ(nameOf(fetchPackageKind(env(), "unknown", std::nullopt, false)), "HttpError");
    for (const char *name : {"", "..", "../tovras/notes", "a/b", "/abs"})
        EXPECT_EQ(nameOf(fetchPackageKind(env(), name, std::nullopt, false)), "UnsafePath") << name;
}

TEST_P(RegistryFetch, FetchesTheHostExecutableOfAStdioPlugin) {
    std::string exe = "#!/bin/sh\necho hi\n";
    std::string host(hostTarget());
    tree_.put("plugins/tool/meta.json", R"({"latest":"1.0.0","versions":[{"version":"1.0.0","file":"t.tgz",)"
                                        R"("binaries":[{"target":"darwin-arm64","file":"mac","sha256":"00"},)"
                                        R"({"target":")" + host + R"(","file":"bin/tool","sha256":")" +
                                            sha256Hex(exe) + R"("}]},)"
                                            R"({"version":"2.0.0","file":"t2.tgz","binaries":[{"target":"darwin-arm64","file":"mac"}]},)"
                                            R"({"version":"1.1.0","file":"t3.tgz","binaries":[{"target":")" + host +
                                            R"(","file":"bin/tool"}]},)"
                                            R"({"version":"1.2.0","file":"t4.tgz","binaries":[{"target":")" + host +
                                            R"(","file":"bin/tool","sha256":")" + sha256Hex("other") + R"("}]}]})");
    for (const char *v : {"1.0.0", "1.1.0", "1.2.0"})
        tree_.put(std::string("plugins/tool/") + v + "/bin/tool", exe);
    std::string versionDir = tree_.dir() + "/installed/tool/1.0.0";
    ASSERT_TRUE(makeDirs(versionDir));
    auto manifest = [&](const char *kind) {
        ASSERT_TRUE(writeWholeFile(versionDir + "/tplugin.json",
                                   std::string(R"({"manifest":{"backend":{"kind":")") + kind + "\"}}}"));
    };

    manifest("wasm");
    EXPECT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "1.0.0", versionDir)), "ok");
    EXPECT_FALSE(std::filesystem::exists(versionDir + "/bin/tool"));

    manifest("stdio");
    ASSERT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "1.0.0", versionDir)), "ok");
    struct stat st;
    ASSERT_EQ(::stat((versionDir + "/bin/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "2.0.0", versionDir)), "UnsupportedPlatform");
    EXPECT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "3.0.0", versionDir)), "UnsupportedPlatform");
    EXPECT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "../1.0.0", versionDir)), "UnsafePath");

    // An executable is written only when meta.json vouches for it.
    std::string other = tree_.dir() + "/installed/tool/1.1.0";
    ASSERT_TRUE(makeDirs(other));
    ASSERT_TRUE(writeWholeFile(other + "/tplugin.json", R"({"manifest":{"backend":{"kind":"stdio"}}})"));
    EXPECT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "1.1.0", other)), "Sha256Missing");
    EXPECT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "1.2.0", other)), "Sha256Mismatch");
    EXPECT_FALSE(std::filesystem::exists(other + "/bin/tool"));

    // No tplugin.json: nothing to do.
    EXPECT_EQ(nameOf(fetchStdioBinaryForHost(env(), "tool", "1.0.0", tree_.dir() + "/nowhere")), "ok");
}

INSTANTIATE_TEST_SUITE_P(DirectoryAndHttp, RegistryFetch, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Http" : "Directory"; });

TEST(HttpClient, AnswersStatusesAndFollowsSafeRedirects) {
    TestHttpServer server;
    server.set("/ok", {200, "body", "", false});
    server.set("/gz", {200, gzipOf("decoded"), "Content-Encoding: gzip\r\n", false});
    server.set("/forbidden", {403, "no", "", false});
    server.set("/broken", {503, "down", "", false});
    server.set("/hop", {302, "", "Location: /ok\r\n", false});
    server.set("/away", {302, "", "Location: http://example.com/x\r\n", false});
    server.set("/loop", {302, "", "Location: /loop\r\n", false});
    server.set("/big", {200, std::string(5000, 'b'), "", false});
    std::string b = server.base();
    struct Case {
        std::string url;
        const char *want;
    } cases[] = {
        {b + "/ok", "body"},
        {b + "/gz", "decoded"},
        {b + "/hop", "body"},
        {b + "/missing", "error:HttpNotFound"},
        {b + "/forbidden", "error:HttpStatus"},
        {b + "/broken", "error:HttpServerError"},
        {b + "/away", "error:InsecureUrl"},
        {b + "/loop", "error:HttpStatus"},
        {"http://example.com/x", "error:InsecureUrl"},
        {"http://[::1]:1/x", "error:ConnectionFailed"},
        {"ftp://127.0.0.1/x", "error:InvalidUrl"},
        {"no scheme here", "error:InvalidUrl"},
        {"1http://x", "error:InvalidUrl"},
        {"https://", "error:InvalidUrl"},
    };
    for (const Case &c : cases) {
        auto r = httpGet(c.url);
        EXPECT_EQ(r ? *r : "error:" + std::string(errorName(r.error())), c.want) << c.url;
    }
    EXPECT_EQ(server.hits("/loop"), 4); // the first request and three redirects

    HttpLimits small;
    small.maxBodyBytes = 4096;
    EXPECT_EQ(nameOf(httpGet(b + "/big", small)), "ResourceTooLarge");

    // A 403 registry fails the fetch with HttpError, while the read itself says HttpStatus.
    server.set("/tovras/x/meta.json", {403, "", "", false});
    EXPECT_EQ(nameOf(fetchPackageKind({{"TOVRA_REGISTRY", b}}, "x", std::nullopt, false)), "HttpError");
    EXPECT_EQ(nameOf(read(Source{Source::Kind::Url, b}, "tovras/x", "meta.json")), "HttpStatus");
}

TEST(HttpClient, GivesUpOnAStalledServer) {
    TestHttpServer server;
    server.set("/slow", {200, "", "", true});
    HttpLimits quick;
    quick.lowSpeedSeconds = 1;
    quick.totalTimeoutMs = 5000;
    EXPECT_EQ(nameOf(httpGet(server.base() + "/slow", quick)), "HttpTimeout");
}
