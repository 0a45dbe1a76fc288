#include "TovraNativeRuntime/core/data_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

using namespace tovra::native;

namespace {

Object obj(std::string_view text) { return parseJSON(text)->asObject(); }

// Records every request; answers "data.list" and "data.subscribe" from queues.
class Recorder final : public DataDispatcher {
public:
    std::vector<std::string> requests; // "<action> <params JSON>"
    std::deque<std::optional<std::string>> lists, subs;

    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &params) override {
        requests.push_back(std::string(action) + " " + (params ? toJSON(Value(*params)) : "none"));
        auto &queue = action == "data.list" ? lists : subs;
        if (queue.empty())
            return std::nullopt;
        auto r = queue.front();
        queue.pop_front();
        return r;
    }
};

std::string list(std::string_view data) { return R"({"ok":true,"data":)" + std::string(data) + "}"; }

struct Fixture {
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    DataController dc{rec};
};

TEST(DataController, ListKeysSortMembersAndTreatEmptyAsNone) {
    EXPECT_EQ(DataController::listKey("notes", std::nullopt), "notes\x01");
    EXPECT_EQ(DataController::listKey("notes", Object()), "notes\x01");
    EXPECT_EQ(DataController::listKey("notes", obj(R"({"where":{"done":false,"a":1},"limit":5})")),
              "notes\x01{\"limit\":5,\"where\":{\"a\":1,\"done\":false}}");
}

TEST(DataController, SubscribeFetchesCleanedQueryAndSubscribesItUnchanged) {
    Fixture f;
    f.rec->subs.push_back(list(R"({"subscription_id":"s1"})"));
    f.dc.subscribe("notes", obj(R"({"where":{"a":"","b":null}})"), 20, false);
    ASSERT_EQ(f.rec->requests.size(), 2u);
    EXPECT_EQ(f.rec->requests[0], R"(data.list {"collection":"notes","query":{"limit":20,"offset":0}})");
    EXPECT_EQ(f.rec->requests[1], R"(data.subscribe {"collection":"notes","query":{"where":{"a":"","b":null}}})");
    f.dc.setPage("notes", -5);
    EXPECT_EQ(f.rec->requests.back(), R"(data.list {"collection":"notes","query":{"limit":20,"offset":0}})");
    f.dc.subscribe("notes", obj(R"({"where":{"a":"","b":null}})"), 20, false);
    EXPECT_EQ(f.rec->requests.size(), 4u) << "one subscription per key";

    f.dc.subscribe("notes", obj(R"({"where":{"a":"","c":"x"}})"), std::nullopt, false);
    EXPECT_EQ(f.rec->requests[4], R"(data.list {"collection":"notes","query":{"where":{"c":"x"}}})");
}

TEST(DataController, EmptyQueryAndNoQueryShareAKey) {
    Fixture f;
    f.dc.subscribe("a", Object(), std::nullopt, false);
    f.dc.subscribe("b", std::nullopt, std::nullopt, false);
    EXPECT_EQ(f.rec->requests, (std::vector<std::string>{
                                   R"(data.list {"collection":"a"})", R"(data.subscribe {"collection":"a","query":{}})",
                                   R"(data.list {"collection":"b"})", R"(data.subscribe {"collection":"b"})"}));
    f.dc.subscribe("", std::nullopt, 5, false);
    EXPECT_EQ(f.rec->requests.size(), 4u);
    EXPECT_TRUE(f.dc.items("", std::nullopt).empty());
}

