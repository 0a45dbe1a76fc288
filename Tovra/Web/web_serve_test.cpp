#include "Tovra/Web/web_serve.h"
#include "Tovra/Web/web_content_policy.h"
#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovra::host::web {
namespace {

using testing::LogCapture;
using testing::FakeClient;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr const char *kPage = "<html><head><title>t</title></head><body></body></html>";

struct WebRoot {
    TempDir dir;
    WebRoot() {
        fs::create_directories(dir.path + "/sub");
        write("/index.html", kPage);
        write("/sub/index.html", kPage);
        write("/b.js", "b();");
        write("/app.JS", "x");
        write("/a..b.js", "x");
        write("/font.woff2", "w");
    }
    void write(const std::string &name, const std::string &text) const {
        std::ofstream(dir.path + name, std::ios::binary) << text;
    }
};

void answerWith(FakeClient &c, std::string reply) {
    c.onDispatch = [reply](const std::string &, const std::string &) { return std::optional<std::string>(reply); };
}

TEST(WebServe, AnswersEachPathWithItsOutcomeTypeAndBootData) {
    WebRoot root;
    FakeClient client;
    answerWith(client, R"({"ok":true,"data":{"id":"x","css":".a{}"}})");
    ServeContext ctx{root.dir.path, &client, "x", std::nullopt, "en", "N"};
    const std::string boot = contentPolicyElement("N") +
                             R"(<style id="tovra-css">.a{}</style><script nonce="N">window.__TOVRA_NATIVE=true;)"
                             R"(window.__TOVRA_APP_ID="x";window.__TOVRA_LOCALE="en";)"
                             R"(window.__TOVRA_DATA={"id":"x","css":".a{}"};</script>)";
    const std::string page = std::string("<html><head><title>t</title>") + boot + "</head><body></body></html>";
    struct Case {
        std::optional<std::string_view> path;
        ServeOutcome outcome;
        std::string_view type;
        std::string body;
    } cases[] = {
        {"/", ServeOutcome::ok, "text/html; charset=utf-8", page},
        {"", ServeOutcome::ok, "text/html; charset=utf-8", page},
        {"/index.html", ServeOutcome::ok, "text/html; charset=utf-8", page},
        {"/sub/index.html", ServeOutcome::ok, "text/html; charset=utf-8", kPage},
        {"/b.js", ServeOutcome::ok, "application/javascript", "b();"},
        {"/app.JS", ServeOutcome::ok, "application/octet-stream", "x"},
        {"/font.woff2", ServeOutcome::ok, "font/woff2", "w"},
        {"/a/../b.js", ServeOutcome::denied, "", ""},
        {"/a..b.js", ServeOutcome::denied, "", ""},
        {"/..", ServeOutcome::denied, "", ""},
        {"/missing.js", ServeOutcome::notFound, "", ""},
        {"/sub", ServeOutcome::notFound, "", ""},
        {"b.js", ServeOutcome::notFound, "", ""},
        {std::string_view("/b.js\0x", 7), ServeOutcome::notFound, "", ""},
        {std::nullopt, ServeOutcome::urlInvalid, "", ""},
    };
    for (const Case &c : cases) {
        std::string label(c.path.value_or("<no url>"));
        ServeResult r = serve(c.path, ctx);
        EXPECT_EQ(r.outcome, c.outcome) << label;
        EXPECT_EQ(r.contentType, c.type) << label;
        EXPECT_EQ(r.body, c.body) << label;
    }
    // The package is fetched afresh for every page, and only for the page.
    std::vector<std::string> sent = client.dispatchedRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], R"({"id":"__boot__","action":"tovra.getManifest","params":{}})");
}

