#include "core/vocabulary/action.h"
#include "core/vocabulary/limits.h"
#include "core/vocabulary/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovra::vocabulary {
namespace {

TEST(ActionTest, ParsesExactlyTheFortyOneNames) {
    std::set<std::string> names;
    for (size_t i = 0; i < Action::kCount; ++i) {
        Action a(static_cast<Action::Id>(i));
        auto back = Action::parse(a.name());
        ASSERT_TRUE(back.has_value()) << a.name();
        EXPECT_EQ(*back, a);
        EXPECT_GE(a.name().size(), 8u);
        EXPECT_LE(a.name().size(), 31u);
        names.insert(std::string(a.name()));
    }
    EXPECT_EQ(names.size(), 41u);
    for (std::string_view foreign :
         {"scheduler.run_app", "scheduler.run_job", "data.List", "data.list ", "setstate", "", "plugins.list.x",
          "tovra.install", "oauth.status", "app.confirm.", "window.set_visibility"})
        EXPECT_FALSE(Action::parse(foreign).has_value()) << foreign;
    EXPECT_TRUE(isBridgeAction("scheduler.list"));
    EXPECT_FALSE(isBridgeAction("scheduler.next_fire"));
}

// The whole catalogue, row by row in the actions' own order: a name or permission out of
// place shows here.
TEST(ActionTest, PermissionCatalogue) {
    constexpr std::string_view kTable[][2] = {
        {"data.list", "data:read"},
        {"data.get", "data:read"},
        {"data.create", "data:write"},
        {"data.update", "data:write"},
        {"data.delete", "data:write"},
        {"data.upsert", "data:write"},
        {"data.search", "data:search"},
        {"data.subscribe", "data:read"},
        {"data.unsubscribe", "data:read"},
        {"settings.get", "settings:read"},
        {"settings.set", "settings:write"},
        {"secrets.get", "secrets:read"},
        {"secrets.set", "secrets:write"},
        {"secrets.delete", "secrets:write"},
        {"secrets.list", "secrets:read"},
        {"tovra.getManifest", ""},
        {"tovra.getUi", ""},
        {"app.toast", ""},
        {"app.confirm", ""},
        {"app.confirm.accept", ""},
        {"app.confirm.dismiss", ""},
        {"app.notify", "notifications:post"},
        {"notifications.schedule", "notifications:post"},
        {"notifications.cancel", "notifications:post"},
        {"notifications.list", "notifications:post"},
        {"notifications.status", "notifications:post"},
        {"notifications.requestPermission", "notifications:post"},
        {"window.setMenubarTitle", ""},
        {"tray.upsert", ""},
        {"tray.remove", ""},
        {"tray.refresh_label", ""},
        {"setState", ""},
        {"router.push", ""},
        {"router.pop", ""},
        {"router.set_active", ""},
        {"tovra.open", ""},
        {"plugins.list", ""},
        {"runtime.quit_app", ""},
        {"runtime.launch_app", ""},
        {"runtime.set_locale", ""},
        {"scheduler.list", ""},
    };
    static_assert(std::size(kTable) == 41);
    ASSERT_EQ(Action::kCount, 41u);
    for (size_t i = 0; i < Action::kCount; ++i) {
        Action a(static_cast<Action::Id>(i));
        EXPECT_EQ(a.name(), kTable[i][0]);
        auto parsed = Action::parse(kTable[i][0]);
        ASSERT_TRUE(parsed.has_value()) << kTable[i][0];
        EXPECT_EQ(parsed->permission(), kTable[i][1]) << kTable[i][0];
    }
}

TEST(LimitsTest, DefaultRecord) {
    constexpr Limits l = kDefaultLimits;
    EXPECT_EQ(l.maxPackageBytes, 262144u);
    EXPECT_EQ(l.maxUiNodes, 2048u);
    EXPECT_EQ(l.maxRequestBytes, 1048576u);
    EXPECT_EQ(l.maxQueryLimit, 1000u);
    EXPECT_EQ(l.maxUiDepth, 16u);
    EXPECT_EQ(l.reserved12, 8u);
}

TEST(SpecTest, EveryMs) {
    Arena a;
    struct Case {
        json::Value v;
        std::optional<int64_t> want;
    } cases[] = {
        {json::Value::integer(250), 250},
        {json::Value::number(2.9), 2},
        {json::Value::number(-2.9), -2},
        {json::Value::number(1e300), std::nullopt},
        {json::Value::string(a, "15"), 15},
        {json::Value::string(a, "15ms"), 15},
        {json::Value::string(a, "2s"), 2000},
        {json::Value::string(a, "3m"), 180000},
        {json::Value::string(a, "1h"), 3600000},
        {json::Value::string(a, "1d"), 86400000},
        {json::Value::string(a, "1w"), std::nullopt},
        {json::Value::string(a, "s"), std::nullopt},
        {json::Value::string(a, " 5s"), std::nullopt},
        {json::Value::string(a, "5 s"), std::nullopt},
        {json::Value::string(a, "-5"), std::nullopt},
        {json::Value::string(a, "99999999999999999999"), std::nullopt},
        {json::Value::string(a, "9999999999999999d"), std::nullopt},
        {json::Value::null(), std::nullopt},
        {json::Value::boolean(true), std::nullopt},
        {json::Value::numberText(a, "123456789012345678901234"), std::nullopt},
        {json::Value::array(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spec::everyMs(c.v), c.want) << json::toString(c.v);
}

TEST(SpecTest, CataloguesAndRenderers) {
    EXPECT_TRUE(vocabulary::isValidRenderer("native"));
    EXPECT_FALSE(vocabulary::isValidRenderer("Native"));
    EXPECT_EQ(vocabulary::categories().size(), 9u);
    EXPECT_EQ(vocabulary::stdioCapabilities().size(), 14u);
    EXPECT_TRUE(vocabulary::contains(vocabulary::backendTargets(), "linux-x86_64"));
    EXPECT_TRUE(vocabulary::contains(vocabulary::jobWhile(), "window_open"));
    EXPECT_FALSE(vocabulary::contains(vocabulary::collectionFieldTypes(), "float"));
}

TEST(SpecTest, LocalizedStringsFallBack) {
    Arena a;
    auto m = json::parse(a, R"({"strings":{"en":{"hi":"Hi"},"zh":{"hi":"你好"},"ja":5}})").value();
    EXPECT_EQ(json::toString(*vocabulary::localizedStrings(m, "zh")), R"({"hi":"你好"})");
    EXPECT_EQ(json::toString(*vocabulary::localizedStrings(m, "ja")), R"({"hi":"Hi"})");
    auto d = json::parse(a, R"({"default_locale":"zh","strings":{"en":{"a":1},"zh":{"a":2}}})").value();
    EXPECT_EQ(json::toString(*vocabulary::localizedStrings(d, "fr")), R"({"a":2})");
    auto none = json::parse(a, R"({"strings":{"fr":{"a":1}}})").value();
    EXPECT_EQ(vocabulary::localizedStrings(none, "de"), nullptr);
    EXPECT_EQ(vocabulary::localizedStrings(json::Value::object(), "en"), nullptr);
}

TEST(SpecTest, ComponentDefaults) {
    auto text = vocabulary::componentDefaults("Text");
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].prop, "color");
    EXPECT_EQ(text[0].s, "default");
    EXPECT_EQ(vocabulary::componentDefaults("Tag").size(), 2u);
    EXPECT_EQ(vocabulary::componentDefaults("Meter").size(), 5u);
    EXPECT_TRUE(vocabulary::componentDefaults("Markdown").empty());
}

} // namespace
} // namespace tovra::vocabulary