TEST(DataController, RowsAndPagesFromReplies) {
    Fixture f;
    f.rec->lists = {list(R"({"items":[{"id":"A","data":{"id":"X","title":"Milk"}},3],"records":[1],"has_more":true,"total":12.5})"),
                    list(R"({"items":"no","records":[{"id":"B"}],"total":"7"})"),
                    std::string("not json"),
                    list(R"([1])"),
                    R"({"ok":false,"error":{"code":"X"},"data":{"items":[]}})",
                    std::nullopt};
    f.dc.subscribe("notes", std::nullopt, 10, false);
    EXPECT_EQ(toJSON(Value(List(f.dc.items("notes", std::nullopt, true)))),
              R"([{"id":"A","data":{"id":"X","title":"Milk"},"title":"Milk"},3])");
    EXPECT_EQ(f.dc.page("notes"), (DataController::PageState{0, 10, true, 12, false, 10}));
    f.dc.setPage("notes", 10);
    EXPECT_EQ(toJSON(Value(List(f.dc.items("notes", std::nullopt, true)))), R"([{"id":"B"}])");
    EXPECT_EQ(f.dc.page("notes"), (DataController::PageState{10, 10, false, 12, false, 10}));
    for (int i = 0; i < 4; ++i) // unreadable, no object data, an error envelope, no reply
        f.dc.setPage("notes", 20);
    EXPECT_EQ(toJSON(Value(List(f.dc.items("notes", std::nullopt, true)))), R"([{"id":"B"}])");
    EXPECT_EQ(f.dc.page("notes")->hasMore, false);
    EXPECT_EQ(f.dc.page("notes")->offset, 20);
}

TEST(DataController, InfiniteListsGrowWhileThereIsMore) {
    Fixture f;
    f.rec->lists = {list(R"({"items":[],"has_more":true})"), list(R"({"items":[],"has_more":false})")};
    f.dc.subscribe("feed", std::nullopt, 10, true);
    f.dc.loadMore("feed", std::nullopt);
    f.dc.loadMore("feed", std::nullopt);
    EXPECT_EQ(f.rec->requests[0], R"(data.list {"collection":"feed","query":{"limit":10}})");
    EXPECT_EQ(f.rec->requests[2], R"(data.list {"collection":"feed","query":{"limit":20}})");
    EXPECT_EQ(f.rec->requests.size(), 3u) << "no more after has_more false";
    f.dc.loadMore("other", std::nullopt);
    EXPECT_EQ(f.rec->requests.size(), 3u);
}

TEST(DataController, AWindowThatGrowsForEverSaturates) {
    Fixture f;
    f.rec->lists = {list(R"({"has_more":true})"), list(R"({"has_more":true})")};
    f.dc.subscribe("feed", std::nullopt, INT64_MAX, true);
    f.dc.loadMore("feed", std::nullopt);
    EXPECT_EQ(f.dc.page("feed")->windowLimit, INT64_MAX);
    EXPECT_EQ(f.rec->requests.back(), R"(data.list {"collection":"feed","query":{"limit":9223372036854775807}})");
}

TEST(DataController, AHeldWindowStopsAtItsBound) {
    Fixture f;
    f.rec->lists = {list(R"({"has_more":true})"), list(R"({"has_more":true})"), list(R"({"has_more":true})")};
    f.dc.subscribe("feed", std::nullopt, 400, true);
    f.dc.loadMore("feed", std::nullopt, 1000);
    f.dc.loadMore("feed", std::nullopt, 1000);
    EXPECT_EQ(f.rec->requests.back(), R"(data.list {"collection":"feed","query":{"limit":1000}})");
    size_t n = f.rec->requests.size();
    f.dc.loadMore("feed", std::nullopt, 1000);
    EXPECT_EQ(f.rec->requests.size(), n) << "a window at its bound asks no more";
}

