// A real runtime served on its socket: start codes, clients in other processes in both
// codecs, host verbs over the host connection, and close with clients still connected.
#include "core/tovra.h"

#include "core/base/log.h"
#include "core/servers/testing/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace tovra;
using tovra::serve::peer::Client;
namespace fs = std::filesystem;

namespace {

struct ServedRuntime {
    ServedRuntime() {
        char tmpl[] = "/tmp/tovra-serve-test-XXXXXX";
        dir = mkdtemp(tmpl);
        socket = dir + "/tovra.sock";
        handle = tovra_open(dir.c_str());
        EXPECT_NE(handle, nullptr);
        fd = tovra_serve_start(handle, socket.c_str());
        EXPECT_GE(fd, 0);
        loop = std::thread([this] { tovra_serve_run(handle, fd, nullptr); });
    }
    ~ServedRuntime() { close(); }
    void close() {
        if (handle == nullptr)
            return;
        tovra_serve_shutdown(fd);
        loop.join();
        tovra_close(handle);
        handle = nullptr;
        fs::remove_all(dir);
    }
    std::string dir, socket;
    void *handle = nullptr;
    int32_t fd = -1;
    std::thread loop;
};

std::string pythonWithMsgpack() {
    for (const char *py : {"/usr/bin/python3", "python3"}) {
        std::string cmd = std::string(py) + " -c 'import msgpack' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
            return py;
    }
    return "";
}

// A client in another process: for each codec, hello and two requests, printing one line
// "<codec> <method> <result as JSON>" per answer.
constexpr const char *kPeer = R"PY(
import json, socket, struct, sys, msgpack
def send(s, b): s.sendall(struct.pack('>I', len(b)) + b)
def recv(s, n):
    d = b''
    while len(d) < n:
        c = s.recv(n - len(d))
        if not c: raise SystemExit('closed')
        d += c
    return d
for codec in ('json', 'msgpack'):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    send(s, json.dumps({'tovra_hello': 1, 'codec': codec}).encode())
    for i, (m, p) in enumerate([('tovra.list', {}), ('log.tail', {'limit': 5})]):
        msg = {'jsonrpc': '2.0', 'id': 10 + i, 'method': m, 'params': p}
        send(s, msgpack.packb(msg) if codec == 'msgpack' else json.dumps(msg).encode())
        n = struct.unpack('>I', recv(s, 4))[0]
        body = recv(s, n)
        v = msgpack.unpackb(body, raw=False) if codec == 'msgpack' else json.loads(body)
        assert v['id'] == 10 + i, v
        print(codec, m, json.dumps(v['result']))
    s.close()
# Framing faults end only the connection that made them: a length of 0 or of 16 MiB + 1, and
# a first frame that is no hello. The server never answers them.
def ends(s):
    s.settimeout(5)
    try:
        return s.recv(1) == b''
    except ConnectionResetError:
        return True
keep = socket.socket(socket.AF_UNIX)
keep.connect(sys.argv[1])
send(keep, b'{"tovra_hello":1}')
for bad in (0, 16777217):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    send(s, b'{"tovra_hello":1}')
    s.sendall(struct.pack('>I', bad))
    assert ends(s), bad
    s.close()
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
send(s, b'{"codec":"json","role":"host"}')
try:
    send(s, b'{"jsonrpc":"2.0","id":1,"method":"tovra.list","params":{}}')
except BrokenPipeError:
    pass
assert ends(s), 'no hello'
s.close()
send(keep, b'{"jsonrpc":"2.0","id":12,"method":"tovra.list","params":{}}')
n = struct.unpack('>I', recv(keep, 4))[0]
assert json.loads(recv(keep, n))['id'] == 12
print('framing faults ended only their own connections')
)PY";

class ServeEntriesTest : public ::testing::Test {
protected:
    void SetUp() override { log::setStderrEnabled(false); }
    void TearDown() override { log::setStderrEnabled(true); } // later tests read standard error
};

} // namespace

