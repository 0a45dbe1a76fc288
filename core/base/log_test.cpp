#include "core/base/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tovra;
namespace fs = std::filesystem;

namespace {

uint64_t lastSeq() {
    auto t = log::tail(0, 1);
    return t.empty() ? 0 : t.back().seq;
}

std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/tovra-log-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string str() const { return path.string(); }
};

// Sends fd 2 into a pipe for the lifetime of the object.
class StderrCapture {
public:
    StderrCapture() {
        ::pipe(fds_);
        saved_ = ::dup(2);
        ::dup2(fds_[1], 2);
        ::close(fds_[1]);
    }
    std::string finish() {
        ::dup2(saved_, 2);
        ::close(saved_);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds_[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        ::close(fds_[0]);
        return out;
    }

private:
    int fds_[2];
    int saved_;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { log::setStderrEnabled(false); }
    void TearDown() override { log::setStderrEnabled(true); }
};

} // namespace

TEST_F(LogTest, StderrLinesAndThreshold) {
    log::setStderrEnabled(true);
    uint64_t before = lastSeq();
    StderrCapture cap;
    log::info("probe", "hello");
    log::debug("s", "dropped everywhere");
    log::write(log::Level::Warning, "runtime", "plugin event dropped (loop full or closed): clipboard.changed");
    log::error("a b", "quote \" and\ttab stay raw");
    std::string long1025(1025, 'x');
    log::info("big", long1025);
    std::string out = cap.finish();
    EXPECT_EQ(out, "info(probe): hello\n"
                   "warning(runtime): plugin event dropped (loop full or closed): clipboard.changed\n"
                   "error(a b): quote \" and\ttab stay raw\n"
                   "info(big): " +
                       long1025 + "\n");

    auto t = log::tail(before, 100);
    ASSERT_EQ(t.size(), 4u); // the debug line reached no sink
    EXPECT_EQ(t[0].level, log::Level::Info);
    EXPECT_EQ(t[0].scope, "probe");
    EXPECT_EQ(t[0].msg, "hello");
    EXPECT_EQ(t[1].level, log::Level::Warning);
    EXPECT_EQ(t[2].level, log::Level::Error);
    EXPECT_EQ(t[3].msg, "<truncated>");
    EXPECT_NEAR(static_cast<double>(t[0].ts), static_cast<double>(time(nullptr)), 5);
}

TEST_F(LogTest, MessagesOverTheLimitAreReplacedForRingAndFile) {
    uint64_t before = lastSeq();
    log::info("t", std::string(1024, 'm'));
    log::info("t", std::string(1025, 'm'));
    log::info("t", "");
    auto t = log::tail(before, 10);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].msg, std::string(1024, 'm'));
    EXPECT_EQ(t[1].msg, "<truncated>");
    EXPECT_EQ(t[2].msg, "");
}

TEST_F(LogTest, JsonLineEscapesScopeAndMessage) {
    log::Entry e{7, 1700000000, log::Level::Warning, "a\"b\\", "x\ny\r\t\x01 \xC3\xA9"};
    EXPECT_EQ(log::formatJsonLine(e),
              R"({"ts":1700000000,"level":"warning","scope":"a\"b\\","msg":"x\ny\r\t\u0001 )"
              "\xC3\xA9\"}");
    EXPECT_EQ(log::levelName(log::Level::Debug), "debug");
    EXPECT_EQ(log::levelName(log::Level::Info), "info");
    EXPECT_EQ(log::levelName(log::Level::Error), "error");
}

TEST_F(LogTest, RingKeepsTheNewest2048WithSinceAndLimit) {
    uint64_t before = lastSeq();
    const int n = 2048 + 10;
    for (int i = 0; i < n; ++i)
        log::info("ring", "line " + std::to_string(i));
    uint64_t last = lastSeq();
    ASSERT_EQ(last, before + n);

    auto all = log::tail(0, 100000);
    ASSERT_EQ(all.size(), 2048u);
    EXPECT_EQ(all.front().msg, "line 10");
    EXPECT_EQ(all.front().seq, last - 2047);
    EXPECT_EQ(all.back().msg, "line 2057");
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_EQ(all[i].seq, all[i - 1].seq + 1);

    auto since = log::tail(last - 3, 2048);
    ASSERT_EQ(since.size(), 3u);
    EXPECT_EQ(since[0].msg, "line 2055");

    auto limited = log::tail(0, 2); // the newest two, oldest first
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_EQ(limited[0].msg, "line 2056");
    EXPECT_EQ(limited[1].msg, "line 2057");

    auto both = log::tail(last - 5, 2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].seq, last);

    EXPECT_TRUE(log::tail(last, 10).empty());
    EXPECT_TRUE(log::tail(last + 100, 10).empty());
    EXPECT_TRUE(log::tail(0, 0).empty());
}