TEST(DataController, ReRegistrationKeepsPagingAndRaisesTheWindow) {
    Fixture f;
    f.rec->lists = {list(R"({"items":[],"total":40})")};
    f.rec->subs = {list(R"({"subscription_id":"s"})")};
    f.dc.subscribe("n", std::nullopt, 20, false);
    f.dc.setPage("n", 20);
    f.dc.subscribe("n", std::nullopt, 30, false);
    EXPECT_EQ(f.dc.page("n"), (DataController::PageState{20, 30, false, 40, false, 30}));
    f.dc.subscribe("n", std::nullopt, 10, false);
    EXPECT_EQ(f.dc.page("n")->windowLimit, 30);
    // An unpaged view over the same query (a chart) reads every row and leaves the list its page.
    f.dc.subscribe("n", std::nullopt, std::nullopt, false);
    EXPECT_EQ(f.dc.page("n"), (DataController::PageState{20, 10, false, 40, false, 30}));
    EXPECT_EQ(f.rec->requests.back(), R"(data.subscribe {"collection":"n"})");
    EXPECT_EQ(f.rec->requests[f.rec->requests.size() - 2], R"(data.list {"collection":"n"})");
}

TEST(DataController, APagedListAndAnUnpagedViewOfOneQueryKeepTheirOwnRows) {
    Fixture f;
    f.rec->lists = {list(R"({"items":[1,2],"has_more":true})"), list(R"({"items":[1,2,3,4]})"),
                    list(R"({"items":[3,4],"has_more":false})")};
    const auto q = obj(R"({"orderBy":"a"})");
    f.dc.subscribe("n", q, 2, false);
    f.dc.subscribe("n", q, std::nullopt, false);
    EXPECT_EQ(toJSON(Value(List(f.dc.items("n", q, true)))), "[1,2]");
    EXPECT_EQ(toJSON(Value(List(f.dc.items("n", q)))), "[1,2,3,4]");
    f.dc.setPage("n", 2);
    EXPECT_EQ(f.rec->requests.back(), R"(data.list {"collection":"n","query":{"orderBy":"a","limit":2,"offset":2}})");
    EXPECT_EQ(toJSON(Value(List(f.dc.items("n", q, true)))), "[3,4]");
    EXPECT_EQ(toJSON(Value(List(f.dc.items("n", q)))), "[1,2,3,4]");
}

TEST(DataController, PagingActsOnTheLastFirstRegisteredKey) {
    Fixture f;
    f.dc.subscribe("n", obj(R"({"orderBy":"a"})"), 5, false);
    f.dc.subscribe("n", obj(R"({"orderBy":"b"})"), 7, false);
    f.dc.subscribe("n", obj(R"({"orderBy":"a"})"), 5, false);
    EXPECT_EQ(f.dc.page("n")->pageSize, 7);
    f.dc.setPage("n", 14);
    EXPECT_EQ(f.rec->requests.back(), R"(data.list {"collection":"n","query":{"orderBy":"b","limit":7,"offset":14}})");
}

TEST(DataController, SubscriptionIdsAndInvalidation) {
    Fixture f;
    f.rec->subs = {list(R"({"subscription_id":42})"), list(R"({"subscription_id":true})"), list(R"({"x":1})")};
    f.dc.subscribe("a", std::nullopt, std::nullopt, false);
    f.dc.subscribe("b", std::nullopt, std::nullopt, false);
    f.dc.subscribe("b", std::nullopt, std::nullopt, false);
    EXPECT_EQ(f.rec->requests.size(), 6u) << "no id recorded: the subscription is tried again";
    size_t before = f.rec->requests.size();
    f.dc.noticeInvalidated(Value("other-window"));
    f.dc.noticeInvalidated(Value(42));
    EXPECT_EQ(f.rec->requests.size(), before);
    f.dc.noticeInvalidated(Value("42"));
    EXPECT_EQ(f.rec->requests.back(), R"(data.list {"collection":"a"})");
}

TEST(DataController, ADroppedDispatcherSendsNothingAndKeepsTheCache) {
    auto rec = std::make_shared<Recorder>();
    rec->lists = {list(R"({"items":[1]})")};
    DataController dc(rec);
    dc.subscribe("a", std::nullopt, 5, false);
    rec.reset();
    dc.setPage("a", 5);
    dc.subscribe("a", std::nullopt, 5, false);
    EXPECT_EQ(toJSON(Value(List(dc.items("a", std::nullopt, true)))), "[1]");

    DataController noop(NoopDataDispatcher::shared());
    noop.subscribe("a", std::nullopt, std::nullopt, false);
    EXPECT_TRUE(noop.items("a", std::nullopt).empty());
}

