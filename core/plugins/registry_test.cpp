#include "core/plugins/registry.h"

#include "core/plugins/test_support.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;

namespace {

// The registry's own rules, without the package validator in front.
Registry lenient() { return Registry(nullptr); }

std::string label(const Registry &r, std::string_view ns) {
    auto p = r.get(ns);
    return p ? *static_cast<std::string *>(p->ctx) : "none";
}

} // namespace

TEST(Registry, HighestVersionIsNumericAndTiesKeepTheFirst) {
    Registry r = lenient();
    std::string a = "1.2.0", b = "1.10.0", c = "1.9.9";
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.2.0", &a)));
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.10.0", &b)));
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.9.9", &c)));
    EXPECT_EQ(label(r, "x"), "1.10.0");
    EXPECT_EQ(r.list().at(0).version, "1.10.0");

    std::string release = "release", beta = "beta", words = "words";
    ASSERT_TRUE(r.registerPlugin(labelled("y", "1.0.0", &release)));
    ASSERT_TRUE(r.registerPlugin(labelled("y", "1.0.0-beta", &beta)));
    ASSERT_TRUE(r.registerPlugin(labelled("z", "latest", &words)));
    EXPECT_EQ(label(r, "y"), "release");
    EXPECT_EQ(*r.resolveSatisfying("z", "0.0.0"), "latest"); // no digits reads as 0.0.0
    EXPECT_EQ(r.get("missing"), std::nullopt);
}

TEST(Registry, ValidationAndVersionText) {
    Registry r = lenient();
    std::string l = "l";
    Plugin other = labelled("x", "1.0.0", &l);
    other.manifestJson = doc("y", "1.0.0");
    Plugin bare = labelled("x", "1.0.0", &l);
    bare.manifestJson = R"({"namespace":"x","version":"1.0.0"})";
    for (const Plugin &p : {other, bare})
        EXPECT_EQ(errorOf(r.registerPlugin(p)), Error::ValidationManifest) << p.manifestJson;
    EXPECT_FALSE(r.hasNamespace("x"));

    Plugin unversioned = labelled("x", "", &l);
    ASSERT_TRUE(r.registerPlugin(unversioned));
    EXPECT_TRUE(r.hasVersion("x", "0.0.0"));
    EXPECT_EQ(errorOf(r.registerPlugin(unversioned)), Error::PluginAlreadyRegistered);

    // With the package validator in front, a plugin manifest must be whole.
    Registry strict;
    EXPECT_EQ(errorOf(strict.registerPlugin(labelled("x", "1.0.0", &l))), Error::ValidationManifest);
}

TEST(Registry, ReplaceSwapsTheSameVersionAndAddsANewOne) {
    Registry r = lenient();
    std::string v1 = "first", v1b = "second", v2 = "two";
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.0.0", &v1)));
    auto displaced = r.replace(labelled("x", "1.0.0", &v1b));
    ASSERT_TRUE(displaced && *displaced);
    EXPECT_EQ((*displaced)->ctx, &v1);
    EXPECT_EQ(*call(r, "x"), R"({"ok":true,"data":"second"})");

    auto added = r.replace(labelled("x", "2.0.0", &v2));
    ASSERT_TRUE(added);
    EXPECT_FALSE(*added);
    EXPECT_EQ(*call(r, "x"), R"({"ok":true,"data":"two"})");
    EXPECT_EQ(*call(r, "x", "1.0.0"), R"({"ok":true,"data":"second"})"); // pinned callers keep theirs
    EXPECT_EQ(errorOf(call(r, "x", "3.0.0")), Error::NotFoundPlugin);
}

