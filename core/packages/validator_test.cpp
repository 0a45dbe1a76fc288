#include "core/packages/validator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovra::validator {
namespace {

constexpr std::string_view kBase = R"("id":"notes","version":"1.0.0","name":"Notes")";

// A package around manifest members (the base members first unless told otherwise).
std::string pkg(std::string_view extra, std::string_view ui = R"({"type":"Page"})", bool base = true) {
    std::string m = "{";
    if (base) {
        m += kBase;
        if (!extra.empty())
            m += ',';
    }
    m += extra;
    m += '}';
    std::string p = R"({"manifest":)" + m;
    if (!ui.empty())
        p += R"(,"ui":)" + std::string(ui);
    return p + "}";
}

struct Outcome {
    Result<ValidatedPackage> result = fail(Error::Internal);
    std::string path, message;
    ui::validator::FailureRecord ui;
};

Outcome run(Arena &arena, std::string_view text, const vocabulary::Limits &limits = vocabulary::kDefaultLimits) {
    Outcome r;
    Diagnostic d;
    r.result = validatePackageJsonFull(arena, text, limits, &r.ui, &d);
    r.path = d.path;
    r.message = d.message;
    return r;
}

struct Case {
    const char *name;
    std::string text;
    std::optional<Error> error; // none: valid
    const char *path = "";
    const char *message = "";
};

void runCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        Arena arena;
        Outcome r = run(arena, c.text);
        if (!c.error) {
            EXPECT_TRUE(r.result.has_value()) << c.name << ": " << r.path << " " << r.message << " " << r.ui.kind
                                              << " " << r.ui.message;
            continue;
        }
        ASSERT_FALSE(r.result.has_value()) << c.name;
        EXPECT_EQ(r.result.error(), *c.error) << c.name << " " << errorName(r.result.error());
        EXPECT_EQ(r.path, c.path) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
}

constexpr auto VM = Error::ValidationManifest;

TEST(PackageValidatorTest, FrameAndIdentity) {
    runCases({
        {"minimal", pkg(""), std::nullopt},
        {"not json", "{\"manifest\":", VM, "", "invalid JSON"},
        {"trailing text", pkg("") + "x", VM, "", "invalid JSON"},
        {"duplicate member", R"({"manifest":{"id":"ab","id":"cd","version":"1","name":"n"},"ui":{"type":"Page"}})", VM,
         "", "invalid JSON"},
        {"duplicate member deep in ui", pkg("", R"({"type":"Page","props":{"title":"a","title":"b"}})"), VM, "",
         "invalid JSON"},
        {"root array", "[]", VM, "", "root is not an object"},
        {"no manifest", R"({"ui":{}})", VM, "manifest", "missing required field"},
        {"manifest array", R"({"manifest":[]})", VM, "manifest", "not an object"},
        {"id missing", pkg(R"("version":"1","name":"n")", "", false), VM, "manifest.id", "missing or not a string"},
        {"id one byte", pkg(R"("id":"a","version":"1","name":"n")", "", false), VM, "manifest.id",
         "length must be 2..50"},
        {"id 51 bytes", pkg(R"("id":")" + std::string(51, 'a') + R"(","version":"1","name":"n")", "", false), VM,
         "manifest.id", "length must be 2..50"},
        {"id 50 bytes", pkg(R"("id":")" + std::string(50, 'a') + R"(","version":"1","name":"n")", R"({"type":"Page"})",
                            false),
         std::nullopt},
        {"id leading dash", pkg(R"("id":"-ab","version":"1","name":"n")", "", false), VM, "manifest.id",
         "must not start with '-'"},
        {"id trailing dash", pkg(R"("id":"ab-","version":"1","name":"n")", "", false), VM, "manifest.id",
         "must not end with '-'"},
        {"id upper case", pkg(R"("id":"aBc","version":"1","name":"n")", "", false), VM, "manifest.id",
         "only [a-z0-9-] allowed (no uppercase / underscore / dot / slash)"},
        {"id double dash", pkg(R"("id":"a--b","version":"1","name":"n")", "", false), VM, "manifest.id",
         "no consecutive dashes '--'"},
        {"id letter before dashes", pkg(R"("id":"aB--c","version":"1","name":"n")", "", false), VM, "manifest.id",
         "only [a-z0-9-] allowed (no uppercase / underscore / dot / slash)"},
        {"id dashes before letter", pkg(R"("id":"a--Bc","version":"1","name":"n")", "", false), VM, "manifest.id",
         "no consecutive dashes '--'"},
        {"id slash", pkg(R"("id":"a/b","version":"1","name":"n")", "", false), VM, "manifest.id",
         "only [a-z0-9-] allowed (no uppercase / underscore / dot / slash)"},
        {"empty version", pkg(R"("id":"ab","version":"","name":"n")", "", false), VM, "manifest.version",
         "empty string"},
        {"numeric version", pkg(R"("id":"ab","version":1,"name":"n")", "", false), VM, "manifest.version",
         "missing or not a string"},
        {"renderer capital", pkg(R"("renderer":"Web")"), VM, "manifest.renderer",
         "invalid renderer: \"Web\" (expected auto, web, or native)"},
        {"renderer number", pkg(R"("renderer":1)"), VM, "manifest.renderer", "not a string"},
        {"name missing", pkg(R"("id":"ab","version":"1")", "", false), VM, "manifest.name", "missing required field"},
        {"name object without default", pkg(R"("id":"ab","version":"1","name":{"ja":"x"})", "", false), VM,
         "manifest.name", "i18n object missing \"default\" key"},
        {"name default number", pkg(R"("id":"ab","version":"1","name":{"default":1})", "", false), VM,
         "manifest.name", "i18n .default is not a string"},
        {"description null", pkg(R"("description":null)"), VM, "manifest.description",
         "must be a string or i18n object { default, ja, zh, ... }"},
        {"docs number", pkg(R"("docs":1)"), VM, "manifest.docs", "not a string"},
        {"revision -1", pkg(R"("schema_revision":-1)"), VM, "manifest.schema_revision", "not a non-negative integer"},
        {"revision 2^32", pkg(R"("schema_revision":4294967296)"), VM, "manifest.schema_revision",
         "not a non-negative integer"},
        {"revision float", pkg(R"("schema_revision":1.0)"), VM, "manifest.schema_revision",
         "not a non-negative integer"},
        {"min_runtime bare number", pkg(R"("min_runtime":"3")"), VM, "manifest.min_runtime", "not a semver \"x.y.z\""},
        {"min_runtime two parts", pkg(R"("min_runtime":"0.4")"), std::nullopt},
        {"min_runtime too long", pkg(R"("min_runtime":")" + std::string(31, '1') + R"(.1")"), VM,
         "manifest.min_runtime", "not a semver \"x.y.z\""},
        {"min_runtime number", pkg(R"("min_runtime":1.2)"), VM, "manifest.min_runtime", "not a string"},
        {"permissions object", pkg(R"("permissions":{})"), VM, "manifest.permissions", "not an array"},
        {"permission without colon", pkg(R"("permissions":["data:read","notify"])"), Error::PermissionUnknown,
         "manifest.permissions[1]", "permission must be \"namespace:action\" form, got \"notify\""},
        {"permission empty", pkg(R"("permissions":[""])"), VM, "manifest.permissions[0]", "empty permission string"},
        {"permission number", pkg(R"("permissions":[1])"), VM, "manifest.permissions[0]", "not a string"},
        {"plugin string after permissions", pkg(R"("plugin":"yes","permissions":["x"])"), Error::PermissionUnknown,
         "manifest.permissions[0]", "permission must be \"namespace:action\" form, got \"x\""},
        {"plugin string", pkg(R"("plugin":"yes")"), VM, "manifest.plugin", "not a boolean"},
        {"requires not array", pkg(R"("requires":{})"), VM, "manifest.requires", "not an array"},
        {"requires element", pkg(R"("requires":[1])"), VM, "manifest.requires[0]", "not an object"},
        {"requires plugin", pkg(R"("requires":[{"version":"1"}])"), VM, "manifest.requires[0].plugin",
         "missing or not a string"},
        {"requires version", pkg(R"("requires":[{"plugin":"fs","version":1}])"), VM, "manifest.requires[0].version",
         "not a string"},
        {"requires namespace climbing out", pkg(R"("requires":[{"plugin":"../fs"}])"), VM,
         "manifest.requires[0].plugin", "namespace must be lowercase alphanumeric + underscore"},
        {"requires empty namespace", pkg(R"("requires":[{"plugin":""}])"), VM, "manifest.requires[0].plugin",
         "namespace must be lowercase alphanumeric + underscore"},
        {"window not object", pkg(R"("window":[])"), VM, "manifest.window", "not an object"},
        {"window width 199", pkg(R"("window":{"width":199})"), VM, "manifest.window.width",
         "out of range 200..4000 (got 199)"},
        {"window height negative", pkg(R"("window":{"height":-5})"), VM, "manifest.window.height",
         "out of range 200..4000 (got -5)"},
        {"window width fraction", pkg(R"("window":{"width":300.5})"), VM, "manifest.window.width", "not an integer"},
        {"window menubar", pkg(R"("window":{"style":"menubar"})"), VM, "manifest.window.style",
         "value \"menubar\" removed; declare <Tray> as the manifest.ui root instead"},
        {"window style", pkg(R"("window":{"style":"tablet"})"), VM, "manifest.window.style",
         "must be \"phone\"|\"desktop\" (got \"tablet\")"},
        {"window style number", pkg(R"("window":{"style":1})"), VM, "manifest.window.style", "not a string"},
        {"window resizable", pkg(R"("window":{"resizable":"no"})"), VM, "manifest.window.resizable", "not a boolean"},
        {"background null", pkg(R"("background":null)"), VM, "manifest.background",
         "field removed; declare manifest.jobs[{id,run,every|cron|on|once,while?}] + export the fn from scripts.js"},
        {"timers", pkg(R"("timers":[])"), VM, "manifest.timers",
         "field removed (unified into jobs); use jobs[{id,run,every:\"1s\",while:\"window_open\"}] —— state-path "
         "while/stop_when 改 handler 首行 early-return 或用 $countdown rune"},
        {"earliest step wins", pkg(R"("icon":"/abs.png","jobs":[{"id":"a"}])"), VM, "manifest.jobs[0].run",
         "missing or not a string (scripts function name)"},
        {"ignored members", pkg(R"("scripts":{"js":"x"},"state":{},"whatever":[1])"), std::nullopt},
    });
}