TEST_F(ServeEntriesTest, StartCodes) {
    EXPECT_EQ(tovra_serve_start(nullptr, nullptr), -1);
    EXPECT_EQ(tovra_serve_start(nullptr, "/tmp/x.sock"), -1);
    ServedRuntime r;
    EXPECT_EQ(tovra_serve_start(r.handle, nullptr), -2);
    EXPECT_EQ(tovra_serve_start(r.handle, "tcp:127.0.0.1:1"), -3);
    EXPECT_EQ(tovra_serve_start(r.handle, (r.dir + "/second.sock").c_str()), -3); // served already
    struct stat st;
    ASSERT_EQ(::lstat(r.socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    tovra_serve_run(nullptr, r.fd, nullptr); // returns at once
}

TEST_F(ServeEntriesTest, ClientsInAnotherProcessInBothCodecs) {
    std::string py = pythonWithMsgpack();
    if (py.empty())
        GTEST_SKIP() << "python3 with msgpack not available";
    ServedRuntime r;
    std::string script = r.dir + "/peer.py";
    std::ofstream(script) << kPeer;
    std::string cmd = py + " " + script + " " + r.socket + " 2>&1";
    FILE *p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    int rc = ::pclose(p);
    ASSERT_EQ(WEXITSTATUS(rc), 0) << out;
    std::istringstream lines(out);
    std::string line;
    int seen = 0;
    bool framing = false;
    while (std::getline(lines, line)) {
        if (line == "framing faults ended only their own connections") {
            framing = true;
            continue;
        }
        Arena a;
        size_t json = line.find('{');
        ASSERT_NE(json, std::string::npos) << line;
        auto v = json::parse(a, line.substr(json));
        ASSERT_TRUE(v && v->isObject()) << line;
        // The reply envelope echoes the request's id as text.
        std::string method = line.substr(line.find(' ') + 1, json - line.find(' ') - 2);
        EXPECT_EQ(v->stringOr("id", ""), method == "tovra.list" ? "10" : "11") << line;
        EXPECT_TRUE(v->trueAt("ok")) << line;
        if (method == "tovra.list" && v->trueAt("ok")) {
            EXPECT_TRUE(v->find("data")->isArray()) << line;
        }
        ++seen;
    }
    EXPECT_EQ(seen, 4) << out;
    EXPECT_TRUE(framing) << out;
}

TEST_F(ServeEntriesTest, HostVerbsTravelOverTheHostConnection) {
    ServedRuntime r;
    Client host(r.socket);
    ASSERT_TRUE(host.hello("msgpack", "host"));
    Client client(r.socket);
    ASSERT_TRUE(client.hello());
    // Make sure the host's hello was taken before the forwarded verb needs it.
    ASSERT_TRUE(host.request(1, "log.tail", R"({"limit":1})"));
    ASSERT_TRUE(host.nextResult());

    // An ordinary connection's window.open is a socket verb that asks the host.
    ASSERT_TRUE(client.request(5, "window.open", R"({"app_id":"demo"})"));
    auto call = host.nextJson();
    ASSERT_TRUE(call);
    Arena a;
    auto v = json::parse(a, *call);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stringOr("method", ""), "host.window.open");
    EXPECT_EQ(json::toString(*v->find("params")), R"({"app_id":"demo"})");
    int64_t id = v->find("id")->asInt();
    host.message(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"ok":true,"data":{"opened":true}}})");
    auto reply = client.nextResult();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, R"({"id":"5","ok":true,"data":{"opened":true}})");

    // An in-process host callback replaces the relay.
    tovra_set_host_invoke(r.handle, nullptr, [](void *, const char *verb, const char *) -> char * {
        return strdup(R"({"ok":true,"data":{"inproc":true}})");
    });
    ASSERT_TRUE(client.request(6, "window.open", R"({"app_id":"demo"})"));
    EXPECT_EQ(client.nextResult().value_or("<none>"), R"({"id":"6","ok":true,"data":{"inproc":true}})");
}

TEST_F(ServeEntriesTest, CloseWithClientsConnected) {
    auto r = std::make_unique<ServedRuntime>();
    Client host(r->socket);
    host.hello("", "host");
    ASSERT_TRUE(host.request(1, "log.tail", R"({"limit":1})")); // its reply proves the hello was taken
    ASSERT_TRUE(host.nextResult());
    Client renderer(r->socket);
    renderer.hello("", "renderer");
    Client watcher(r->socket);
    watcher.hello("", "watcher");
    ASSERT_TRUE(renderer.request(1, "log.tail"));
    ASSERT_TRUE(renderer.nextResult());
    // A host verb in flight when close begins is released by the host connection's end.
    Client asker(r->socket);
    asker.hello();
    asker.request(2, "window.open", R"({"app_id":"demo"})");
    ASSERT_TRUE(host.nextJson()); // the host got the call and never answers
    auto began = std::chrono::steady_clock::now();
    r.reset();
    // The call was released by the host's end, not by its two-minute time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    for (Client *c : {&host, &renderer, &watcher})
        EXPECT_TRUE(c->endsWithin());
}

TEST_F(ServeEntriesTest, ShutdownThenCloseRemovesNothingButTheServer) {
    ServedRuntime r;
    tovra_serve_shutdown(r.fd);
    r.loop.join();
    // The socket file stays until the owner removes it (the headless runtime does at exit).
    EXPECT_TRUE(fs::exists(r.socket));
    tovra_close(r.handle);
    r.handle = nullptr;
    fs::remove_all(r.dir);
}