TEST(WebServe, BootDataCannotEndItsElementsOrTheScript) {
    struct Case {
        const char *label;
        std::optional<std::string> reply;
        std::string appId;
        std::optional<std::string> locale;
        std::string expected;
    } cases[] = {
        {"a closing tag in the style sheet", R"({"ok":true,"data":{"css":"a{}</style><script>x()</script>"}})", "x",
         std::nullopt,
         R"(<style id="tovra-css">a{}<\/style><script>x()<\/script></style><script nonce="N">window.__TOVRA_NATIVE=true;)"
         R"(window.__TOVRA_APP_ID="x";window.__TOVRA_LOCALE="de-AT";)"
         R"(window.__TOVRA_DATA={"css":"a{}<\/style><script>x()<\/script>"};</script>)"},
        {"an empty style sheet, a comment opener in the data", R"({"ok":true,"data":{"css":"","t":"<!--<script>"}})",
         "x", "zh_Hans",
         R"(<script nonce="N">window.__TOVRA_NATIVE=true;window.__TOVRA_APP_ID="x";window.__TOVRA_LOCALE="zh-Hans";)"
         R"(window.__TOVRA_DATA={"css":"","t":"\u003c!--<script>"};</script>)"},
        {"an app id with a quote, a backslash and a closing tag", std::nullopt, "a\"b\\c</script>", "ja",
         R"(<script nonce="N">window.__TOVRA_NATIVE=true;window.__TOVRA_APP_ID="a\"b\\c<\/script>";)"
         R"(window.__TOVRA_LOCALE="ja";window.__TOVRA_DATA=null;</script>)"},
        {"a locale that is no plain tag", R"({"ok":false,"error":{"code":"NOT_FOUND","message":"m"}})", "x",
         "en\";alert(1)//",
         R"(<script nonce="N">window.__TOVRA_NATIVE=true;window.__TOVRA_APP_ID="x";window.__TOVRA_LOCALE="de-AT";)"
         R"(window.__TOVRA_DATA=null;</script>)"},
        {"a reply that is not JSON", "not json", "x", std::string(36, 'a'),
         R"(<script nonce="N">window.__TOVRA_NATIVE=true;window.__TOVRA_APP_ID="x";window.__TOVRA_LOCALE="de-AT";)"
         R"(window.__TOVRA_DATA=null;</script>)"},
        {"data that is no object", R"({"ok":true,"data":[1]})", "x", "",
         R"(<script nonce="N">window.__TOVRA_NATIVE=true;window.__TOVRA_APP_ID="x";window.__TOVRA_LOCALE="de-AT";)"
         R"(window.__TOVRA_DATA=null;</script>)"},
    };
    for (const Case &c : cases) {
        FakeClient client;
        client.onDispatch = [&](const std::string &, const std::string &) { return c.reply; };
        // The host's language stands in for a window locale that is no plain tag.
        ServeContext ctx{"/nonexistent", &client, c.appId, c.locale, "de_AT", "N"};
        EXPECT_EQ(injectBootData("<p>", ctx), contentPolicyElement("N") + c.expected + "<p>") << c.label;
    }
}

TEST(WebServe, PageWithoutHeadGetsBootDataFirstAndInvalidUtf8IsServedAsItIs) {
    LogCapture log;
    FakeClient client;
    answerWith(client, R"({"ok":true,"data":{}})");
    ServeContext ctx{"/nonexistent", &client, "demo", std::nullopt, "fr", "N"};
    std::string page = injectBootData("<body></HEAD></body>", ctx);
    EXPECT_TRUE(page.starts_with(contentPolicyElement("N") + R"(<script nonce="N">window.__TOVRA_NATIVE=true;)")) << page;
    EXPECT_TRUE(page.ends_with(";window.__TOVRA_DATA={};</script><body></HEAD></body>")) << page;
    EXPECT_TRUE(log.has("web inject app=demo locale=fr per-window=nil"));
    std::string bad = "<head>\xff</head>";
    EXPECT_EQ(injectBootData(bad, ctx), bad);
    EXPECT_EQ(client.dispatchedRequests().size(), 1u);
}

TEST(WebServe, JsStringIsOneLiteralForEveryText) {
    EXPECT_EQ(jsString("a\"b\\c\nd"), R"("a\"b\\c\nd")");
    EXPECT_EQ(jsString(""), R"("")");
    EXPECT_EQ(jsString(std::string("\x01\t", 2)), R"("\u0001\t")");
}

TEST(WebServe, ScriptActionsOfThePageBecomeHandlersAndNothingElseDoes) {
    struct Case {
        const char *request;
        std::optional<std::string> handler;
    } cases[] = {
        {R"({"id":"web-1","action":"scripts.bump","params":{"by":2}})", R"({"action":"scripts.bump","params":{"by":2}})"},
        {R"({"id":"web-2","action":"scripts.","params":{}})", R"({"action":"scripts.","params":{}})"},
        {R"({"id":"web-3","action":"scripts.go"})", R"({"action":"scripts.go"})"},
        {R"({"id":"web-4","action":"data.list","params":{"q":"scripts.x"}})", std::nullopt},
        {R"({"id":"web-5","action":"Scripts.x"})", std::nullopt},
        {R"({"id":"web-6","action":7,"params":"scripts.x"})", std::nullopt},
        {R"(["scripts.x"])", std::nullopt},
        {"scripts.x not json", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scriptHandlerOf(c.request), c.handler) << c.request;
}

TEST(WebServe, ASnapshotBecomesOneEventPerNamespaceItHolds) {
    EXPECT_EQ(snapshotEvents(R"({"manifest":{"id":"a"},"state":{"n":1},"t":{"hi":"Hi"},"form":[],"settings":{}})"),
              (std::vector<std::string>{
                  R"({"type":"event","kind":"state.changed","path":"/settings","value":{}})",
                  R"({"type":"event","kind":"state.changed","path":"/state","value":{"n":1}})",
                  R"({"type":"event","kind":"state.changed","path":"/t","value":{"hi":"Hi"}})"}));
    for (const char *bad : {"", "null", "[]", "{\"state\":5}", "{not json"})
        EXPECT_TRUE(snapshotEvents(bad).empty()) << bad;
}

} // namespace
} // namespace tovra::host::web
