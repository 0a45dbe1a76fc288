#include "core/plugins/builtin/fs.h"

#include "core/packages/digest.h"
#include "core/plugins/builtin/fake_platform.h"
#include "core/plugins/builtin/test_caller.h"
#include "core/plugins/test_support.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovra;
using namespace tovra::plugins;
using namespace tovra::plugins::testing;

namespace {

std::string os(std::string_view message) { return tovra::plugins::testing::errorText("OS", message); }

struct Files {
    TempDir dir;
    fs::State state;
    Caller caller;
    std::string p(std::string_view name) const { return (dir.path / std::string(name)).string(); }
    std::string run(std::string_view action, std::string_view params) {
        return caller.run(fs::dispatch, &state, action, params);
    }
    std::string onPath(std::string_view action, std::string_view path, std::string_view more = "") {
        std::string params = R"({"path":)";
        json::appendQuoted(params, path);
        return run(action, params + std::string(more) + "}");
    }
};

} // namespace

TEST(Fs, ReadsWritesAndInspectsFiles) {
    Files f;
    EXPECT_EQ(f.onPath("readText", f.p("missing")), R"({"ok":true,"data":{"found":false}})");
    EXPECT_EQ(f.onPath("read", f.p("missing")), R"({"ok":true,"data":{"found":false}})");
    EXPECT_EQ(f.onPath("stat", f.p("missing")), R"({"ok":true,"data":{"exists":false}})");

    EXPECT_EQ(f.onPath("writeText", f.p("t.txt"), R"(,"text":"caf\u00e9 \"q\"\n")"), kOkTrue);
    EXPECT_EQ(f.onPath("readText", f.p("t.txt")), R"({"ok":true,"data":{"found":true,"text":"café \"q\"\n"}})");
    EXPECT_EQ(f.onPath("stat", f.p("t.txt")), R"({"ok":true,"data":{"exists":true,"dir":false,"size":10}})");
    EXPECT_EQ(f.onPath("writeText", f.p("t.txt"), R"(,"text":"")"), kOkTrue); // empties it
    EXPECT_EQ(f.onPath("readText", f.p("t.txt")), R"({"ok":true,"data":{"found":true,"text":""}})");

    // Bytes that are not UTF-8 come back as numbers.
    EXPECT_EQ(f.onPath("write", f.p("b"), R"(,"bytes_b64":"aP8=")"), kOkTrue);
    EXPECT_EQ(f.onPath("readText", f.p("b")), R"({"ok":true,"data":{"found":true,"text":[104,255]}})");
    EXPECT_EQ(f.onPath("read", f.p("b")), R"({"ok":true,"data":{"found":true,"bytes_b64":"aP8="}})");

    EXPECT_EQ(f.onPath("write", f.p("no/such/dir/x"), R"(,"bytes_b64":"")"), os("FileNotFound"));
    EXPECT_EQ(f.onPath("readText", f.dir.path.string()), os("IsDir"));
    EXPECT_EQ(f.onPath("readText", f.p("b/x")), os("NotDir"));

    // A bare name is the process's working directory's.
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(f.dir.path);
    EXPECT_EQ(f.onPath("readText", "b"), R"({"ok":true,"data":{"found":true,"text":[104,255]}})");
    std::filesystem::current_path(cwd);
}

// Each action needs its own right; a refused one touches nothing.
TEST(Fs, EachActionNeedsTheRightItsTableGives) {
    Files f;
    ASSERT_EQ(f.onPath("writeText", f.p("t"), R"(,"text":"kept")"), kOkTrue); // no tovra: the core's own call
    std::vector<std::string> held;
    f.caller.call.grants = [&held](std::string_view p) { return std::find(held.begin(), held.end(), p) != held.end(); };
    struct Case {
        std::string_view action, more, needs;
    };
    const Case cases[] = {
        {"readText", "", "fs:read"}, {"read", "", "fs:read"},         {"stat", "", "fs:read"},
        {"list", "", "fs:read"},     {"pick", "", "fs:read"},         {"writeText", R"(,"text":"x")", "fs:write"},
        {"remove", "", "fs:write"},  {"write", R"(,"bytes_b64":"")", "fs:write"},
    };
    for (const auto &grant : {std::vector<std::string>{}, {"fs:other"}}) {
        held = grant;
        for (const Case &c : cases)
            EXPECT_EQ(f.onPath(c.action, f.p("t"), c.more),
                      errorText("PERMISSION_DENIED", "permission " + std::string(c.needs) + " not granted"))
                << c.action;
    }
    held = {"fs:write"};
    EXPECT_EQ(f.onPath("readText", f.p("t")), errorText("PERMISSION_DENIED", "permission fs:read not granted"));
    EXPECT_EQ(f.onPath("remove", f.p("gone")), kOkTrue);
    held = {"fs:read"};
    EXPECT_EQ(f.onPath("readText", f.p("t")), R"({"ok":true,"data":{"found":true,"text":"kept"}})");
    EXPECT_EQ(f.run("chmod", "{}"), errorText("UNKNOWN_ACTION", "fs.chmod")); // no right for what is no action
}

