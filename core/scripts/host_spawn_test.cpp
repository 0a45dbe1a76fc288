#include "core/scripts/host_spawn.h"

#include "core/scripts/js_bindings.h"
#include "core/scripts/js_text.h"
#include "core/scripts/native_support.h"
#include "core/scripts/run_capture.h"
#include "core/scripts/test_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tovra::scripts {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/tovra-spawn-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string &name, bool executable) {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name) << "#!/bin/sh\necho " << name << "\n";
        ::chmod((path / name).c_str(), executable ? 0700 : 0600);
        return (path / name).string();
    }
};

TEST(HostSpawnTest, CommandSearchAlongThePath) {
    TempDir t;
    t.file("a/tool", false); // not executable: skipped
    std::string second = t.file("b/tool", true);
    t.file("c/tool", true);
    std::string a = (t.path / "a").string(), b = (t.path / "b").string(), c = (t.path / "c").string();
    struct Case {
        std::string path;
        std::string cmd;
        std::string want;
    } cases[] = {
        {a + "::" + b + ":" + c, "tool", second},
        {a + ":" + b + "/:" + c, "tool", second}, // one slash between directory and name
        {a, "tool", "tool"},                      // nothing qualifies: unchanged
        {b, "./tool", "./tool"},                  // a command with "/" is never searched
        {"", "tool", "tool"},
    };
    for (const Case &cs : cases)
        EXPECT_EQ(resolveOnPath(cs.cmd, EnvMap{{"PATH", cs.path}}), cs.want) << cs.path;
    EXPECT_EQ(resolveOnPath("tool", EnvMap{}), "tool");
}

TEST(HostSpawnTest, RunCaptureKeepsItsLimit) {
    RunCapture c;
    std::string k(1000, 'k');
    for (int i = 0; i < 20; ++i)
        captureMessage(c, k);
    EXPECT_EQ(c.bytes.size(), 16016u + kTruncatedMarker.size());
    EXPECT_TRUE(c.bytes.ends_with(std::string(k) + "\n" + std::string(kTruncatedMarker)));
    captureMessage(c, "0123456789");
    EXPECT_TRUE(c.bytes.ends_with(std::string(kTruncatedMarker) + "0123456789\n"));
    EXPECT_EQ(kTruncatedMarker.size(), 15u);
    EXPECT_EQ(activeRunCapture(), nullptr);
    {
        ScopedRunCapture active(c);
        EXPECT_EQ(activeRunCapture(), &c);
    }
    EXPECT_EQ(activeRunCapture(), nullptr);
}

// The natives through a script; a throw answers its text and the error's status.
struct Script : testing::ScriptRun {
    std::string eval(std::string_view code) { return ScriptRun::eval(code, "'threw ' + String(e) + ' ' + e.status"); }
};