TEST(PackageValidatorTest, Summary) {
    Arena arena;
    std::string text = pkg("");
    Outcome r = run(arena, text);
    ASSERT_TRUE(r.result.has_value());
    const ValidatedPackage &p = *r.result;
    EXPECT_EQ(p.text.data(), text.data());
    EXPECT_EQ(p.id, "notes");
    EXPECT_EQ(p.name, "Notes");
    EXPECT_EQ(p.version, "1.0.0");
    EXPECT_EQ(p.renderer, "auto");
    EXPECT_EQ(p.schema_revision, 1u);
    EXPECT_FALSE(p.description || p.docs || p.window_style || p.window_width || p.window_height ||
                 p.window_resizable);

    Outcome full = run(arena, pkg(R"("renderer":"native","description":{"default":"D","ja":1},"docs":"# d",)"
                              R"("schema_revision":0,"window":{"width":4000,"height":200,"style":"phone","resizable":false})"));
    ASSERT_TRUE(full.result.has_value());
    EXPECT_EQ(full.result->renderer, "native");
    EXPECT_EQ(full.result->description, "D");
    EXPECT_EQ(full.result->docs, "# d");
    EXPECT_EQ(full.result->schema_revision, 0u);
    EXPECT_EQ(full.result->window_width, 4000u);
    EXPECT_EQ(full.result->window_height, 200u);
    EXPECT_EQ(full.result->window_style, "phone");
    EXPECT_EQ(full.result->window_resizable, false);

    Outcome named = run(arena, pkg(R"("id":"ab","version":"2","name":{"default":"Hello","ja":3})", "{\"type\":\"Page\"}",
                               false));
    ASSERT_TRUE(named.result.has_value());
    EXPECT_EQ(named.result->name, "Hello");
    // Without out-records only the error comes back.
    EXPECT_EQ(validatePackageJsonFull(arena, "[]").error(), VM);
}

TEST(PackageValidatorTest, SizeLimitIsCheckedBeforeParsing) {
    Arena arena;
    std::string exact = pkg(R"("docs":")" + std::string(10, 'x') + "\"");
    exact.insert(exact.size() - 1, std::string(262144 - exact.size(), ' '));
    ASSERT_EQ(exact.size(), 262144u);
    EXPECT_TRUE(run(arena, exact).result.has_value());
    std::string over = exact + " ";
    Outcome r = run(arena, over);
    ASSERT_FALSE(r.result.has_value());
    EXPECT_EQ(r.result.error(), Error::ResourceTooLarge);
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(r.message, "");
    // Not even parsed: an over-size text of garbage gives the same.
    EXPECT_EQ(run(arena, std::string(262145, '{')).result.error(), Error::ResourceTooLarge);
    vocabulary::Limits small;
    small.maxPackageBytes = 10;
    EXPECT_EQ(run(arena, pkg(""), small).result.error(), Error::ResourceTooLarge);
}

TEST(PackageValidatorTest, UiTree) {
    Arena arena;
    Outcome missing = run(arena, pkg("", ""));
    ASSERT_FALSE(missing.result.has_value());
    EXPECT_EQ(missing.result.error(), Error::ValidationUi);
    EXPECT_EQ(missing.ui.path, "ui");
    EXPECT_EQ(missing.ui.kind, "ui_required");
    EXPECT_EQ(missing.ui.message, "缺少 ui：普通 tovra 必须有 UI。约定式目录应在 app 目录放 ui.tsx（自动发现合并）。常见原因："
                                  "app 目录缺 ui.tsx，或没用约定式结构（<dir>/tovra.json + <dir>/ui.tsx）。");
    EXPECT_EQ(missing.ui.line, 0);
    EXPECT_EQ(missing.path, "");

    EXPECT_TRUE(run(arena, pkg(R"("id":"tovra","version":"1","name":"System")", "", false)).result.has_value());

    Outcome child = run(arena, pkg("", R"({"type":"Page","children":[{"type":"Tabs","_loc":{"line":7,"col":2},"props":{"defaultValue":"a","id":"t"},)"
                                   R"("children":[{"type":"Text","_loc":{"line":9,"col":4}}]}]})"));
    ASSERT_FALSE(child.result.has_value());
    EXPECT_EQ(child.result.error(), Error::ValidationUi);
    EXPECT_EQ(child.ui.path, "ui.children[0].children[0]");
    EXPECT_EQ(child.ui.kind, "child_type");
    EXPECT_EQ(child.ui.line, 7);
    EXPECT_EQ(child.ui.col, 2);
    EXPECT_EQ(child.path, ""); // the diagnostic is not written for UI failures

    // The manifest's collections and required plugins reach the tree validator.
    std::string m = R"("collections":{"notes":{"schema":{}}},"requires":[{"plugin":"fs"}])";
    EXPECT_TRUE(run(arena, pkg(m, R"({"type":"Page","children":[{"type":"DataList","props":{"collection":"notes"}},)"
                                  R"({"type":"Button","props":{"label":"o","onClick":{"action":"fs.open"}}}]})"))
                    .result.has_value());
    Outcome undeclared = run(arena, pkg(m, R"({"type":"Page","children":[{"type":"DataList","props":{"collection":"x"}}]})"));
    EXPECT_EQ(undeclared.ui.kind, "collection_ref");
    Outcome plugin = run(arena, pkg("", R"({"type":"Page","children":[{"type":"Button","props":{"label":"o","onClick":{"action":"fs.open"}}}]})"));
    EXPECT_EQ(plugin.ui.kind, "bridge_action_whitelist");

    std::string deep = R"({"type":"Page")";
    for (int i = 0; i < 17; ++i)
        deep += R"(,"children":[{"type":"VStack")";
    for (int i = 0; i < 17; ++i)
        deep += "}]";
    deep += "}";
    Outcome tooDeep = run(arena, pkg("", deep));
    ASSERT_FALSE(tooDeep.result.has_value());
    EXPECT_EQ(tooDeep.result.error(), Error::ResourceTooDeep);
    EXPECT_EQ(tooDeep.ui.kind, "");

    // The web renderer is handed to the tree validator.
    EXPECT_TRUE(run(arena, pkg(R"("renderer":"web")")).result.has_value());
}