TEST(Fs, ListsRemovesAndFollowsLinksAsStatDoes) {
    Files f;
    std::filesystem::create_directory(f.p("sub"));
    writeFile(f.p("sub/file"), "x");
    std::filesystem::create_directory_symlink(f.p("sub"), f.p("link"));
    EXPECT_TRUE(f.onPath("stat", f.p("link")).starts_with(R"({"ok":true,"data":{"exists":true,"dir":true,"size":)"));
    std::string listed = f.onPath("list", f.dir.path.string());
    EXPECT_NE(listed.find(R"({"name":"sub","dir":true})"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"({"name":"link","dir":false})"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(R"("name":".")"), std::string::npos) << listed;
    constexpr std::string_view kEmpty = R"({"ok":true,"data":{"entries":[]}})";
    EXPECT_EQ(f.onPath("list", f.p("sub/file")), kEmpty);
    EXPECT_EQ(f.onPath("list", f.p("missing")), kEmpty);

    EXPECT_EQ(f.onPath("remove", f.p("missing")), kOkTrue);
    EXPECT_EQ(f.onPath("remove", f.p("sub")), os("IsDir"));
    EXPECT_EQ(f.onPath("remove", f.p("link")), kOkTrue); // the link, not what it leads to
    EXPECT_TRUE(std::filesystem::exists(f.p("sub/file")));
    EXPECT_EQ(f.onPath("remove", f.p("sub/file")), kOkTrue);
    EXPECT_FALSE(std::filesystem::exists(f.p("sub/file")));
}

TEST(Fs, ReadsStopAt64MiB) {
    Files f;
    std::string big(fs::kMaxReadBytes - 1, 'a');
    writeFile(f.p("big"), big);
    std::string reply = f.onPath("read", f.p("big"));
    EXPECT_TRUE(reply.starts_with(R"({"ok":true,"data":{"found":true,"bytes_b64":"YWFh)")) << reply.substr(0, 80);
    EXPECT_EQ(reply.size(), tovra::encodeBase64(big).size() + 48);
    writeFile(f.p("big"), big + "a");
    EXPECT_EQ(f.onPath("read", f.p("big")), os("StreamTooLong"));
    EXPECT_EQ(f.onPath("readText", f.p("big")), os("StreamTooLong"));
    // A pipe with no writer neither hangs nor fails.
    ASSERT_EQ(::mkfifo(f.p("fifo").c_str(), 0600), 0);
    EXPECT_EQ(f.onPath("readText", f.p("fifo")), R"({"ok":true,"data":{"found":true,"text":""}})");
}

TEST(Fs, BadParamsNameWhatIsMissing) {
    Files f;
    struct Case {
        std::string_view action, params, reply;
    } cases[] = {
        {"readText", "{nope", "path"},
        {"read", "[]", "path"},
        {"stat", R"({"path":1})", "path"},
        {"list", "{}", "path"},
        {"remove", R"({"path":"a\u0000b"})", "path"},
        {"writeText", "{nope", "bad json"},
        {"write", "[]", "expected object"},
        {"writeText", R"({"text":"x"})", "missing path"},
        {"write", R"({"path":"/tmp/x\u0000y","bytes_b64":""})", "missing path"},
        {"writeText", R"({"path":"/tmp/x"})", "missing text"},
        {"write", R"({"path":"/tmp/x"})", "missing bytes_b64"},
        {"write", R"({"path":"/tmp/x","bytes_b64":"QUJ"})", "bad base64"},
        {"pick", "{nope", "bad json"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.run(c.action, c.params), invalid(c.reply)) << c.action << " " << c.params;
    EXPECT_EQ(f.run("chmod\"", "{}"), R"({"ok":false,"error":{"code":"UNKNOWN_ACTION","message":"fs.chmod\""}})");
}

TEST(Fs, TheRuntimesOwnDirectoriesAreOutOfReach) {
    Files f;
    std::string data = f.p("data"), plugins = f.p("elsewhere/plugins"); // not made yet
    writeFile(data + "/tovra.sqlite3", "db");
    f.state.protect({data, plugins});
    std::filesystem::create_directory_symlink(data, f.p("alias"));
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(f.dir.path);
    std::string ways[] = {
        data + "/tovra.sqlite3",
        data,
        data + "/",
        f.p("alias/tovra.sqlite3"),
        f.p("sub/../data/tovra.sqlite3"),
        f.p("nothing/../data/./tovra.sqlite3"),
        "data/tovra.sqlite3",
        "./alias",
        plugins + "/x/1.0.0/tplugin.json",
    };
    for (const std::string &w : ways) {
        EXPECT_EQ(f.onPath("readText", w), os("AccessDenied")) << w;
        EXPECT_EQ(f.onPath("stat", w), os("AccessDenied")) << w;
        EXPECT_EQ(f.onPath("remove", w), os("AccessDenied")) << w;
        EXPECT_EQ(f.onPath("writeText", w, R"(,"text":"x")"), os("AccessDenied")) << w;
        EXPECT_EQ(f.onPath("list", w), R"({"ok":true,"data":{"entries":[]}})") << w;
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(std::filesystem::file_size(data + "/tovra.sqlite3"), 2u);
    EXPECT_FALSE(std::filesystem::exists(plugins));
    // Beside them is fine, names that merely begin alike included.
    EXPECT_EQ(f.onPath("writeText", f.p("data2"), R"(,"text":"x")"), kOkTrue);
    EXPECT_EQ(f.onPath("stat", f.dir.path.string()).substr(0, 32), R"({"ok":true,"data":{"exists":true)");
}

TEST(Fs, LinksLeadOnlyWhereTheCheckSaw) {
    Files f;
    std::string data = f.p("data");
    writeFile(data + "/tovra.sqlite3", "db");
    f.state.protect({data});
    namespace stdfs = std::filesystem;
    // A link whose target is missing would have the write create the target.
    stdfs::create_symlink(data + "/planted", f.p("dangling"));
    stdfs::create_symlink("data/../data/planted2", f.p("relative-dangling"));
    // A second name of a root's file is that file.
    ASSERT_EQ(::link((data + "/tovra.sqlite3").c_str(), f.p("hard").c_str()), 0);
    for (const char *name : {"dangling", "relative-dangling", "hard"}) {
        EXPECT_EQ(f.onPath("writeText", f.p(name), R"(,"text":"x")"), os("AccessDenied")) << name;
        EXPECT_EQ(f.onPath("readText", f.p(name)), os("AccessDenied")) << name;
    }
    EXPECT_FALSE(stdfs::exists(data + "/planted"));
    EXPECT_FALSE(stdfs::exists(data + "/planted2"));
    EXPECT_EQ(stdfs::file_size(data + "/tovra.sqlite3"), 2u);
    // Removing a name removes that name, never what it leads to.
    EXPECT_EQ(f.onPath("remove", f.p("hard")), kOkTrue);
    EXPECT_EQ(stdfs::file_size(data + "/tovra.sqlite3"), 2u);

    // Links the user made outside the roots lead where they always did, a missing target's too.
    stdfs::create_directory(f.p("real"));
    stdfs::create_directory_symlink(f.p("real"), f.p("via"));
    stdfs::create_symlink(f.p("real/new.txt"), f.p("to-new"));
    EXPECT_EQ(f.onPath("writeText", f.p("via/a.txt"), R"(,"text":"a")"), kOkTrue);
    EXPECT_EQ(f.onPath("writeText", f.p("to-new"), R"(,"text":"n")"), kOkTrue);
    EXPECT_EQ(f.onPath("readText", f.p("real/new.txt")), R"({"ok":true,"data":{"found":true,"text":"n"}})");
    EXPECT_EQ(f.onPath("stat", f.p("via")).substr(0, 43), R"({"ok":true,"data":{"exists":true,"dir":true)");
    EXPECT_EQ(f.onPath("list", f.p("via")).find("a.txt") != std::string::npos, true);
    EXPECT_EQ(f.onPath("remove", f.p("to-new")), kOkTrue);
    EXPECT_TRUE(stdfs::exists(f.p("real/new.txt")));
    EXPECT_FALSE(stdfs::is_symlink(f.p("to-new")));
    // A file of two names on a root's file system is refused: there is no telling whether the
    // other name is in a root.
    ASSERT_EQ(::link(f.p("real/a.txt").c_str(), f.p("a2.txt").c_str()), 0);
    EXPECT_EQ(f.onPath("readText", f.p("a2.txt")), os("AccessDenied"));
    // A loop of links is refused, not followed for ever.
    stdfs::create_symlink(f.p("loop2"), f.p("loop1"));
    stdfs::create_symlink(f.p("loop1"), f.p("loop2"));
    EXPECT_NE(f.onPath("writeText", f.p("loop1"), R"(,"text":"x")"), kOkTrue);
}

TEST(Fs, PickAsksThePlatformAsSent) {
    Files f;
    EXPECT_EQ(f.run("pick", R"({"mode":"save"})"), R"({"ok":true,"data":{"found":false}})"); // no platform
    FakePlatform fake;
    EXPECT_EQ(f.run("pick", R"({"mode":"Save","name":"a.txt"})"), R"({"ok":true,"data":{"found":false}})");
    fake.pickAnswer = "/home/u/\"chosen\"";
    EXPECT_EQ(f.run("pick", "[1]"), R"({"ok":true,"data":{"found":true,"path":"/home/u/\"chosen\""}})");
    EXPECT_EQ(f.run("pick", R"({"mode":7})"), R"({"ok":true,"data":{"found":true,"path":"/home/u/\"chosen\""}})");
    EXPECT_EQ(fake.picks, (std::vector<std::pair<std::string, std::string>>{
                              {"Save", "a.txt"}, {"open", ""}, {"open", ""}}));
}