TEST(DataController, ParsePayload) {
    EXPECT_FALSE(DataController::parsePayload(std::nullopt));
    EXPECT_FALSE(DataController::parsePayload(R"({"ok":true,"data":[1]})"));
    EXPECT_FALSE(DataController::parsePayload(R"({"ok":"true","data":{}})"));
    EXPECT_FALSE(DataController::parsePayload(R"({"data":{}})"));
    EXPECT_EQ(toJSON(Value(*DataController::parsePayload(R"({"ok":true,"data":{"html":"<p>"}})"))), R"({"html":"<p>"})");
}

} // namespace

// With a poster, the notices that arrive before the loop's next turn join one fetch per key;
// a notice after that fetch began asks for one more; each key is fetched on its own; a fetch
// still due when the poster is replaced, or the controller is gone, does nothing.
TEST(DataController, NoticesOfABurstJoinOneFetchPerKey) {
    std::deque<std::function<void()>> loop;
    auto turn = [&loop] {
        auto tasks = std::move(loop);
        loop.clear();
        for (auto &t : tasks)
            t();
    };
    auto fetches = [](const Recorder &r, std::string_view collection) {
        return std::count_if(r.requests.begin(), r.requests.end(), [&](const std::string &q) {
            return q.starts_with("data.list") && q.find("\"" + std::string(collection) + "\"") != std::string::npos;
        });
    };
    Fixture f;
    f.rec->subs = {list(R"({"subscription_id":"s1"})"), list(R"({"subscription_id":"s2"})")};
    f.dc.subscribe("notes", std::nullopt, std::nullopt, false);
    f.dc.subscribe("tags", std::nullopt, std::nullopt, false);
    f.dc.setPoster([&loop](std::function<void()> t) { loop.push_back(std::move(t)); });
    struct Round {
        int notesNotices, tagsNotices;
        long notesAfter, tagsAfter; // fetches of each after the turn
    } rounds[] = {
        {50, 0, 2, 1},
        {1, 3, 3, 2},
        {0, 0, 3, 2},
    };
    for (const Round &r : rounds) {
        for (int i = 0; i < r.notesNotices; ++i)
            f.dc.noticeInvalidated(Value("s1"));
        for (int i = 0; i < r.tagsNotices; ++i)
            f.dc.noticeInvalidated(Value("s2"));
        EXPECT_EQ(f.dc.fetchesDue(), size_t(r.notesNotices > 0) + size_t(r.tagsNotices > 0));
        turn();
        EXPECT_EQ(fetches(*f.rec, "notes"), r.notesAfter);
        EXPECT_EQ(fetches(*f.rec, "tags"), r.tagsAfter);
    }
    // What was due when the poster is replaced is forgotten.
    f.rec->lists.clear();
    f.dc.noticeInvalidated(Value("s1"));
    f.dc.setPoster([&loop](std::function<void()> t) { loop.push_back(std::move(t)); });
    turn();
    EXPECT_EQ(fetches(*f.rec, "notes"), 3) << "a replaced poster forgets what was due";
    f.dc.noticeInvalidated(Value("s1"));
    EXPECT_EQ(f.dc.fetchesDue(), 1u);
    {
        auto gone = std::make_unique<DataController>(f.rec);
        f.rec->subs = {list(R"({"subscription_id":"s9"})")};
        gone->subscribe("late", std::nullopt, std::nullopt, false);
        gone->setPoster([&loop](std::function<void()> t) { loop.push_back(std::move(t)); });
        gone->noticeInvalidated(Value("s9"));
    }
    turn();
    EXPECT_EQ(fetches(*f.rec, "notes"), 4);
    EXPECT_EQ(fetches(*f.rec, "late"), 1) << "the controller's own first fetch only";
}