TEST(PackageValidatorTest, BehaviourBlocks) {
    auto job = [](std::string_view j) { return pkg(R"("jobs":[)" + std::string(j) + "]"); };
    runCases({
        {"keys not object", pkg(R"("keys":[])"), VM, "manifest.keys", "not an object"},
        {"key number", pkg(R"("keys":{"a b":1})"), VM, "manifest.keys.\"a b\"", "value must be string or {script, args?}"},
        {"key args without script", pkg(R"("keys":{"k":{"args":[]}})"), VM, "manifest.keys.\"k\".script",
         "missing or not a string"},
        {"key strings and empty names", pkg(R"("keys":{"":"x","k":{"script":"f"}})"), std::nullopt},
        {"watch not object", pkg(R"("watch":1)"), VM, "manifest.watch", "not an object"},
        {"watch not array", pkg(R"("watch":{"w":{}})"), VM, "manifest.watch.\"w\"", "value is not an array of actions"},
        {"watch empty array", pkg(R"("watch":{"w":[]})"), std::nullopt},
        {"watch element", pkg(R"("watch":{"w":[{"action":"a"},2]})"), VM, "manifest.watch.\"w\"[1]", "not an object"},
        {"watch action", pkg(R"("watch":{"w":[{}]})"), VM, "manifest.watch.\"w\"[0].action", "missing or not a string"},
        {"jobs not array", pkg(R"("jobs":{})"), VM, "manifest.jobs", "not an array"},
        {"job not object", job("1"), VM, "manifest.jobs[0]", "not an object"},
        {"job id missing", job(R"({"run":"f","once":true})"), VM, "manifest.jobs[0].id", "missing or not a string"},
        {"job id empty", job(R"({"id":"","run":"f","once":true})"), VM, "manifest.jobs[0].id", "empty job id"},
        {"duplicate job id", job(R"({"id":"a","run":"f","once":true},{"id":"a","run":"g","once":true})"), VM,
         "manifest.jobs[1].id", "duplicate job id \"a\""},
        {"ids differ by case", job(R"({"id":"a","run":"f","once":true},{"id":"A","run":"g","once":true})"),
         std::nullopt},
        {"duplicate before later trigger fault",
         job(R"({"id":"a","run":"f","once":true},{"id":"b","run":"f","once":true},{"id":"a","run":"f","once":true},{"id":"c","run":"f"})"),
         VM, "manifest.jobs[2].id", "duplicate job id \"a\""},
        {"run missing", job(R"({"id":"a","once":true})"), VM, "manifest.jobs[0].run",
         "missing or not a string (scripts function name)"},
        {"empty run", job(R"({"id":"a","run":"","once":true})"), std::nullopt},
        {"two triggers", job(R"({"id":"a","run":"f","every":100,"cron":"* * * * *"})"), VM, "manifest.jobs[0]",
         "must declare exactly one trigger: every | cron | on | once"},
        {"no trigger", job(R"({"id":"a","run":"f"})"), VM, "manifest.jobs[0]",
         "must declare exactly one trigger: every | cron | on | once"},
        {"once null", job(R"({"id":"a","run":"f","once":null})"), VM, "manifest.jobs[0].once", "must be `true`"},
        {"every 50", job(R"({"id":"a","run":"f","every":50})"), std::nullopt},
        {"every texts", job(R"({"id":"a","run":"f","every":"1s"},{"id":"b","run":"f","every":"15m"},{"id":"c","run":"f","every":"2h"},{"id":"d","run":"f","every":"1d"},{"id":"e","run":"f","every":"50ms"})"),
         std::nullopt},
        {"every 49", job(R"({"id":"a","run":"f","every":49})"), VM, "manifest.jobs[0].every",
         "interval < 50ms; too aggressive"},
        {"every text 49", job(R"({"id":"a","run":"f","every":"49"})"), VM, "manifest.jobs[0].every",
         "interval < 50ms; too aggressive"},
        {"every 49.9", job(R"({"id":"a","run":"f","every":49.9})"), VM, "manifest.jobs[0].every",
         "interval < 50ms; too aggressive"},
        {"every negative", job(R"({"id":"a","run":"f","every":-100})"), VM, "manifest.jobs[0].every",
         "interval < 50ms; too aggressive"},
        {"every fraction text", job(R"({"id":"a","run":"f","every":"1.5s"})"), VM, "manifest.jobs[0].every",
         "invalid duration (use ms int or \"500ms\"/\"1s\"/\"15m\"/\"2h\"/\"1d\")"},
        {"every blank", job(R"({"id":"a","run":"f","every":"1 s"})"), VM, "manifest.jobs[0].every",
         "invalid duration (use ms int or \"500ms\"/\"1s\"/\"15m\"/\"2h\"/\"1d\")"},
        {"every unit only", job(R"({"id":"a","run":"f","every":"s"})"), VM, "manifest.jobs[0].every",
         "invalid duration (use ms int or \"500ms\"/\"1s\"/\"15m\"/\"2h\"/\"1d\")"},
        {"every empty", job(R"({"id":"a","run":"f","every":""})"), VM, "manifest.jobs[0].every",
         "invalid duration (use ms int or \"500ms\"/\"1s\"/\"15m\"/\"2h\"/\"1d\")"},
        {"every huge", job(R"({"id":"a","run":"f","every":99999999999999999999})"), VM, "manifest.jobs[0].every",
         "invalid duration (use ms int or \"500ms\"/\"1s\"/\"15m\"/\"2h\"/\"1d\")"},
        {"cron ok", job(R"({"id":"a","run":"f","cron":"0 4 * * *"})"), std::nullopt},
        {"cron six fields", job(R"({"id":"a","run":"f","cron":"0 0 4 * * *"})"), VM, "manifest.jobs[0].cron",
         "invalid cron expr \"0 0 4 * * *\" (5 fields: \"min hour dom month dow\")"},
        {"cron four fields", job(R"({"id":"x","run":"f"},{"id":"a","run":"f","cron":"0 4 * *"})"), VM,
         "manifest.jobs[0]", "must declare exactly one trigger: every | cron | on | once"},
        {"cron number", job(R"({"id":"a","run":"f","cron":5})"), VM, "manifest.jobs[0].cron", "not a string"},
        {"on without point", job(R"({"id":"a","run":"f","on":"changed"})"), VM, "manifest.jobs[0].on",
         "event must be \"namespace.topic\" form"},
        {"on number", job(R"({"id":"a","run":"f","on":1})"), VM, "manifest.jobs[0].on", "not a string"},
        {"on ok", job(R"({"id":"a","run":"f","on":"clipboard.changed","while":"visible"})"), std::nullopt},
        {"while capital", job(R"({"id":"a","run":"f","once":true,"while":"Always"})"), VM, "manifest.jobs[0].while",
         "while \"Always\" not yet implemented; use always|window_open|visible"},
        {"while number", job(R"({"id":"a","run":"f","once":true,"while":1})"), VM, "manifest.jobs[0].while",
         "not a string"},
    });
}

TEST(PackageValidatorTest, Reminders) {
    std::string perm = R"("permissions":["notifications:post"],)";
    std::string coll = R"("collections":{"events":{"schema":{}}},)";
    auto rem = [&](std::string_view r, std::string_view prefix) {
        return pkg(std::string(prefix) + R"("reminders":[)" + std::string(r) + "]");
    };
    runCases({
        {"reminders not array", pkg(R"("reminders":{})"), VM, "manifest.reminders", "not an array"},
        {"empty without permission", pkg(R"("reminders":[])"), VM, "manifest.permissions",
         "manifest.reminders requires the \"notifications:post\" permission"},
        {"empty with permission", pkg(perm + R"("reminders":[])"), std::nullopt},
        {"not object", rem("1", perm), VM, "manifest.reminders[0]", "not an object"},
        {"collection missing", rem("{}", perm), VM, "manifest.reminders[0].collection", "missing or not a string"},
        {"no collections declared", rem(R"({"collection":"events","at":"a","title":"t"})", perm), VM,
         "manifest.reminders[0].collection", "unknown collection \"events\""},
        {"at missing", rem(R"({"collection":"events","title":"t"})", perm + coll), VM, "manifest.reminders[0].at",
         "missing or not a string (epoch-ms field name)"},
        {"title missing", rem(R"({"collection":"events","at":"a"})", perm + coll), VM, "manifest.reminders[0].title",
         "missing or not a string (title field name)"},
        {"repeat number", rem(R"({"collection":"events","at":"a","title":"t","repeat":1})", perm + coll), VM,
         "manifest.reminders[0].repeat", "not a string"},
        {"repeat hourly", rem(R"({"collection":"events","at":"a","title":"t","repeat":"hourly"})", perm + coll), VM,
         "manifest.reminders[0].repeat", "must be yearly|monthly|weekly|daily (got \"hourly\")"},
        {"valid", rem(R"({"collection":"events","at":"when","title":"name","repeat":"daily"})", perm + coll),
         std::nullopt},
        {"valid reminder without permission", rem(R"({"collection":"events","at":"a","title":"t"})", coll), VM,
         "manifest.permissions", "manifest.reminders requires the \"notifications:post\" permission"},
    });
}