#include "core/vocabulary/components.h"

namespace tovra::vocabulary {
namespace {

TEST(ComponentTableTest, RowsKindsAndPolicies) {
    auto rows = vocabulary::components();
    ASSERT_EQ(rows.size(), 66u);
    EXPECT_EQ(rows[0].type, "Page");
    EXPECT_EQ(rows[65].type, "Show");
    EXPECT_EQ(rows[52].type, "Tray");
    int apple = 0, forms = 0;
    for (const auto &r : rows) {
        EXPECT_TRUE(r.web) << r.type;
        EXPECT_FALSE(r.android || r.windows) << r.type;
        apple += r.apple;
        forms += r.formWidget;
        EXPECT_EQ(vocabulary::findComponentRuntime(r.type), &r);
    }
    EXPECT_EQ(apple, 64);
    EXPECT_EQ(forms, 11);
    EXPECT_EQ(vocabulary::findComponentRuntime("page"), nullptr);
    const auto *chart = vocabulary::findComponentRuntime("Chart");
    EXPECT_EQ(chart->kindOf("color"), vocabulary::PropKind::Text);
    EXPECT_EQ(chart->kindOf("stacked"), vocabulary::PropKind::Bool);
    EXPECT_EQ(chart->kindOf("unknown"), vocabulary::PropKind::Text);
    EXPECT_EQ(vocabulary::findComponentRuntime("Tray")->kindOf("onClick"), vocabulary::PropKind::Text);
    EXPECT_EQ(vocabulary::findComponentRuntime("Button")->kindOf("onClick"), vocabulary::PropKind::Handler);
    EXPECT_EQ(vocabulary::findComponentRuntime("Combobox")->kindOf("optionQuery"), vocabulary::PropKind::Object);
    EXPECT_EQ(vocabulary::findComponentRuntime("Accordion")->kindOf("defaultOpen"), vocabulary::PropKind::ArrayText);
    EXPECT_EQ(vocabulary::findComponentRuntime("Menu")->idPolicy, vocabulary::IdPolicy::Literal);
    EXPECT_EQ(vocabulary::findComponentRuntime("DataForm")->idPolicy, vocabulary::IdPolicy::StateBound);
    EXPECT_TRUE(vocabulary::findComponentRuntime("TrayMenu")->props.empty());
    int required = 0;
    for (const auto &p : vocabulary::findComponentRuntime("Map")->props)
        required += p.required;
    EXPECT_EQ(required, 3);
}

} // namespace
} // namespace tovra::vocabulary