TEST_F(LogTest, DevRingClipsLongTexts) {
    auto start = log::devTail(0, 1);
    uint64_t before = start.empty() ? 0 : start.back().seq;
    log::devAppend(std::string(1024, 'a'));
    log::devAppend(std::string(1025, 'b'));
    std::string accents;
    for (int i = 0; i < 600; ++i)
        accents += "\xC3\xA9"; // é, two bytes
    log::devAppend(accents);
    log::info("not", "in the dev ring");

    auto t = log::devTail(before, 10);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].seq, before + 1);
    EXPECT_EQ(t[0].text, std::string(1024, 'a'));
    EXPECT_EQ(t[1].text, std::string(1014, 'b') + " <clipped>");
    EXPECT_EQ(t[1].text.size(), 1024u);
    // Clipped at a character boundary, so the text stays valid UTF-8.
    EXPECT_TRUE(t[2].text.ends_with("\xC3\xA9 <clipped>"));
    EXPECT_LE(t[2].text.size(), 1024u);

    for (int i = 0; i < 2050; ++i)
        log::devAppend("d" + std::to_string(i));
    auto wrapped = log::devTail(0, 100000);
    ASSERT_EQ(wrapped.size(), 2048u);
    EXPECT_EQ(wrapped.back().text, "d2049");
    EXPECT_EQ(wrapped.front().text, "d2");
}

TEST_F(LogTest, FileSinkWritesJsonLinesWithMode0600) {
    TempDir dir;
    ASSERT_TRUE(log::attachFile(dir.str()));
    log::info("file", "first \"line\"");
    log::debug("file", "not written");
    log::detachFile(dir.str());
    log::info("file", "after detach");

    fs::path p = dir.path / "tovra.log";
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto ls = lines(readAll(p));
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_TRUE(ls[0].starts_with(R"({"ts":)")) << ls[0];
    EXPECT_TRUE(ls[0].ends_with(R"(,"level":"info","scope":"file","msg":"first \"line\""})")) << ls[0];

    // An existing file is continued.
    ASSERT_TRUE(log::attachFile(dir.str()));
    log::info("file", "second");
    log::detachFile(dir.str());
    ls = lines(readAll(p));
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_NE(ls[1].find(R"("msg":"second")"), std::string::npos);
}

TEST_F(LogTest, OpenFailureIsAWarningAndAnError) {
    uint64_t before = lastSeq();
    auto st = log::attachFile("/nonexistent-tovra-dir/x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), Error::FileNotFound);
    auto t = log::tail(before, 10);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].level, log::Level::Warning);
    EXPECT_EQ(t[0].scope, "runtime");
    EXPECT_EQ(t[0].msg, "log: cannot open /nonexistent-tovra-dir/x/tovra.log: FileNotFound");
    log::detachFile("/nonexistent-tovra-dir/x"); // harmless
}

TEST_F(LogTest, ExistingSizeCountsTowardsRotation) {
    TempDir dir;
    fs::path p = dir.path / "tovra.log";
    {
        std::ofstream old(p, std::ios::binary);
        old << std::string(log::kRotateBytes - 10, 'o');
    }
    ::chmod(p.c_str(), 0600);
    ASSERT_TRUE(log::attachFile(dir.str()));
    log::info("rot", "crosses the limit");
    log::info("rot", "fresh file");
    log::detachFile(dir.str());

    std::string rotated = readAll(dir.path / "tovra.log.1");
    EXPECT_EQ(rotated.size() > log::kRotateBytes, true);
    EXPECT_TRUE(rotated.ends_with("\"msg\":\"crosses the limit\"}\n"));
    auto ls = lines(readAll(p));
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_NE(ls[0].find("fresh file"), std::string::npos);
}

TEST_F(LogTest, RenameFailureTruncates) {
    TempDir dir;
    fs::path p = dir.path / "tovra.log";
    {
        std::ofstream old(p, std::ios::binary);
        old << std::string(log::kRotateBytes - 10, 'o');
    }
    // A non-empty directory in the way makes the rename fail.
    fs::create_directory(dir.path / "tovra.log.1");
    std::ofstream(dir.path / "tovra.log.1" / "keep") << "x";
    ASSERT_TRUE(log::attachFile(dir.str()));
    log::info("rot", "crosses the limit");
    EXPECT_EQ(fs::file_size(p), 0u);
    log::info("rot", "after truncation");
    log::detachFile(dir.str());
    auto ls = lines(readAll(p));
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_NE(ls[0].find("after truncation"), std::string::npos);
}

namespace {

// Writes `perThread` numbered lines from each of `threads` threads, then checks that every line
// is whole and present exactly once across tovra.log.1 and tovra.log.
void writeAndCheckNoLoss(const TempDir &dir, int threads, int perThread) {
    const std::string pad(100, 'p');
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; ++k)
        ts.emplace_back([&, k] {
            for (int i = 0; i < perThread; ++i)
                log::info("rot", "t" + std::to_string(k) + " i" + std::to_string(i) + " " + pad);
        });
    for (auto &t : ts)
        t.join();