TEST(PackageValidatorTest, Publishing) {
    runCases({
        {"author 128", pkg(R"("author":")" + std::string(128, 'a') + "\""), std::nullopt},
        {"author 129", pkg(R"("author":")" + std::string(129, 'a') + "\""), VM, "manifest.author",
         "too long (max 128 chars)"},
        {"author empty", pkg(R"("author":"")"), VM, "manifest.author", "empty string"},
        {"author object no name", pkg(R"("author":{})"), VM, "manifest.author.name", "missing or not a string"},
        {"author name empty", pkg(R"("author":{"name":""})"), VM, "manifest.author.name", "must be 1..128 chars"},
        {"author empty email", pkg(R"("author":{"name":"a","email":""})"), std::nullopt},
        {"author email long", pkg(R"("author":{"name":"a","email":")" + std::string(129, 'e') + "\"}"), VM,
         "manifest.author.email", "too long"},
        {"author email number", pkg(R"("author":{"name":"a","email":1})"), VM, "manifest.author.email", "not a string"},
        {"author url", pkg(R"("author":{"name":"a","url":"ftp://x"})"), VM, "manifest.author.url",
         "must start with http:// or https://"},
        {"author url number", pkg(R"("author":{"name":"a","url":1})"), VM, "manifest.author.url", "not a string"},
        {"author name 129", pkg(R"("author":{"name":")" + std::string(129, 'a') + "\"}"), VM, "manifest.author.name",
         "must be 1..128 chars"},
        {"repository ftp", pkg(R"("repository":"ftp://x")"), VM, "manifest.repository",
         "must start with http:// or https://"},
        {"license number", pkg(R"("license":1)"), VM, "manifest.license", "not a string"},
        {"license empty", pkg(R"("license":"")"), VM, "manifest.license", "must be 1..64 chars (SPDX id or free-form)"},
        {"icon number", pkg(R"("icon":1)"), VM, "manifest.icon", "not a string"},
        {"screenshots object", pkg(R"("screenshots":{})"), VM, "manifest.screenshots", "not an array"},
        {"screenshot caption number", pkg(R"("screenshots":[{"url":"https://x","caption":1}])"), VM,
         "manifest.screenshots[0].caption", "not a string"},
        {"category number", pkg(R"("category":1)"), VM, "manifest.category", "not a string"},
        {"default locale number", pkg(R"("default_locale":1)"), VM, "manifest.default_locale", "not a string"},
        {"default locale 17", pkg(R"("default_locale":")" + std::string(17, 'x') + "\""), VM,
         "manifest.default_locale", "must be 1..16 chars (BCP47 tag)"},
        {"strings tag 17", pkg(R"("strings":{")" + std::string(17, 'x') + R"(":{}})"), VM,
         "manifest.strings.xxxxxxxxxxxxxxxxx", "lang tag must be 1..16 chars"},
        {"keywords object", pkg(R"("keywords":{})"), VM, "manifest.keywords", "not an array"},
        {"keyword 33", pkg(R"("keywords":[")" + std::string(33, 'k') + "\"]"), VM, "manifest.keywords[0]",
         "must be 1..32 chars"},
        {"author number", pkg(R"("author":1)"), VM, "manifest.author", "must be string or { name, email?, url? }"},
        {"homepage upper case", pkg(R"("homepage":"HTTP://x")"), VM, "manifest.homepage",
         "must start with http:// or https://"},
        {"homepage bare scheme", pkg(R"("homepage":"http://")"), std::nullopt},
        {"repository number", pkg(R"("repository":1)"), VM, "manifest.repository", "not a string"},
        {"license 65", pkg(R"("license":")" + std::string(65, 'l') + "\""), VM, "manifest.license",
         "must be 1..64 chars (SPDX id or free-form)"},
        {"license free", pkg(R"("license":"my own")"), std::nullopt},
        {"icon upper ext", pkg(R"("icon":"img/Icon.PNG")"), std::nullopt},
        {"icon https", pkg(R"("icon":"https://x")"), std::nullopt},
        {"icon dotdot", pkg(R"("icon":"../x.png")"), VM, "manifest.icon",
         "must be http(s):// URL or relative path (png/jpg/webp/svg/gif/avif; no '..')"},
        {"icon absolute", pkg(R"("icon":"/x.png")"), VM, "manifest.icon",
         "must be http(s):// URL or relative path (png/jpg/webp/svg/gif/avif; no '..')"},
        {"icon ext", pkg(R"("icon":"x.bmp")"), VM, "manifest.icon",
         "must be http(s):// URL or relative path (png/jpg/webp/svg/gif/avif; no '..')"},
        {"icon nul", pkg(R"("icon":"a\u0000.png")"), VM, "manifest.icon",
         "must be http(s):// URL or relative path (png/jpg/webp/svg/gif/avif; no '..')"},
        {"screenshots 121", [] {
             std::string s = R"("screenshots":[)";
             for (int i = 0; i < 121; ++i)
                 s += i ? ",1" : "1";
             return pkg(s + "]");
         }(), VM, "manifest.screenshots", "too many (max 120)"},
        {"screenshot url missing", pkg(R"("screenshots":[{"url":"a.png"},{"caption":"c"}])"), VM,
         "manifest.screenshots[1].url", "missing or not a string"},
        {"screenshot url bad", pkg(R"("screenshots":[{"url":"a.txt"}])"), VM, "manifest.screenshots[0].url",
         "must be http(s):// URL or relative path"},
        {"screenshot caption", pkg(R"("screenshots":[{"url":"a.png","caption":")" + std::string(201, 'c') + "\"}]"),
         VM, "manifest.screenshots[0].caption", "too long (max 200 chars)"},
        {"screenshot not object", pkg(R"("screenshots":[[]])"), VM, "manifest.screenshots[0]", "not an object"},
        {"category capital", pkg(R"("category":"Data")"), VM, "manifest.category",
         "unknown category \"Data\"; expected one of: productivity, developer-tools, utilities, data, media, social, "
         "education, system, other"},
        {"category ok", pkg(R"("category":"developer-tools")"), std::nullopt},
        {"default locale", pkg(R"("default_locale":"")"), VM, "manifest.default_locale",
         "must be 1..16 chars (BCP47 tag)"},
        {"strings not object", pkg(R"("strings":[])"), VM, "manifest.strings", "not an object"},
        {"strings empty tag", pkg(R"("strings":{"":{"a":1}})"), VM, "manifest.strings.", "lang tag must be 1..16 chars"},
        {"strings lang not object", pkg(R"("strings":{"en":"x"})"), VM, "manifest.strings.en", "not an object"},
        {"strings number", pkg(R"("strings":{"en":{"hi":"x","n":1}})"), VM, "manifest.strings.en.n",
         "value must be a string"},
        {"strings 4096", pkg(R"("strings":{"en":{"t":")" + std::string(4096, 't') + "\"}}"), std::nullopt},
        {"strings 4097", pkg(R"("strings":{"en":{"t":")" + std::string(4097, 't') + "\"}}"), VM,
         "manifest.strings.en.t", "too long (max 4096 chars)"},
        {"keywords 11", pkg(R"("keywords":["a","b","c","d","e","f","g","h","i","j","k"])"), VM, "manifest.keywords",
         "too many (max 10)"},
        {"keyword empty", pkg(R"("keywords":["a",""])"), VM, "manifest.keywords[1]", "must be 1..32 chars"},
        {"keyword number", pkg(R"("keywords":[1])"), VM, "manifest.keywords[0]", "not a string"},
    });
}

