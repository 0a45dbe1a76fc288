#include "Tovra/StoreView/store_records.h"

#include "Tovra/StoreView/category_filter.h"
#include "Tovra/StoreView/store_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace tovra::store {
namespace {

using testing::useLanguage;

class StoreRecords : public ::testing::Test {
protected:
    void SetUp() override { useLanguage("en"); }
};

std::expected<IndexJson, std::string> index(const std::string &entry) {
    return decodeIndexJson(R"({"generated_at":"now","tovras":[)" + entry + "]}");
}

StoreApp app(const std::string &fields) {
    auto i = index(R"({"id":"x","latest":"1.0.0")" + (fields.empty() ? "" : "," + fields) + "}");
    EXPECT_TRUE(i) << i.error();
    return i ? i->tovras.at(0) : StoreApp{};
}

TEST_F(StoreRecords, OneBadEntryFailsTheWholeIndex) {
    struct Case {
        std::string entry;
        bool ok;
    } cases[] = {
        {R"({"id":"a","latest":"1"})", true},
        {R"({"id":"a"})", false},                         // no latest
        {R"({"id":null,"latest":"1"})", false},
        {R"({"id":"a","latest":"1","homepage":null})", true},
        {R"({"id":"a","latest":"1","homepage":5})", false},
        {R"({"id":"a","latest":"1","name":5})", false},
        {R"({"id":"a","latest":"1","name":{"en":"A","zh":{}}})", false},
        {R"({"id":"a","latest":"1","description":{"en":1}})", false},
        {R"({"id":"a","latest":"1","keywords":["k",2]})", false},
        {R"({"id":"a","latest":"1","screenshots":[{"caption":"no url"}]})", false},
        {R"({"id":"a","latest":"1","screenshots":[{"url":"u","theme":null}]})", true},
        {R"({"id":"a","latest":"1","platforms":"apple"})", false},
        {R"({"id":"a","latest":"1","author":null})", true},
        {R"({"id":"a","latest":"1","unknown":{"x":[1]}})", true},
        {R"(7)", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(index(R"({"id":"good","latest":"1"},)" + c.entry).has_value(), c.ok) << c.entry;
    EXPECT_FALSE(decodeIndexJson(R"({"generated_at":"now"})"));
    EXPECT_FALSE(decodeIndexJson(R"({"tovras":null})"));
    EXPECT_FALSE(decodeIndexJson("[]"));
    EXPECT_FALSE(decodeIndexJson("{\"tovras\":[" + std::string(200, '[') + std::string(200, ']') + "]}"));
    EXPECT_FALSE(app(R"("homepage":null)").homepage);
}

TEST_F(StoreRecords, Authors) {
    EXPECT_EQ(app(R"("author":"Ann")").author, AuthorValue("Ann"));
    EXPECT_EQ(app(R"("author":{"name":"Ann","url":"https://a"})").author,
              AuthorValue(AuthorObj{"Ann", std::nullopt, "https://a"}));
    for (std::string bad : {R"(5)", R"({})", R"({"name":1})", R"({"name":"A","email":2})"}) {
        Arena arena;
        auto v = json::parse(arena, bad);
        ASSERT_TRUE(v);
        auto author = decodeAuthor(*v);
        ASSERT_FALSE(author) << bad;
        EXPECT_EQ(author.error(), kAuthorShapeError) << bad;
        // The index's error names the entry and carries the author's message.
        auto i = index(R"({"id":"x","latest":"1","author":)" + bad + "}");
        ASSERT_FALSE(i) << bad;
        EXPECT_EQ(i.error(), "tovras[0]: " + std::string(kAuthorShapeError)) << bad;
    }
}

TEST_F(StoreRecords, DisplayNameAndDescription) {
    StoreApp a = app(R"("name":{"default":"D","zh":"Z"},"description":"")");
    useLanguage("zh");
    EXPECT_EQ(a.displayName(), "Z");
    useLanguage("en");
    EXPECT_EQ(a.displayName(), "D");
    EXPECT_EQ(app("").displayName(), "x");
    EXPECT_FALSE(a.displayDescription());
    EXPECT_FALSE(app("").displayDescription());
    EXPECT_EQ(app(R"("description":{"en":"Hello"})").displayDescription(), "Hello");
}

TEST_F(StoreRecords, ScreenshotsForThisHost) {
    auto urls = [](const std::vector<Screenshot> &shots) {
        std::vector<std::string> out;
        for (auto &s : shots)
            out.push_back(s.url);
        return out;
    };
    using V = std::vector<std::string>;
    StoreApp themed = app(R"("screenshots":[{"url":"light-en","theme":"light","locale":"en"},)"
                          R"({"url":"dark-en","theme":"dark","locale":"en"},)"
                          R"({"url":"light-zh","theme":"light","locale":"zh"}])");
    EXPECT_EQ(urls(themed.storeScreenshots(true, "ja")), V{"dark-en"});
    EXPECT_EQ(urls(themed.storeScreenshots(false, "zh")), V{"light-zh"});
    EXPECT_EQ(urls(themed.storeScreenshots(false, "ja")), V{"light-en"});
    StoreApp mixed = app(R"("screenshots":[{"url":"any"},{"url":"de","locale":"de"}])");
    EXPECT_EQ(urls(mixed.storeScreenshots(false, "fr")), (V{"any", "de"}));
    StoreApp surfaces = app(R"("screenshots":[{"url":"w","surface":"windows"},{"url":"l","surface":"linux"}])");
    EXPECT_EQ(urls(surfaces.storeScreenshots(false, "en")), (V{"w", "l"})); // none for here: all stay
    StoreApp mac = app(R"("screenshots":[{"url":"w","surface":"windows"},{"url":"m","surface":"macos"},{"url":"n"}])");
    EXPECT_EQ(urls(mac.storeScreenshots(false, "en")), (V{"m", "n"}));
    EXPECT_TRUE(app("").storeScreenshots(true, "en").empty());
}

TEST_F(StoreRecords, Matches) {
    StoreApp a = app(R"("name":"Café Ölmühle","description":"Brews COFFEE","keywords":["Espresso"])");
    struct Case {
        std::string query;
        bool hit;
    } cases[] = {
        {"", true},        {"CAFÉ", true},       {"cafe", false}, // no folding of diacritics
        {"ölm", true},     {"ÖLM", true},        {"coffee", true}, {"espresso", true},
        {"x", true},       // the id
        {" café", false},  // not trimmed
        {"cafe\u0301", true}, // canonically equivalent to é
        {"tea", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(a.matches(c.query), c.hit) << c.query;
    EXPECT_TRUE(app(R"("name":"STRASSE")").matches("straße") == false); // lower-casing, not case folding
}

TEST_F(StoreRecords, EntriesAreIdentifiedByTheirId) {
    StoreApp a = app(R"("name":"A")");
    StoreApp b = app(R"("name":"B","license":"MIT")");
    EXPECT_EQ(a, b);
    std::unordered_set<std::string> ids{a.id, b.id};
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(StoreRecords, PluginIndex) {
    auto p = decodePluginIndexJson(R"({"plugins":[{"id":"x","latest":"1.0.0"},{"id":"x","latest":"1.1.0"}]})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->plugins.size(), 2u);
    EXPECT_FALSE(decodePluginIndexJson(R"({"plugins":[{"id":"x"}]})"));
    EXPECT_FALSE(decodePluginIndexJson(R"({})"));
}

TEST(CategoryFilter, SymbolsAndIdentity) {
    EXPECT_EQ(CategoryFilter::all().systemImage(), "square.grid.2x2");
    EXPECT_EQ(CategoryFilter::installed().systemImage(), "tray.full");
    EXPECT_EQ(CategoryFilter::category("productivity").systemImage(), "checklist");
    EXPECT_EQ(CategoryFilter::category("Productivity").systemImage(), "shippingbox");
    EXPECT_EQ(CategoryFilter::category("other").systemImage(), "shippingbox");
    EXPECT_EQ(CategoryFilter::category("system").systemImage(), "gearshape.2");
    EXPECT_NE(CategoryFilter::category("data"), CategoryFilter::category("data "));
    EXPECT_EQ(CategoryFilter::category("media").title(), "media");
    EXPECT_EQ(CategoryFilter::installed().objectName(), "store.filter.installed");
}

} // namespace
} // namespace tovra::store