TEST(Registry, ResolveSatisfyingPrefersDevLinks) {
    Registry r = lenient();
    std::string l = "l";
    ASSERT_TRUE(r.registerPlugin(labelled("x", "2.3.0", &l)));
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.5.0", &l)));
    struct Case {
        std::string_view range;
        std::optional<std::string> version;
    } cases[] = {{"^2.0.0", "2.3.0"}, {"^1.0.0", "1.5.0"}, {"", "2.3.0"}, {"^3.0.0", std::nullopt}, {"1.5.0", "1.5.0"}};
    for (const Case &c : cases)
        EXPECT_EQ(r.resolveSatisfying("x", c.range), c.version) << c.range;

    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.0.0", &l, true)));
    EXPECT_EQ(r.resolveSatisfying("x", "^2.0.0"), "1.0.0");
    EXPECT_EQ(r.resolveSatisfying("x", "^9.0.0"), "1.0.0");
    EXPECT_EQ(r.resolveSatisfying("missing", ""), std::nullopt);
}

TEST(Registry, SplitNamespacedAction) {
    using Split = std::optional<std::pair<std::string_view, std::string_view>>;
    struct Case {
        std::string_view text;
        Split split;
    } cases[] = {
        {"hotkey.register", std::pair{"hotkey", "register"}},
        {"a.b.c", std::pair{"a", "b.c"}},
        {"x", std::nullopt},
        {".x", std::nullopt},
        {"x.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Registry::splitNamespacedAction(c.text), c.split) << c.text;
}

TEST(Registry, CopyPluginsHasOneValuePerNamespace) {
    Registry r = lenient();
    EXPECT_TRUE(r.copyPlugins().empty());
    std::string low = "low", high = "high", other = "other";
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.0.0", &low)));
    ASSERT_TRUE(r.registerPlugin(labelled("y", "1.0.0", &other)));
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.1.0", &high)));
    auto all = r.copyPlugins();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].ns, "x");
    EXPECT_EQ(all[0].ctx, &high);
    EXPECT_EQ(all[1].ns, "y");
}

TEST(Registry, BuiltInsStayBuiltIn) {
    Registry r = lenient();
    std::string builtin = "builtin", disk = "disk";
    ASSERT_TRUE(r.registerPlugin(labelled("clipboard", "0.1.0", &builtin, false, PluginKind::Builtin)));
    for (std::string_view version : {"0.1.0", "9.0.0", "0.0.1"}) {
        EXPECT_EQ(errorOf(r.registerPlugin(labelled("clipboard", version, &disk))),
                  Error::PluginAlreadyRegistered);
        EXPECT_FALSE(r.replace(labelled("clipboard", version, &disk, true)).has_value());
    }
    EXPECT_EQ(r.replace(labelled("clipboard", "0.1.0", &disk)).error(), Error::PluginAlreadyRegistered);
    auto info = r.highestEntry("clipboard");
    ASSERT_TRUE(info);
    EXPECT_EQ(r.removeEntry("clipboard", info->entry), std::nullopt);
    EXPECT_TRUE(r.removeAll({PluginKind::Wasm, PluginKind::Stdio}).empty());
    EXPECT_EQ(*call(r, "clipboard"), R"({"ok":true,"data":"builtin"})");
    EXPECT_TRUE(r.isBuiltinNamespace("clipboard"));
}

TEST(Registry, ARemovedEntryAnswersNotRegisteredToCallersThatHoldIt) {
    Registry r = lenient();
    std::string l = "l";
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.0.0", &l, true)));
    auto info = r.highestEntry("x");
    ASSERT_TRUE(info);
    auto removed = r.removeEntry("x", info->entry);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->ctx, &l);
    EXPECT_TRUE(info->entry->retired);
    EXPECT_FALSE(r.hasNamespace("x"));
    EXPECT_EQ(r.removeEntry("x", info->entry), std::nullopt); // only once
    // A re-added version is another entry: a stale handle does not take it out.
    ASSERT_TRUE(r.registerPlugin(labelled("x", "1.0.0", &l, true)));
    EXPECT_EQ(r.removeEntry("x", info->entry), std::nullopt);
    EXPECT_TRUE(r.hasNamespace("x"));
}