TEST(PackageValidatorTest, SettingsSchemas) {
    auto s = [](std::string_view block) { return pkg(R"("settings":)" + std::string(block)); };
    runCases({
        {"empty block", s("{}"), std::nullopt},
        {"empty groups", s(R"({"groups":[]})"), std::nullopt},
        {"block array", s("[]"), VM, "manifest.settings", "not an object"},
        {"groups null", s(R"({"groups":null})"), VM, "manifest.settings.groups", "not an array"},
        {"group not object", s(R"({"groups":[1]})"), VM, "manifest.settings.groups[0]", "not an object"},
        {"group without fields", s(R"({"groups":[{}]})"), VM, "manifest.settings.groups[0].fields", "missing fields[]"},
        {"fields not array", s(R"({"groups":[{"fields":{}}]})"), VM, "manifest.settings.groups[0].fields",
         "not an array"},
        {"key only", s(R"({"groups":[{"fields":[{"key":"k"}]}]})"), std::nullopt},
        {"field not object", s(R"({"groups":[{"fields":[1]}]})"), VM, "manifest.settings.groups[0].fields[0]",
         "not an object"},
        {"key numeric", s(R"({"groups":[{"fields":[{"key":1}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].key", "missing or not a string"},
        {"key empty", s(R"({"groups":[{"fields":[{"key":""}]}]})"), VM, "manifest.settings.groups[0].fields[0].key",
         "key length must be 1..128"},
        {"key 128", s(R"({"groups":[{"fields":[{"key":")" + std::string(128, 'k') + R"("}]}]})"), std::nullopt},
        {"key 43 three-byte chars", s(R"({"groups":[{"fields":[{"key":")" + [] {
                                          std::string k;
                                          for (int i = 0; i < 43; ++i)
                                              k += "語";
                                          return k;
                                      }() + R"("}]}]})"),
         VM, "manifest.settings.groups[0].fields[0].key", "key length must be 1..128"},
        {"duplicate key across groups",
         s(R"({"groups":[{"fields":[{"key":"a"}]},{"fields":[]},{"fields":[{"key":"A"},{"key":"a"}]}]})"), VM,
         "manifest.settings.groups[2].fields[1].key", "duplicate key \"a\" (must be unique across groups)"},
        {"same key in settings and auth",
         pkg(R"("settings":{"groups":[{"fields":[{"key":"a"}]}]},"auth":{"groups":[{"fields":[{"key":"a"}]}]})"),
         std::nullopt},
        {"auth path", pkg(R"("auth":{"groups":[{"fields":[{"key":"a","type":"Select"}]}]})"), VM,
         "manifest.auth.groups[0].fields[0].type",
         "unknown field type \"Select\" (text|textarea|number|bool|select|secret|oauth|color|slider)"},
        {"type null", s(R"({"groups":[{"fields":[{"key":"a","type":null}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].type", "not a string"},
        {"select no options", s(R"({"groups":[{"fields":[{"key":"a","type":"select"}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].options", "select field requires options[]"},
        {"select options object", s(R"({"groups":[{"fields":[{"key":"a","type":"select","options":{}}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].options", "not an array"},
        {"select empty options", s(R"({"groups":[{"fields":[{"key":"a","type":"select","options":[]}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].options", "options[] is empty"},
        {"option not object", s(R"({"groups":[{"fields":[{"key":"a","type":"select","options":[1]}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].options[0]", "not an object"},
        {"option value number", s(R"({"groups":[{"fields":[{"key":"a","type":"select","options":[{"value":1}]}]}]})"),
         VM, "manifest.settings.groups[0].fields[0].options[0].value", "missing or not a string"},
        {"option value empty", s(R"({"groups":[{"fields":[{"key":"a","type":"select","options":[{"value":""}]}]}]})"),
         std::nullopt},
        {"oauth no provider", s(R"({"groups":[{"fields":[{"key":"a","type":"oauth"}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].provider", "oauth field requires provider"},
        {"text provider unexamined", s(R"({"groups":[{"fields":[{"key":"a","provider":1,"min":"x"}]}]})"),
         std::nullopt},
        {"disabledWhen not object", s(R"({"groups":[{"fields":[{"key":"a","disabledWhen":1}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].disabledWhen", "not an object"},
        {"disabledWhen key", s(R"({"groups":[{"fields":[{"key":"a","disabledWhen":{"equals":"x"}}]}]})"), VM,
         "manifest.settings.groups[0].fields[0].disabledWhen.key", "disabledWhen requires string key"},
        {"disabledWhen equals", s(R"({"groups":[{"fields":[{"key":"a","disabledWhen":{"key":"z","equals":true}}]}]})"),
         VM, "manifest.settings.groups[0].fields[0].disabledWhen.equals", "disabledWhen requires string equals"},
        {"duplicate before malformed group", s(R"({"groups":[{"fields":[{"key":"a"},{"key":"a"}]},1]})"), VM,
         "manifest.settings.groups[0].fields[1].key", "duplicate key \"a\" (must be unique across groups)"},
    });
}

TEST(PackageValidatorTest, CollectionSchemas) {
    auto c = [](std::string_view body) { return pkg(R"("collections":)" + std::string(body)); };
    constexpr auto NF = Error::NotFoundField;
    runCases({
        {"not object", c("[]"), VM, "manifest.collections", "not an object"},
        {"empty name", c(R"({"":{"schema":{}}})"), VM, "manifest.collections", "empty collection name"},
        {"def not object", c(R"({"a.b":1})"), VM, "manifest.collections.a.b", "not an object"},
        {"schema missing", c(R"({"c":{}})"), VM, "manifest.collections.c.schema", "missing required field"},
        {"schema only", c(R"({"c":{"schema":{}}})"), std::nullopt},
        {"schema before storage", c(R"({"c":{"schema":[],"storage":"disk"}})"), VM, "manifest.collections.c.schema",
         "not an object"},
        {"storage capital", c(R"({"c":{"schema":{},"storage":"Memory"}})"), VM, "manifest.collections.c.storage",
         "unknown storage: \"Memory\" (expected \"persistent\" or \"memory\")"},
        {"storage number", c(R"({"c":{"schema":{},"storage":1}})"), VM, "manifest.collections.c.storage",
         "not a string"},
        {"empty field name", c(R"({"c":{"schema":{"":{"type":"string"}}}})"), VM, "manifest.collections.c.schema",
         "empty field name"},
        {"field def", c(R"({"c":{"schema":{"f":1}}})"), VM, "manifest.collections.c.schema.f",
         "field def not an object"},
        {"no type", c(R"({"c":{"schema":{"f":{}}}})"), VM, "manifest.collections.c.schema.f.type",
         "missing or not a string"},
        {"settings type", c(R"({"c":{"schema":{"f":{"type":"text"}}}})"), VM, "manifest.collections.c.schema.f.type",
         "unknown field type: \"text\" (expected one of: string, number, integer, boolean, array, object, date)"},
        {"enum empty", c(R"({"c":{"schema":{"f":{"type":"string","enum":[]}}}})"), VM,
         "manifest.collections.c.schema.f.enum", "empty (declare at least one allowed value)"},
        {"enum object", c(R"({"c":{"schema":{"f":{"type":"string","enum":{}}}}})"), VM,
         "manifest.collections.c.schema.f.enum", "not an array"},
        {"enum mixed", c(R"({"c":{"schema":{"f":{"type":"string","enum":[1,"a",null]}}}})"), std::nullopt},
        {"required text", c(R"({"c":{"schema":{"f":{"type":"date","required":"yes"}}}})"), VM,
         "manifest.collections.c.schema.f.required", "not a boolean"},
        {"min text", c(R"({"c":{"schema":{"f":{"type":"number","min":"10"}}}})"), VM,
         "manifest.collections.c.schema.f.min", "not a number"},
        {"max huge", c(R"({"c":{"schema":{"f":{"type":"number","max":123456789012345678901234}}}})"), VM,
         "manifest.collections.c.schema.f.max", "not a number"},
        {"min above max", c(R"({"c":{"schema":{"f":{"type":"number","min":10,"max":1.5}}}})"), std::nullopt},
        {"indexes not array", c(R"({"c":{"schema":{},"indexes":"f"}})"), VM, "manifest.collections.c.indexes",
         "not an array"},
        {"index number", c(R"({"c":{"schema":{},"indexes":[1]}})"), VM, "manifest.collections.c.indexes[0]",
         "not a string"},
        {"index undeclared", c(R"({"c":{"schema":{"f":{"type":"string"}},"indexes":["f","g"]}})"), NF,
         "manifest.collections.c.indexes[1]", "indexed field \"g\" not declared in schema"},
        {"vector not object", c(R"({"c":{"schema":{},"vector":[]}})"), VM, "manifest.collections.c.vector",
         "not an object"},
        {"vector empty", c(R"({"c":{"schema":{},"vector":{}}})"), std::nullopt},
        {"vector enabled text", c(R"({"c":{"schema":{},"vector":{"enabled":"true"}}})"), VM,
         "manifest.collections.c.vector.enabled", "not a boolean"},
        {"vector fields", c(R"({"c":{"schema":{},"vector":{"fields":{}}}})"), VM,
         "manifest.collections.c.vector.fields", "not an array"},
        {"vector field number", c(R"({"c":{"schema":{},"vector":{"fields":[1]}}})"), VM,
         "manifest.collections.c.vector.fields[0]", "not a string"},
        {"min beyond a double", c(R"({"c":{"schema":{"f":{"type":"number","min":1e400}}}})"), VM,
         "manifest.collections.c.schema.f.min", "not a number"},
        {"min null", c(R"({"c":{"schema":{"f":{"type":"number","min":null}}}})"), VM,
         "manifest.collections.c.schema.f.min", "not a number"},
        {"vector field undeclared", c(R"({"c":{"schema":{"t":{"type":"string"}},"vector":{"enabled":true,"fields":["t","body"]}}})"),
         NF, "manifest.collections.c.vector.fields[1]", "vectored field \"body\" not declared in schema"},
        {"first collection first", c(R"({"a":{"schema":{"x":{}}},"b":1})"), VM, "manifest.collections.a.schema.x.type",
         "missing or not a string"},
    });
    // Large schemas are looked up through a hash.
    std::string schema;
    for (int i = 0; i < 40; ++i)
        schema += (i ? "," : "") + std::string("\"f") + std::to_string(i) + R"(":{"type":"string"})";
    runCases({
        {"large schema ok", c(R"({"c":{"schema":{)" + schema + R"(},"indexes":["f39","f0"]}})"), std::nullopt},
        {"large schema miss", c(R"({"c":{"schema":{)" + schema + R"(},"indexes":["f40"]}})"), NF,
         "manifest.collections.c.indexes[0]", "indexed field \"f40\" not declared in schema"},
    });
    // Names a query's path could not reach; the indexed fields of all collections together,
    // each counted once, bounded per tovra.
    constexpr const char *kUnreachable = "field name holds a double quote, backslash or control character";
    std::string all, some;
    for (int i = 0; i < 40; ++i)
        all += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\"";
    for (int i = 0; i < 24; ++i)
        some += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\"";
    auto two = [&](const std::string &second) {
        return c(R"({"a":{"schema":{)" + schema + R"(},"indexes":[)" + all + "," + all + R"(]},"b":{"schema":{)" + schema +
                 R"(},"indexes":[)" + second + "]}}");
    };
    runCases({
        {"quote in name", c(R"({"c":{"schema":{"a\"b":{"type":"string"}}}})"), VM,
         "manifest.collections.c.schema.a\"b", kUnreachable},
        {"backslash in name", c(R"({"c":{"schema":{"a\\b":{"type":"string"}}}})"), VM,
         "manifest.collections.c.schema.a\\b", kUnreachable},
        {"line feed in name", c(R"({"c":{"schema":{"a\nb":{"type":"string"}}}})"), VM,
         "manifest.collections.c.schema.a\nb", kUnreachable},
        {"apostrophe in name", c(R"({"c":{"schema":{"it's":{"type":"string"}}}})"), std::nullopt},
        {"64 indexed fields", two(some), std::nullopt},
        {"65 indexed fields", two(some + ",\"f24\""), VM, "manifest.collections.b.indexes",
         "too many indexed fields (at most 64 per tovra)"},
    });
}

TEST(PackageValidatorTest, PluginManifests) {
    auto plugin = [](std::string_view members) {
        return pkg(R"("id":"fs-plugin","version":"1.2.0","name":"FS","plugin":true)" +
                       (members.empty() ? std::string() : "," + std::string(members)),
                   "", false);
    };
    std::string ok = R"("namespace":"fs","actions":[{"name":"read"}],"backend":{"kind":"static"})";
    auto with = [&](std::string_view backend) {
        return plugin(R"("namespace":"fs","actions":[{"name":"read"}],"backend":)" + std::string(backend));
    };
    runCases({
        {"static without ui", plugin(ok), std::nullopt},
        {"renderer forbidden", plugin(ok + R"(,"renderer":"auto")"), VM, "manifest.renderer",
         "plugin 不渲染，不该有 renderer 字段"},
        {"namespace missing", plugin(R"("actions":[])"), VM, "manifest.namespace",
         "plugin manifest missing required 'namespace'"},
        {"namespace number", plugin(R"("namespace":1)"), VM, "manifest.namespace", "not a string"},
        {"namespace empty", plugin(R"("namespace":"")"), VM, "manifest.namespace", "empty namespace"},
        {"namespace hyphen", plugin(R"("namespace":"my-plugin")"), VM, "manifest.namespace",
         "namespace must be lowercase alphanumeric + underscore"},
        {"namespace capital", plugin(R"("namespace":"My_plugin")"), VM, "manifest.namespace",
         "namespace must be lowercase alphanumeric + underscore"},
        {"namespace slash", plugin(R"("namespace":"../x")"), VM, "manifest.namespace",
         "namespace must be lowercase alphanumeric + underscore"},
        {"namespace digit first", plugin(R"("namespace":"2fa","actions":[{"name":"a"}],"backend":{"kind":"static"})"),
         std::nullopt},
        {"actions missing", plugin(R"("namespace":"fs")"), VM, "manifest.actions",
         "plugin manifest missing required 'actions'"},
        {"actions object", plugin(R"("namespace":"fs","actions":{})"), VM, "manifest.actions", "not an array"},
        {"actions empty", plugin(R"("namespace":"fs","actions":[])"), VM, "manifest.actions",
         "plugin must declare ≥1 action"},
        {"action not object", plugin(R"("namespace":"fs","actions":[1])"), VM, "manifest.actions[0]", "not an object"},
        {"action name empty", plugin(R"("namespace":"fs","actions":[{"name":""}])"), VM, "manifest.actions[0].name",
         "empty action name"},
        {"action name missing", plugin(R"("namespace":"fs","actions":[{"name":"a"},{}])"), VM,
         "manifest.actions[1].name", "missing or not a string"},
        {"params object", plugin(R"("namespace":"fs","actions":[{"name":"a","params":{}}])"), VM,
         "manifest.actions[0].params", "not an array"},
        {"result null", plugin(R"("namespace":"fs","actions":[{"name":"a","result":null}])"), VM,
         "manifest.actions[0].result", "not an array"},
        {"permission number", plugin(R"("namespace":"fs","actions":[{"name":"a","permission":1}])"), VM,
         "manifest.actions[0].permission", "not a string"},
        {"backend missing", plugin(R"("namespace":"fs","actions":[{"name":"a"},{"name":"a","permission":"x"}])"), VM,
         "manifest.backend", "plugin manifest missing required 'backend'"},
        {"backend array", with("[]"), VM, "manifest.backend", "not an object"},
        {"kind missing", with("{}"), VM, "manifest.backend.kind", "missing or not a string"},
        {"kind capital", with(R"({"kind":"Stdio"})"), VM, "manifest.backend.kind",
         "unknown backend.kind: \"Stdio\" (expected static / wasm / stdio)"},
        {"wasm no path", with(R"({"kind":"wasm"})"), VM, "manifest.backend.path",
         "wasm plugin missing required 'backend.path' (relative to plugin dir)"},
        {"wasm empty path", with(R"({"kind":"wasm","path":""})"), VM, "manifest.backend.path", "empty"},
        {"stdio no path", with(R"({"kind":"stdio","path":1})"), VM, "manifest.backend.path",
         "stdio plugin missing required 'backend.path' (relative to plugin dir)"},
        {"wasm targets unexamined", with(R"({"kind":"wasm","path":"p.wasm","targets":5})"), std::nullopt},
        {"stdio no caps", with(R"({"kind":"stdio","path":"bin"})"), VM, "manifest.backend.capabilities",
         "stdio plugin missing required 'backend.capabilities[]' (declare the OS APIs the plugin needs; see "
         "docs/STDIO_PLUGIN_SPEC.md)"},
        {"stdio caps object", with(R"({"kind":"stdio","path":"bin","capabilities":{}})"), VM,
         "manifest.backend.capabilities", "not an array"},
        {"stdio empty caps", with(R"({"kind":"stdio","path":"bin","capabilities":[]})"), std::nullopt},
        {"stdio contradictory caps", with(R"({"kind":"stdio","path":"bin","capabilities":["net:tcp:out","net:none"]})"),
         std::nullopt},
        {"stdio unknown cap", with(R"({"kind":"stdio","path":"bin","capabilities":["fs:read:/tmp"]})"), VM,
         "manifest.backend.capabilities[0]",
         "unknown capability \"fs:read:/tmp\" — see docs/STDIO_PLUGIN_SPEC.md for the closed set"},
        {"stdio cap number", with(R"({"kind":"stdio","path":"bin","capabilities":[1]})"), VM,
         "manifest.backend.capabilities[0]", "not a string"},
        {"stdio targets", with(R"({"kind":"stdio","path":"bin","capabilities":[],"targets":{}})"), VM,
         "manifest.backend.targets", "not an array"},
        {"stdio empty target", with(R"({"kind":"stdio","path":"bin","capabilities":[],"targets":[""]})"), VM,
         "manifest.backend.targets[0]", "expected non-empty \"<os>-<arch>\" string"},
        {"stdio target number", with(R"({"kind":"stdio","path":"bin","capabilities":[],"targets":[7]})"), VM,
         "manifest.backend.targets[0]", "expected non-empty \"<os>-<arch>\" string"},
        {"stdio riscv", with(R"({"kind":"stdio","path":"bin","capabilities":[],"targets":["linux-x86_64","linux-riscv64"]})"),
         VM, "manifest.backend.targets[1]",
         "unknown target \"linux-riscv64\" — see spec.BACKEND_TARGETS (darwin-arm64 / darwin-x86_64 / "
         "darwin-universal / windows-x86_64 / linux-*)"},
        {"emits not array", with(R"({"kind":"static","emits":"x"})"), VM, "manifest.backend.emits", "not an array"},
        {"emits number", with(R"({"kind":"static","emits":[1]})"), VM, "manifest.backend.emits[0]", "not a string"},
        {"emits empty", with(R"({"kind":"static","emits":["changed",""]})"), VM, "manifest.backend.emits[1]",
         "empty URI"},
        {"plugin false without namespace", pkg(R"("plugin":false)"), std::nullopt},
    });
    // Plugin versions name directories: nothing that climbs out or hides.
    auto versioned = [&](std::string_view version) {
        return pkg(R"("id":"fs-plugin","version":")" + std::string(version) + R"(","name":"FS","plugin":true,)" + ok,
                   "", false);
    };
    const char *msg = "plugin version must use only letters, digits, '.', '-', '+' and '_', must not start with '.' "
                      "and must not contain '..'";
    runCases({
        {"semver with suffix", versioned("1.0.0-beta.1+build_7"), std::nullopt},
        {"version slash", versioned("1.0/../../x"), VM, "manifest.version", msg},
        {"version dotdot", versioned(".."), VM, "manifest.version", msg},
        {"version leading point", versioned(".hidden"), VM, "manifest.version", msg},
        {"version blank", versioned("1 0"), VM, "manifest.version", msg},
    });
    Arena arena;
    Outcome r = run(arena, plugin(ok));
    ASSERT_TRUE(r.result.has_value());
    EXPECT_EQ(r.result->renderer, "");
}

TEST(PackageValidatorTest, Helpers) {
    constexpr std::string_view table[] = {"text", "bool"};
    EXPECT_TRUE(inList("text", table));
    EXPECT_FALSE(inList("Text", table));
    EXPECT_FALSE(inList("text ", table));
    EXPECT_TRUE(isSemverish("1.2"));
    EXPECT_TRUE(isSemverish("1.2.3.4"));
    for (std::string_view bad : {"1", "1.", ".1", "v1.2", "1..2", ""})
        EXPECT_FALSE(isSemverish(bad)) << bad;
    EXPECT_TRUE(isHttpUrl("http://"));
    EXPECT_FALSE(isHttpUrl("https:/"));
    EXPECT_TRUE(isRelativeAssetPath("a/b.JpEg"));
    EXPECT_FALSE(isRelativeAssetPath(std::string(253, 'a') + ".png"));
    EXPECT_TRUE(isRelativeAssetPath(std::string(252, 'a') + ".png"));
}

// Calls share nothing: several threads validate the same texts at once, each in its own arena.
TEST(PackageValidatorTest, ConcurrentCallsAreIndependent) {
    const std::string good = pkg(R"("collections":{"c":{"schema":{"f":{"type":"string"}}}},"jobs":[{"id":"a","run":"f","cron":"0 4 * * *"}])",
                                 R"({"type":"Page","children":[{"type":"DataForm","props":{"collection":"c","id":"f"},"children":[{"type":"Input","props":{"name":"f"}}]}]})");
    const std::string bad = pkg(R"("jobs":[{"id":"a","run":"f","every":1}])");
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                Arena arena;
                Outcome ok = run(arena, good);
                Outcome ko = run(arena, bad);
                if (!ok.result || ko.result || ko.path != "manifest.jobs[0].every")
                    ++failures[t];
            }
        });
    for (auto &th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

// Any JSON value where a member expects an object, array or string gives a diagnostic or
// passes; nothing crashes.
TEST(PackageValidatorTest, EveryShapeEverywhere) {
    const char *members[] = {"manifest", "id", "version", "renderer", "name", "description", "docs",
                             "schema_revision", "min_runtime", "permissions", "plugin", "requires", "collections",
                             "keys", "watch", "jobs", "reminders", "settings", "auth", "window", "author", "homepage",
                             "icon", "screenshots", "category", "default_locale", "strings", "keywords", "ui"};
    const char *values[] = {"null", "true", "0", "-1", "1.5", "1e400", "99999999999999999999", "\"\"", "\"x.y\"",
                            "[]", "{}", "[null,{},[],1]", R"({"a":null,"":{}})", R"([{"a":[{"b":{}}]}])"};
    for (const char *member : members) {
        for (const char *value : values) {
            std::string text;
            if (std::string_view(member) == "manifest")
                text = std::string(R"({"manifest":)") + value + R"(,"ui":{"type":"Page"}})";
            else if (std::string_view(member) == "ui")
                text = pkg("", value);
            else
                text = R"({"manifest":{"id":"ab","version":"1","name":"n","plugin":true,"namespace":"n","actions":[{"name":"a"}],"backend":{"kind":"stdio","path":"p","capabilities":[]},")" +
                       std::string(member) + "\":" + value + R"(},"ui":{"type":"Page"}})";
            Arena arena;
            Outcome r = run(arena, text);
            if (r.result)
                continue;
            Error e = r.result.error();
            if (e == Error::ValidationUi)
                EXPECT_FALSE(r.ui.kind.empty()) << member << "=" << value;
            else if (e == VM || e == Error::PermissionUnknown || e == Error::NotFoundField)
                EXPECT_FALSE(r.message.empty()) << member << "=" << value;
            else
                ADD_FAILURE() << member << "=" << value << ": " << errorName(e);
        }
    }
}

