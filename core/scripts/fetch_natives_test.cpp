#include "core/scripts/fetch_natives.h"

#include "core/net/test_http_server.h"
#include "core/scripts/test_package.h"

#include <gtest/gtest.h>

#include <chrono>
#include <zlib.h>

namespace tovra::scripts {
namespace {

using net::testing::TestHttpServer;

std::string gzip(std::string_view text) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(text.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Served {
    TestHttpServer server;
    testing::ScriptRun run;
    std::string base = server.base();
    Served() {
        server.set("/missing", {404, "nope", "X-A: 1\r\n"});
        server.set("/empty", {204, "", ""});
        server.set("/dup", {200, "d", "X-Dup: a\r\nX-Dup: b\r\n"});
        server.set("/echo", {200, "echoed", ""});
        server.set("/gz", {200, gzip("hello, decoded"), "Content-Encoding: gzip\r\n"});
        for (int i = 0; i < 4; ++i)
            server.set("/r" + std::to_string(i), {302, "hop", "Location: /r" + std::to_string(i + 1) + "\r\n"});
        server.set("/r4", {200, "landed", ""});
        server.set("/to-file", {302, "", "Location: file:///etc/hostname\r\n"});
        server.set("/json", {200, R"({"k":[1,2]})", ""});
    }
    std::string eval(const std::string &code) { return run.eval(code); }
};

TEST(FetchTest, ResponsesAndRequests) {
    Served s;
    const std::string b = "'" + s.base;
    struct Row {
        std::string code;
        std::string want;
    } rows[] = {
        {"const r = fetch(" + b + "/missing'); output = [r.status, r.ok, r.body, r.headers['X-A']];",
         R"([404,false,"nope","1"])"},
        {"const r = fetch(" + b + "/empty'); output = [r.status, r.ok, r.body];", R"([204,true,""])"},
        {"output = fetch(" + b + "/dup').headers['X-Dup'];", R"("b")"},
        {"output = fetch(" + b + "/gz').text();", R"("hello, decoded")"},
        {"output = (await fetch(" + b + "/json')).json();", R"({"k":[1,2]})"},
        {"output = fetch(" + b + "/r1').body;", R"("landed")"},  // three redirects
        {"output = fetch(" + b + "/r0');", R"("threw TypeError: receive head failed")"}, // four
        {"const r = fetch(" + b + "/r3', { method: 'POST', body: 'x' }); output = [r.status, r.body];",
         R"([302,"hop"])"},
        {"output = fetch(" + b + "/to-file');", R"("threw TypeError: receive head failed")"},
        {"output = fetch('example.com/x');", R"("threw TypeError: invalid URL")"},
        {"output = fetch('ftp://127.0.0.1/');", R"("threw TypeError: fetch failed")"},
        {"output = fetch('file:///etc/hostname');", R"("threw TypeError: fetch failed")"},
        // The prelude's wrapper always passes both arguments: no URL is the text undefined.
        {"output = fetch();", R"("threw TypeError: invalid URL")"},
        {"output = fetch(" + b + "/echo', { headers: function () {} });",
         R"("threw TypeError: headers must be object of strings")"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(s.eval(r.code), r.want) << r.code;
}

TEST(FetchTest, WhatGoesOnTheWire) {
    Served s;
    const std::string echo = "'" + s.base + "/echo'";
    struct Row {
        std::string options;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } rows[] = {
        {"{ method: 'get', body: 'abc' }", {"GET /echo HTTP/1.1\r\n", "Content-Length: 3\r\n", "\r\n\r\nabc"}, {}},
        {"{ method: 'POST', body: { a: 1 } }", {"POST /echo HTTP/1.1\r\n"}, {"Content-Length"}},
        {"{ method: 'PATCH', body: 'é' }", {"PATCH /echo HTTP/1.1\r\n", "Content-Length: 2\r\n"}, {}},
        {"{ headers: { a: '1', b: 2 } }", {"\r\na: 1\r\n"}, {"\r\nb:"}},
        {"{ headers: ['x'] }", {"GET /echo"}, {"\r\n0:"}},
        // Nothing that could break the head reaches the wire.
        {"{ headers: { 'x:y': '1', '': '2', 'ok': 'a\\r\\nInjected: 1', 'sp ace': '3', fine: '' } }",
         {"\r\nfine:"},
         {"Injected", "x:y", "sp ace", "\r\nok:", "\r\n: 2"}},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(s.eval("output = fetch(" + echo + ", " + r.options + ").body;"), R"("echoed")") << r.options;
        std::string req = s.server.lastRequest("/echo");
        for (const std::string &p : r.present)
            EXPECT_NE(req.find(p), std::string::npos) << r.options << " lacks " << p << " in " << req;
        for (const std::string &a : r.absent)
            EXPECT_EQ(req.find(a), std::string::npos) << r.options << " has " << a << " in " << req;
    }
}

TEST(FetchTest, Batches) {
    TestHttpServer server(true);
    server.set("/slow", {200, "s", "", false, 50});
    server.set("/a", {200, "A\"\n", ""});
    testing::ScriptRun run;
    const std::string a = server.base() + "/a";
    struct Row {
        std::string code;
        std::string want;
    } rows[] = {
        {"output = __fetch_all();", R"("[]")"},
        {"output = __fetch_all('{\"a\":1}');", R"("[]")"},
        {"output = __fetch_all('[]');", R"("[]")"},
        {"output = __fetch_all('not json');", R"("[]")"},
        {"output = JSON.parse(__fetch_all(JSON.stringify(['" + a + "', 5, ''])));",
         R"([{"status":200,"ok":true,"body":"A\"\n"},{"status":0,"ok":false,"body":""},{"status":0,"ok":false,"body":""}])"},
        {"output = fetchAll(['" + a + "']).map((r) => [r.status, r.ok, r.text()]);", R"([[200,true,"A\"\n"]])"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(run.eval(r.code), r.want) << r.code;

    std::vector<std::string> urls;
    for (int i = 0; i < 40; ++i)
        urls.push_back(i % 5 == 0 ? a : server.base() + "/slow");
    std::string out = fetchAllJson(urls);
    Arena arena;
    auto v = json::parse(arena, out);
    ASSERT_TRUE(v && v->isArray());
    ASSERT_EQ(v->size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ((*v)[i].find("body")->asString(), i % 5 == 0 ? "A\"\n" : "s") << i;
    EXPECT_LE(server.maxInFlight(), int(kFetchAllWorkers));
    EXPECT_GT(server.maxInFlight(), 1);
}

// At the script's deadline a fetch that still waits is abandoned and the evaluation ends with
// ScriptTimeout, whatever the script caught; a single one and a batch alike.
TEST(FetchTest, TheDeadlineAbandonsAFetchThatStillWaits) {
    TestHttpServer server(true);
    server.set("/stall", {200, "never", "", true});
    std::string stall = server.url("/stall");
    for (std::string code : {"try { fetch('" + stall + "'); } catch (e) { output = String(e); }",
                             "try { __fetch_all(JSON.stringify(['" + stall + "', '" + stall +
                                 "'])); } catch (e) { output = String(e); }"}) {
        setEvaluationTimeLimit(0.5);
        testing::ScriptRun run;
        auto started = std::chrono::steady_clock::now();
        std::string message;
        auto r = run.rt->evalToJson(code, std::nullopt, "script.js", message);
        auto took = std::chrono::steady_clock::now() - started;
        setEvaluationTimeLimit(kDefaultTimeLimitSeconds);
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error(), Error::ScriptTimeout) << code;
        EXPECT_LT(took, std::chrono::seconds(15)) << code;
    }
}

// A body is read up to the cap and no further: the fetch fails with ResourceTooLarge; the
// bodies of a batch share the cap.
TEST(FetchTest, ABodyPastTheCapIsRefused) {
    TestHttpServer server(true);
    constexpr size_t kCap = size_t(64) << 20;
    server.set("/big", {200, std::string(kCap + 1, 'x'), ""});
    server.set("/half", {200, std::string(kCap / 2 + 1, 'y'), ""});
    testing::ScriptRun run;
    EXPECT_EQ(run.eval("output = fetch('" + server.url("/big") + "').body.length;"),
              R"("threw TypeError: ResourceTooLarge")");
    EXPECT_EQ(run.eval("output = fetch('" + server.url("/half") + "').body.length;"), std::to_string(kCap / 2 + 1));
    // Two halves together pass it: one of them is left out.
    EXPECT_EQ(run.eval("output = JSON.parse(__fetch_all(JSON.stringify(['" + server.url("/half") + "', '" +
                       server.url("/half") + "']))).filter((r) => r.ok).length;"),
              "1");
}

} // namespace
} // namespace tovra::scripts