    std::string older = readAll(dir.path / "tovra.log.1");
    std::string newer = readAll(dir.path / "tovra.log");
    ASSERT_GE(older.size(), log::kRotateBytes);
    ASSERT_LT(older.size(), log::kRotateBytes + 1024);
    ASSERT_LT(newer.size(), log::kRotateBytes);

    std::map<std::pair<int, int>, int> seen;
    for (const std::string *text : {&older, &newer}) {
        for (const std::string &l : lines(*text)) {
            ASSERT_TRUE(l.starts_with(R"({"ts":)")) << l.substr(0, 80);
            ASSERT_TRUE(l.ends_with(" " + pad + "\"}")) << l.substr(0, 80);
            size_t m = l.find("\"msg\":\"t");
            ASSERT_NE(m, std::string::npos) << l;
            int k = 0, i = 0;
            ASSERT_EQ(std::sscanf(l.c_str() + m, "\"msg\":\"t%d i%d", &k, &i), 2);
            ++seen[{k, i}];
        }
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
    for (const auto &[key, count] : seen)
        ASSERT_EQ(count, 1) << "t" << key.first << " i" << key.second;
}

} // namespace

TEST_F(LogTest, RotationUnderConcurrentWritersLosesNoLine) {
    TempDir dir;
    ASSERT_TRUE(log::attachFile(dir.str()));
    // About 6 MiB: one rotation.
    writeAndCheckNoLoss(dir, 4, 9500);
    log::detachFile(dir.str());
}

TEST_F(LogTest, TwoAttachesOfOneDirectoryShareOneSink) {
    TempDir dir;
    ASSERT_TRUE(log::attachFile(dir.str()));
    ASSERT_TRUE(log::attachFile(dir.str() + "/")); // another spelling of the same directory
    // A second sink would write every line twice and rotate twice.
    writeAndCheckNoLoss(dir, 2, 19000);

    log::detachFile(dir.str() + "/");
    log::info("share", "still open");
    log::detachFile(dir.str());
    log::info("share", "closed now");
    log::detachFile(dir.str()); // one too many: nothing
    std::string newer = readAll(dir.path / "tovra.log");
    EXPECT_NE(newer.find("still open"), std::string::npos);
    EXPECT_EQ(newer.find("closed now"), std::string::npos);
}

TEST_F(LogTest, TwoDirectoriesBothGetEveryLine) {
    TempDir a, b;
    ASSERT_TRUE(log::attachFile(a.str()));
    ASSERT_TRUE(log::attachFile(b.str()));
    log::warning("host", "both halves");
    log::detachFile(a.str());
    log::detachFile(b.str());
    EXPECT_NE(readAll(a.path / "tovra.log").find("both halves"), std::string::npos);
    EXPECT_NE(readAll(b.path / "tovra.log").find("both halves"), std::string::npos);
}

TEST_F(LogTest, FailedReopenAfterRotationWarnsOnceAndTheNextAttachRetries) {
    TempDir dir;
    fs::path p = dir.path / "tovra.log";
    {
        std::ofstream old(p, std::ios::binary);
        old << std::string(log::kRotateBytes - 10, 'o');
    }
    ASSERT_TRUE(log::attachFile(dir.str()));
    fs::remove_all(dir.path); // neither rename nor reopen can succeed now
    uint64_t before = lastSeq();
    log::info("rot", "crosses the limit");
    log::info("rot", "no file, no new warning");
    auto t = log::tail(before, 10);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].level, log::Level::Warning);
    EXPECT_EQ(t[1].msg, "log: cannot open " + p.string() + ": FileNotFound");
    EXPECT_EQ(t[2].msg, "no file, no new warning");

    // While the file stays missing, another attach fails and is not counted.
    auto again = log::attachFile(dir.str());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), Error::FileNotFound);

    fs::create_directory(dir.path);
    ASSERT_TRUE(log::attachFile(dir.str()));
    log::info("rot", "back again");
    log::detachFile(dir.str());
    log::info("rot", "one holder left");
    log::detachFile(dir.str());
    log::info("rot", "closed");
    std::string text = readAll(p);
    EXPECT_NE(text.find("back again"), std::string::npos);
    EXPECT_NE(text.find("one holder left"), std::string::npos);
    EXPECT_EQ(text.find("closed"), std::string::npos);
}

TEST_F(LogTest, RepeatedDropsAreLoggedOnceASecondWithTheirCount) {
    uint64_t before = lastSeq();
    log::DropReport drops;
    for (int i = 0; i < 500; ++i)
        drops.drop("runtime", "event dropped");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    drops.drop("runtime", "event dropped");
    auto t = log::tail(before, 10);
    ASSERT_EQ(t.size(), 2u); // the first at once, then one line for the rest
    EXPECT_EQ(t[0].msg, "event dropped");
    EXPECT_EQ(t[1].msg, "event dropped (500 dropped since the last report)");
    EXPECT_EQ(t[1].level, log::Level::Warning);
    EXPECT_EQ(drops.total(), 501u);
}