// Each member the rules read, at every level, given each kind of JSON value: the package
// passes, or fails with one error whose record names where; the same error comes back
// without records.
TEST(PackageValidatorTest, EveryShapeAtEveryNestedMember) {
    const std::string app = R"({"manifest":{"id":"ab","version":"1","name":"n","permissions":["notifications:post"],)"
                            R"("collections":{"c":{"schema":{"f":{"type":"string"}}}},)";
    const std::string plug = R"({"manifest":{"id":"ab","version":"1","name":"n","plugin":true,)";
    const std::string end = R"(},"ui":{"type":"Page"}})";
    const std::string stdio = R"("namespace":"n","actions":[{"name":"a"}],"backend":{"kind":"stdio","path":"p",)";
    const char *appSlots[] = {
        R"("requires":@)", R"("requires":[@])", R"("requires":[{"plugin":@}])", R"("requires":[{"plugin":"fs","version":@}])",
        R"("plugin":@)", R"("renderer":@)", R"("schema_revision":@)", R"("min_runtime":@)",
        R"("keys":{"k":@})", R"("keys":{"k":{"script":@}})", R"("watch":{"w":@})", R"("watch":{"w":[@]})",
        R"("watch":{"w":[{"action":@}]})", R"("jobs":@)", R"("jobs":[@])", R"("jobs":[{"id":@,"run":"f","once":true}])",
        R"("jobs":[{"id":"a","run":@,"once":true}])", R"("jobs":[{"id":"a","run":"f","every":@}])",
        R"("jobs":[{"id":"a","run":"f","cron":@}])", R"("jobs":[{"id":"a","run":"f","on":@}])",
        R"("jobs":[{"id":"a","run":"f","once":@}])", R"("jobs":[{"id":"a","run":"f","once":true,"while":@}])",
        R"("reminders":@)", R"("reminders":[@])", R"("reminders":[{"collection":@,"at":"a","title":"t"}])",
        R"("reminders":[{"collection":"c","at":@,"title":"t"}])", R"("reminders":[{"collection":"c","at":"a","title":@}])",
        R"("reminders":[{"collection":"c","at":"a","title":"t","repeat":@}])",
        R"("settings":@)", R"("auth":{"groups":@})", R"("settings":{"groups":[@]})",
        R"("settings":{"groups":[{"fields":@}]})", R"("settings":{"groups":[{"fields":[@]}]})",
        R"("settings":{"groups":[{"fields":[{"key":@}]}]})", R"("settings":{"groups":[{"fields":[{"key":"k","type":@}]}]})",
        R"("settings":{"groups":[{"fields":[{"key":"k","type":"select","options":@}]}]})",
        R"("settings":{"groups":[{"fields":[{"key":"k","type":"select","options":[@]}]}]})",
        R"("settings":{"groups":[{"fields":[{"key":"k","type":"select","options":[{"value":@}]}]}]})",
        R"("settings":{"groups":[{"fields":[{"key":"k","type":"oauth","provider":@}]}]})",
        R"("settings":{"groups":[{"fields":[{"key":"k","disabledWhen":@}]}]})",
        R"("settings":{"groups":[{"fields":[{"key":"k","disabledWhen":{"key":@,"equals":@}}]}]})",
        R"("window":@)", R"("window":{"width":@,"height":@})", R"("window":{"style":@,"resizable":@})",
        R"("author":@)", R"("author":{"name":@})", R"("author":{"name":"a","email":@,"url":@})",
        R"("homepage":@)", R"("repository":@)", R"("license":@)", R"("icon":@)", R"("screenshots":@)",
        R"("screenshots":[@])", R"("screenshots":[{"url":@}])", R"("screenshots":[{"url":"a.png","caption":@}])",
        R"("category":@)", R"("default_locale":@)", R"("strings":@)", R"("strings":{"en":@})",
        R"("strings":{"en":{"k":@}})", R"("keywords":@)", R"("keywords":[@])",
    };
    // Collections and permissions replace the fixture's own, so they go into a manifest without them.
    const char *collectionSlots[] = {
        R"("permissions":@)", R"("permissions":[@])",
        R"("collections":@)", R"("collections":{"d":@})", R"("collections":{"d":{"schema":@}})",
        R"("collections":{"d":{"schema":{"f":@}}})", R"("collections":{"d":{"schema":{"f":{"type":@}}}})",
        R"("collections":{"d":{"schema":{"f":{"type":"string","enum":@,"required":@}}}})",
        R"("collections":{"d":{"schema":{"f":{"type":"string","min":@,"max":@}}}})",
        R"("collections":{"d":{"schema":{},"storage":@}})", R"("collections":{"d":{"schema":{},"indexes":@}})",
        R"("collections":{"d":{"schema":{},"indexes":[@]}})", R"("collections":{"d":{"schema":{},"vector":@}})",
        R"("collections":{"d":{"schema":{},"vector":{"enabled":@,"fields":@}}})",
        R"("collections":{"d":{"schema":{},"vector":{"fields":[@]}}})",
    };
    const char *pluginSlots[] = {
        R"("namespace":@)", R"("namespace":"n","actions":@)", R"("namespace":"n","actions":[@])",
        R"("namespace":"n","actions":[{"name":@}])", R"("namespace":"n","actions":[{"name":"a","params":@,"result":@}])",
        R"("namespace":"n","actions":[{"name":"a","permission":@}])",
        R"("namespace":"n","actions":[{"name":"a"}],"backend":@)",
        R"("namespace":"n","actions":[{"name":"a"}],"backend":{"kind":@})",
        R"("namespace":"n","actions":[{"name":"a"}],"backend":{"kind":"wasm","path":@})",
    };
    const char *stdioSlots[] = {
        R"("capabilities":@})", R"("capabilities":[@]})", R"("capabilities":[],"targets":@})",
        R"("capabilities":[],"targets":[@]})", R"("capabilities":[],"emits":@})", R"("capabilities":[],"emits":[@]})",
    };
    const char *values[] = {"null", "true", "false", "0", "-1", "1.5", "1e400", "99999999999999999999", "\"\"",
                            "\"x.y\"", "\"../a\"", "[]", "{}", "[null,{},[],1]", R"({"a":null,"":{}})",
                            R"([{"a":[{"b":{}}]}])"};
    auto fill = [](std::string_view slot, std::string_view value) {
        std::string out;
        for (char c : slot)
            out += c == '@' ? std::string(value) : std::string(1, c);
        return out;
    };
    auto check = [&](const std::string &text) {
        Arena arena;
        Outcome r = run(arena, text);
        Arena again;
        auto bare = validatePackageJsonFull(again, text);
        EXPECT_EQ(bare.has_value(), r.result.has_value()) << text;
        if (r.result)
            return;
        if (!bare.has_value()) {
            EXPECT_EQ(bare.error(), r.result.error()) << text;
        }
        Error e = r.result.error();
        if (e == Error::ValidationUi) {
            EXPECT_FALSE(r.ui.kind.empty()) << text;
        } else if (e == VM || e == Error::PermissionUnknown || e == Error::NotFoundField) {
            // Every slot lies inside the manifest, so the path names it.
            EXPECT_TRUE(r.path.starts_with("manifest")) << text << " -> " << r.path;
            EXPECT_FALSE(r.message.empty()) << text;
        } else {
            ADD_FAILURE() << text << ": " << errorName(e);
        }
    };
    const std::string coll = R"({"manifest":{"id":"ab","version":"1","name":"n",)";
    for (const char *v : values) {
        for (const char *slot : appSlots)
            check(app + fill(slot, v) + end);
        for (const char *slot : collectionSlots)
            check(coll + fill(slot, v) + end);
        for (const char *slot : pluginSlots)
            check(plug + fill(slot, v) + end);
        for (const char *slot : stdioSlots)
            check(plug + stdio + fill(slot, v) + end);
        for (const char *slot : {R"({"manifest":{"id":@,"version":"1","name":"n"}})",
                                 R"({"manifest":{"id":"ab","version":@,"name":"n"}})",
                                 R"({"manifest":{"id":"ab","version":"1","name":@}})",
                                 R"({"manifest":{"id":"ab","version":"1","name":"n","description":@}})"})
            check(fill(slot, v));
    }
}

