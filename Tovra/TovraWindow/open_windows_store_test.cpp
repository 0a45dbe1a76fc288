#include "Tovra/TovraWindow/open_windows_store.h"

#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace tovra::host {
namespace {

using testing::TempDir;

std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

bool waitFor(const std::function<bool()> &cond) {
    for (int i = 0; i < 6000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(OpenWindowsStore, FirstRecordWritesAfterTheDelaySortedAndPrivate) {
    TempDir dir;
    std::string path = dir.path + "/open_windows.json";
    OpenWindowsStore store(path, 0.05);
    EXPECT_TRUE(store.all().empty());
    store.record("zeta", {1, 2, 300, 400});
    store.record("alpha", {5, 6, -70, 80}); // extents are kept non-negative
    ASSERT_TRUE(waitFor([&] { return store.writes() == 1; }));
    EXPECT_EQ(slurp(path), R"([{"appId":"alpha","x":5.0,"y":6.0,"width":70.0,"height":80.0},)"
                           R"({"appId":"zeta","x":1.0,"y":2.0,"width":300.0,"height":400.0}])");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    store.record("alpha", {5, 6, 70, 80}); // the same frame: nothing to write
    EXPECT_FALSE(store.flushPending());
}

TEST(OpenWindowsStore, ABurstGivesOneWriteAndForgetWritesAtOnce) {
    TempDir dir;
    std::string path = dir.path + "/w.json";
    OpenWindowsStore store(path, 3600); // the delay never passes in this test
    for (int i = 0; i < 50; ++i)
        store.record("a", {double(i), 0, 10, 10});
    EXPECT_EQ(store.writes(), 0);
    store.forget("nobody"); // no entry: no write
    EXPECT_EQ(store.writes(), 0);
    store.forget("a"); // writes at once, and the pending save is contained in it
    EXPECT_EQ(store.writes(), 1);
    EXPECT_EQ(slurp(path), "[]");
    EXPECT_FALSE(store.flushPending());
}

TEST(OpenWindowsStore, AtQuitThePendingFrameIsWrittenAndClosingWindowsForgetNothing) {
    TempDir dir;
    std::string path = dir.path + "/w.json";
    OpenWindowsStore store(path, 3600);
    store.record("a", {1, 2, 300, 400});
    store.record("b", {9, 9, 300, 400});
    store.holdForQuit(); // the moved frame was still waiting for its delay
    EXPECT_EQ(store.writes(), 1);
    const std::string atQuit = slurp(path);
    EXPECT_NE(atQuit.find(R"("appId":"a","x":1.0)"), std::string::npos);
    // The windows close on the way out, and one more moves as it goes.
    store.forget("a");
    store.forget("b");
    store.record("a", {0, 0, 10, 10});
    store.holdForQuit();
    EXPECT_EQ(store.writes(), 1);
    EXPECT_EQ(slurp(path), atQuit);
    EXPECT_EQ(store.all().size(), 2u);
    EXPECT_EQ(OpenWindowsStore(path).all(), store.all()); // what the next launch reads
}

TEST(OpenWindowsStore, LoadingTable) {
    struct Case {
        const char *name, *file;
        std::vector<std::string> ids;
    } cases[] = {
        {"missing height ignores the whole file", R"([{"appId":"a","x":1,"y":2,"width":3}])", {}},
        {"a later duplicate wins", R"([{"appId":"a","x":1,"y":2,"width":3,"height":4},{"appId":"a","x":9,"y":2,"width":3,"height":4}])", {"a"}},
        {"a string coordinate fails", R"([{"appId":"a","x":"1","y":2,"width":3,"height":4}])", {}},
        {"an infinite width fails", R"([{"appId":"a","x":0,"y":1,"width":1E400,"height":4}])", {}},
        {"not an array", R"({"appId":"a"})", {}},
        {"not JSON", "[{", {}},
        {"two entries", R"([{"appId":"b","x":0,"y":0,"width":1,"height":1},{"appId":"a","x":0,"y":0,"width":1,"height":1}])", {"a", "b"}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.path + "/w.json";
        spit(path, c.file);
        OpenWindowsStore store(path, 3600);
        std::vector<std::string> ids;
        for (auto &e : store.all())
            ids.push_back(e.appId);
        EXPECT_EQ(ids, c.ids) << c.name;
        if (std::string(c.name).find("duplicate") != std::string::npos)
            EXPECT_EQ(store.frame("a")->x, 9);
    }
}

TEST(OpenWindowsStore, AnIgnoredFileIsReplacedByTheNextWrite) {
    TempDir dir;
    std::string path = dir.path + "/w.json";
    spit(path, R"([{"appId":"old","x":1}])");
    OpenWindowsStore store(path, 3600);
    store.record("new", {0, 0, 1, 1});
    ASSERT_TRUE(store.flushPending());
    EXPECT_EQ(slurp(path), R"([{"appId":"new","x":0.0,"y":0.0,"width":1.0,"height":1.0}])");
}

TEST(OpenWindowsStore, NeverReadsAFifoOrADirectory) {
    TempDir dir;
    std::string fifo = dir.path + "/fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenWindowsStore a(fifo, 3600); // returns at once: a FIFO is not opened for reading
    EXPECT_TRUE(a.all().empty());
    OpenWindowsStore b(dir.path, 3600);
    EXPECT_TRUE(b.all().empty());
    b.record("x", {0, 0, 1, 1});
    EXPECT_TRUE(b.flushPending()); // the write fails silently; the entry stays in memory
    EXPECT_EQ(b.writes(), 0);
    EXPECT_TRUE(b.frame("x").has_value());
}

} // namespace
} // namespace tovra::host
