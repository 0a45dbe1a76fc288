#include "TovraNativeRuntime/core/toast_store.h"

#include <gtest/gtest.h>

using namespace tovra::native;

namespace {

// A store with a hand-driven clock: scheduled removals run when the test says.
struct Fixture {
    ToastStore store;
    std::vector<std::pair<double, std::function<void()>>> timers;
    Fixture() {
        store.setScheduler([this](double ms, std::function<void()> f) { timers.emplace_back(ms, std::move(f)); });
    }
    int64_t push(const char *app, const char *json) { return store.push(app, parseJSON(json)).value_or(-1); }
};

} // namespace

TEST(ToastStore, MissingOrMistypedPositionAndDurationTakeTheCoreDefaults) {
    Fixture f;
    struct Case {
        const char *params;
        const char *position;
        double duration; // -1: no removal scheduled
    } cases[] = {
        {R"({"title":"a"})", "top", 4000},
        {R"({"title":"a","position":7,"duration":"1500"})", "top", 4000},
        {R"({"title":"a","position":"bottom","duration":1500})", "bottom", 1500},
        {R"({"title":"a","position":"left","duration":0})", "left", -1},
        {R"({"title":"a","duration":-3})", "top", -1},
        {R"("just text")", "top", 4000},
    };
    for (const auto &c : cases) {
        f.timers.clear();
        int64_t id = f.push("x", c.params);
        ASSERT_GT(id, 0) << c.params;
        EXPECT_EQ(f.store.toasts().back().position, c.position) << c.params;
        if (c.duration < 0) {
            EXPECT_TRUE(f.timers.empty()) << c.params;
        } else {
            ASSERT_EQ(f.timers.size(), 1u) << c.params;
            EXPECT_EQ(f.timers[0].first, c.duration) << c.params;
        }
    }
    EXPECT_EQ(f.store.toasts().back().title, "just text");
}

TEST(ToastStore, KeepsTheFiveNewestAcrossTovrasAndGroupsThem) {
    Fixture f;
    // Nothing to show: no id used.
    EXPECT_EQ(f.store.push("a", parseJSON(R"({"duration":5})")), std::nullopt);
    EXPECT_EQ(f.store.push("a", parseJSON("[1]")), std::nullopt);
    std::vector<int64_t> ids;
    const char *params[] = {R"({"title":"1","position":"top"})", R"({"title":"2","position":"bottom"})",
                            R"({"title":"3","position":"top"})", R"({"title":"4","position":"bottom"})",
                            R"({"title":"5","position":"top"})", R"({"title":"6","position":"bottom"})"};
    for (int i = 0; i < 6; ++i)
        ids.push_back(f.push(i % 2 ? "b" : "a", params[i]));
    EXPECT_EQ(ids.front(), 1);
    ASSERT_EQ(f.store.toasts().size(), 5u);
    EXPECT_EQ(f.store.toasts().front().title, "2");
    auto titles = [](const std::vector<ToastEntry> &g) {
        std::string s;
        for (const auto &e : g)
            s += e.title;
        return s;
    };
    EXPECT_EQ(titles(f.store.group("a", "top")), "53");
    EXPECT_EQ(titles(f.store.group("b", "bottom")), "246");
    // The timer of a toast removes only that toast, and one already gone changes nothing.
    f.timers[2].second();
    EXPECT_EQ(titles(f.store.group("a", "top")), "5");
    f.timers[2].second();
    f.timers[0].second();
    EXPECT_EQ(f.store.toasts().size(), 4u);
}