// The reader's bounds hold wherever the text sits: nesting past them is invalid JSON, and
// a member name repeated in any object is too.
TEST(PackageValidatorTest, DeepAndRepeatedTextsAreInvalidJson) {
    auto nest = [](int n) { return std::string(size_t(n), '[') + std::string(size_t(n), ']'); };
    runCases({
        {"moderate nesting in an unexamined member", pkg(R"("extra":)" + nest(100)), std::nullopt},
        {"deep unexamined member", pkg(R"("extra":)" + nest(200)), VM, "", "invalid JSON"},
        {"deep handler params", pkg("", R"({"type":"Page","children":[{"type":"Button","props":{"label":"x",)"
                                        R"("onClick":{"action":"data.list","params":)" + nest(5000) + "}}}]}"),
         VM, "", "invalid JSON"},
        {"repeated root member", pkg("", R"({"type":"Page"},"ui":{"type":"Page"})"), VM, "", "invalid JSON"},
        {"repeated member in a job", pkg(R"("jobs":[{"id":"a","run":"f","once":true,"once":true}])"), VM, "",
         "invalid JSON"},
        {"repeated schema member",
         pkg(R"("collections":{"c":{"schema":{"f":{"type":"string"},"f":{"type":"number"}}}})"), VM, "",
         "invalid JSON"},
        {"repeated member in a template", pkg("", R"({"type":"Page","children":[{"type":"Text","props":{"content":)"
                                                  R"({"$state":"/a","$state":"/b"}}}]})"),
         VM, "", "invalid JSON"},
    });
}

} // namespace
} // namespace tovra::validator
