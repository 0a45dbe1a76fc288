// A stdio plugin that the tests start. "fixture.json" beside the executable chooses what it
// does: how and when it answers "initialize", what it writes on standard error, whether it
// ignores SIGTERM, which subscriptions it refuses. Its tools: echo, also every unknown name
// ({"name":<tool name>,"arguments":<arguments>} back as the text), reply (arguments.body sent as it is, "$ID" replaced by the request id), hang, exit,
// notify (arguments.params as a resource notification, then echo), flood (arguments.count such
// notifications, then echo), sleep (arguments.ms),
// defer (answered after the next request), deaf (answers, then stops reading), pid (its process id), holder (forks a process that holds the pipes for 30 s; its pid back).
#include "core/base/arena.h"
#include "core/base/json.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace tovra;

namespace {

bool readFrame(std::string &body) {
    std::string header;
    char c;
    while (!header.ends_with("\r\n\r\n")) {
        if (::read(0, &c, 1) != 1)
            return false;
        header.push_back(c);
    }
    size_t at = header.find(':');
    size_t n = std::strtoull(header.c_str() + at + 1, nullptr, 10);
    body.resize(n);
    size_t have = 0;
    while (have < n) {
        ssize_t r = ::read(0, body.data() + have, n - have);
        if (r <= 0)
            return false;
        have += size_t(r);
    }
    return true;
}

void writeAll(int fd, const std::string &s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t r = ::write(fd, s.data() + off, s.size() - off);
        if (r <= 0)
            std::exit(0);
        off += size_t(r);
    }
}

void send(const std::string &body) { writeAll(1, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body); }

std::string replaceAll(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

void sleepMs(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string textReply(const std::string &id, const std::string &text) {
    std::string quoted;
    json::appendQuoted(quoted, text);
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":)" + quoted + "}]}}";
}

} // namespace

int main(int, char **argv) {
    std::string exe = argv[0];
    std::string dir = exe.substr(0, exe.rfind('/'));
    std::ifstream in(dir + "/fixture.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    Arena arena;
    auto parsed = json::parse(arena, text.empty() ? "{}" : text);
    json::Value fixture = parsed ? *parsed : json::Value::object();

    if (fixture.trueAt("ignore_term"))
        std::signal(SIGTERM, SIG_IGN);
    writeAll(2, std::string(fixture.stringOr("stderr_before_init", "")));
    writeAll(1, std::string(fixture.stringOr("stdout_before_init", "")));
    if (const json::Value *d = fixture.find("init_delay_ms"); d && d->isInt())
        sleepMs(d->asInt());

    std::string body;
    if (!readFrame(body) || fixture.trueAt("exit_before_init"))
        return 1;
    send(std::string(fixture.stringOr("init_reply", R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2024-11-05"}})")));
    writeAll(2, std::string(fixture.stringOr("stderr", "")));

    std::string deferred; // an answer held back until the next request has been answered
    auto flushDeferred = [&] {
        if (!deferred.empty())
            send(std::exchange(deferred, std::string()));
    };
    while (readFrame(body)) {
        Arena a;
        auto msg = json::parse(a, body);
        if (!msg || !msg->isObject())
            continue;
        const json::Value *idValue = msg->find("id");
        if (idValue == nullptr)
            continue; // notifications
        std::string id = json::toString(*idValue);
        std::string method(msg->stringOr("method", ""));
        const json::Value *params = msg->findObject("params");
        if (method == "resources/subscribe") {
            std::string uri(params ? params->stringOr("uri", "") : "");
            bool refuse = false;
            if (const json::Value *r = fixture.find("subscribe_error"); r && r->isArray())
                for (const json::Value &u : *r)
                    refuse |= u.isString() && u.asString() == uri;
            send(refuse ? R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-1,"message":"no"}})"
                        : R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
            flushDeferred();
            continue;
        }
        std::string name(params ? params->stringOr("name", "") : "");
        std::string tool = name.substr(name.find('.') + 1);
        const json::Value *args = params ? params->find("arguments") : nullptr;
        std::string argsText = args ? json::toString(*args) : "null";
        if (tool == "hang")
            continue;
        if (tool == "exit")
            return 3;
        if (tool == "reply") {
            send(replaceAll(std::string(args->stringOr("body", "")), "$ID", id));
            continue;
        }
        if (tool == "defer") {
            deferred = textReply(id, "\"deferred\"");
            continue;
        }
        if (tool == "deaf") {
            send(textReply(id, "{}"));
            sleepMs(60000); // reads nothing more
            return 0;
        }
        if (tool == "pid") {
            send(textReply(id, std::to_string(::getpid())));
            continue;
        }
        if (tool == "holder") {
            // A descendant that keeps this plugin's pipes open long after it has gone.
            pid_t pid = ::fork();
            if (pid == 0) {
                sleepMs(30000);
                _exit(0);
            }
            send(textReply(id, "{\"pid\":" + std::to_string(pid) + "}"));
            continue;
        }
        if (tool == "sleep")
            sleepMs(args->find("ms")->asInt());
        if (tool == "notify")
            send(R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":)" +
                 json::toString(*args->find("params")) + "}");
        if (tool == "flood") // arguments.count notifications of arguments.params at once
            for (int64_t i = 0, n = args->find("count")->asInt(); i < n; ++i)
                send(R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":)" +
                     json::toString(*args->find("params")) + "}");
        std::string quotedName;
        json::appendQuoted(quotedName, name);
        send(textReply(id, "{\"name\":" + quotedName + ",\"arguments\":" + argsText + "}"));
        flushDeferred();
    }
    return 0;
}