TEST(HostSpawnTest, ChildrenThroughTheNative) {
    Script s;
    struct Case {
        std::string_view code;
        std::string_view want;
    } cases[] = {
        {"output = host.spawn('sh', ['-c', 'printf x; exit 3']);", R"({"code":3,"stdout":"x","stderr":"","ok":false})"},
        {"output = host.spawn('sh', ['-c', 'kill -9 $$']).code;", "-1"},
        {"output = host.spawn('cat', [], { input: '' });", R"({"code":0,"stdout":"","stderr":"","ok":true})"},
        {"output = host.spawn('cat', [], { input: 5 }).stdout;", R"("")"},
        {"output = host.spawn('cat', [], { input: 'é\\u0000z' }).stdout;", R"("é\u0000z")"},
        {"output = host.spawn('true', []).ok;", "true"},
        {"output = host.spawn('sh', ['-c', 'printf \"\\\\377\"']).stdout;", "\"\xef\xbf\xbd\""},
        {"output = __host_spawn('true', [1]);", R"("threw TypeError: args must be array of strings undefined")"},
        {"output = __host_spawn('true', 'x');", R"("threw TypeError: args must be array of strings undefined")"},
        {"output = __host_spawn('true');", R"("threw TypeError: host.spawn(cmd, args[, opts]) undefined")"},
        {"output = host.spawn('/nonexistent/tool', []);", R"("threw TypeError: spawn failed undefined")"},
        // The child never reads: the rest of the input cannot be written.
        {"output = host.spawn('sh', ['-c', 'exit 0'], { input: 'x'.repeat(1 << 20) });",
         R"("threw TypeError: stdin write failed undefined")"},
        // The command search reads the host's map, not the script's copy.
        {"process.env.PATH = '/nonexistent'; output = host.spawn('sh', ['-c', 'exit 0']).code;", "0"},
        {"output = child_process.execFileSync('sh', ['-c', 'printf out; echo err >&2; exit 2']);",
         R"("threw Error: Command failed: sh\nerr\n 2")"},
        {"const r = child_process.spawnSync('sh', ['-c', 'exit 2']); output = [r.status, r.error.code, r.error.message];",
         R"([2,2,"spawn sh exited 2"])"},
        {"output = child_process.execFileSync('printf', ['%s', 'a b']);", R"("a b")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s.eval(c.code), c.want) << c.code;
}

// The time limit is wall-clock time and covers the wait for a child: at the deadline the
// child is sent SIGTERM, then SIGKILL when it ignores that, and the evaluation ends with
// ScriptTimeout even when the script catches what the native threw.
TEST(HostSpawnTest, TheTimeLimitEndsAChildThatOutlivesIt) {
    TempDir t;
    std::string pidFile = (t.path / "pid").string();
    struct Case {
        std::string command;
        std::chrono::milliseconds atLeast;
    } cases[] = {
        {"exec sleep 30", std::chrono::milliseconds(300)},
        {"trap \"\" TERM; while :; do sleep 1; done", std::chrono::milliseconds(2300)}, // SIGKILL after the grace
    };
    for (const Case &c : cases) {
        setEvaluationTimeLimit(0.3);
        Script s;
        auto started = std::chrono::steady_clock::now();
        std::string code = "try { host.spawn('sh', ['-c', 'echo $$ > " + pidFile + "; " + c.command +
                           "']); } catch (e) { output = String(e); }";
        std::string message;
        auto r = s.rt->evalToJson(code, std::nullopt, "script.js", message);
        auto took = std::chrono::steady_clock::now() - started;
        setEvaluationTimeLimit(kDefaultTimeLimitSeconds);
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error(), Error::ScriptTimeout) << c.command;
        // The limit runs on the engine's own clock and slices: a few milliseconds either way.
        EXPECT_GE(took, c.atLeast - std::chrono::milliseconds(50)) << c.command;
        EXPECT_LT(took, std::chrono::seconds(15)) << c.command;
        std::string text;
        std::ifstream(pidFile) >> text;
        pid_t pid = text.empty() ? 0 : std::stoi(text);
        EXPECT_GT(pid, 0) << c.command;
        EXPECT_NE(::kill(pid, 0), 0) << c.command; // ended and reaped
    }
}

// Past the cap an output is not collected further: the child is ended and the script told.
TEST(HostSpawnTest, AnOutputPastTheCapIsRefused) {
    Script s;
    std::string over = std::to_string(kMaxCapturedOutput + 1);
    EXPECT_EQ(s.eval("output = host.spawn('head', ['-c', '" + over + "', '/dev/zero']).stdout.length;"),
              R"("threw TypeError: ResourceTooLarge undefined")");
    EXPECT_EQ(s.eval("output = host.spawn('sh', ['-c', 'head -c " + over + " /dev/zero >&2']).code;"),
              R"("threw TypeError: ResourceTooLarge undefined")");
    EXPECT_EQ(s.eval("output = host.spawn('head', ['-c', '" + std::to_string(kMaxCapturedOutput) +
                     "', '/dev/zero']).stdout.length;"),
              std::to_string(kMaxCapturedOutput));
}

// A child that fills one pipe before writing the other, with and without input, and one
// that echoes a large input while it is still being written.
TEST(HostSpawnTest, BothOutputsAndTheInputAreServedAtOnce) {
    Script s;
    const char *stderrFirst = "['-c', 'head -c 1048576 /dev/zero >&2; echo done']";
    EXPECT_EQ(s.eval(std::string("const r = host.spawn('sh', ") + stderrFirst + "); output = [r.stdout, r.stderr.length];"),
              R"(["done\n",1048576])");
    EXPECT_EQ(s.eval(std::string("const r = host.spawn('sh', ") + stderrFirst +
                     ", { input: 'x' }); output = [r.stdout, r.stderr.length];"),
              R"(["done\n",1048576])");
    EXPECT_EQ(s.eval("const r = host.spawn('cat', [], { input: 'y'.repeat(3 << 20) }); output = r.stdout.length;"),
              std::to_string(3 << 20));
}

// Output texts of every kind, from short ones to several megabytes whose characters (whole,
// cut and invalid) straddle every place a piece can end.
std::vector<std::string> outputTexts() {
    std::vector<std::string> texts = {
        "",
        "plain ascii\n",
        "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",             // two, three and four bytes
        std::string("a\0b\0\0", 5),                          // NUL bytes
        "\xff",                                                // never valid
        "\xe2\x82x",                                           // a cut sequence before ASCII
        "\xed\xa0\x80",                                        // an encoded surrogate
        "\xc0\x80",                                            // overlong
        "\xf4\x90\x80\x80",                                    // past U+10FFFF
        "\x80\x80\x80\x80\x80\x80",                              // continuation bytes alone
        "ab\xf0\x9f\x98",                                      // cut at the very end
        "\xf0\x9f\x98\xe2\x82\xac\xf0\x9f\x98\x80",                // a cut sequence before a whole one
    };
    std::string mixed, ascii;
    // 23 bytes: piece ends fall at every offset of the pattern.
    const std::string pattern("ab\xe2\x82\xac\xf0\x9f\x98\x80\xff\x80\xc3\xa9\0\xf0\x9f\x98z\xe2\x82\x80\x80", 23);
    while (mixed.size() < (size_t(3) << 20))
        mixed += pattern;
    while (ascii.size() < (size_t(3) << 20) + 7)
        ascii += "script-output-line\n";
    texts.push_back(mixed);
    texts.push_back(ascii);
    return texts;
}

// The builder at work inside an evaluation, as in the native: the text fed in runs of `run`
// bytes, pieces of `piece` bytes; whether the string is the one the whole text makes.
struct PieceCase {
    const std::string *text = nullptr;
    size_t piece = 0, run = 0;
};
thread_local PieceCase tPieceCase;

JSValueRef buildInPieces(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef *exception) {
    const std::string &text = *tPieceCase.text;
    JsTextBuilder b(ctx, tPieceCase.piece);
    for (size_t at = 0; at < text.size();) {
        std::span<char> room = b.room();
        if (room.size() < kOutputReadBytes)
            return makeString(ctx, "too little room");
        size_t n = std::min({tPieceCase.run, room.size(), text.size() - at});
        std::memcpy(room.data(), text.data() + at, n);
        b.took(n);
        at += n;
    }
    JSValueRef got = b.finish(exception);
    return got ? JSValueMakeBoolean(ctx, JSValueIsStrictEqual(ctx, got, makeString(ctx, text))) : nullptr;
}

// Built in pieces from runs of any length, an output is the string the whole text makes.
TEST(HostSpawnTest, OutputsInPiecesAreTheWholeTextsString) {
    Script s;
    JSContextRef ctx = s.rt->context();
    JsString name("buildInPieces");
    setMember(ctx, JSContextGetGlobalObject(ctx), "buildInPieces",
              JSObjectMakeFunctionWithCallback(ctx, name.get(), buildInPieces));
    auto texts = outputTexts();
    for (size_t t = 0; t < texts.size(); ++t) {
        bool large = texts[t].size() > 4096;
        for (size_t piece : {size_t(4), size_t(5), size_t(7), size_t(4093), JsTextBuilder::kPieceBytes}) {
            if (large && piece < 4093)
                continue; // tiny pieces of megabytes prove nothing more
            for (size_t run : {size_t(1), size_t(3), size_t(1) << 20}) {
                if (large && run < 3)
                    continue;
                tPieceCase = {&texts[t], piece, run};
                EXPECT_EQ(s.eval("output = buildInPieces();"), "true") << "text " << t << " piece " << piece << " run " << run;
            }
        }
    }
}

// The same through the native: both outputs of a child carry exactly the text it wrote.
TEST(HostSpawnTest, BothOutputsCarryEveryTextExactly) {
    TempDir dir;
    std::string file = (dir.path / "out").string();
    auto texts = outputTexts();
    for (size_t t = 0; t < texts.size(); ++t) {
        std::ofstream(file, std::ios::binary) << texts[t];
        Script s;
        JSContextRef ctx = s.rt->context();
        setMember(ctx, JSContextGetGlobalObject(ctx), "want", makeString(ctx, texts[t]));
        EXPECT_EQ(s.eval("const r = host.spawn('sh', ['-c', 'cat " + file + "; cat " + file +
                         " >&2']); output = [r.stdout === want, r.stderr === want, r.stdout.length === want.length];"),
                  "[true,true,true]")
            << t;
    }
}

} // namespace
} // namespace tovra::scripts
