#include "Tovra/Runtime/socket_client.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Runtime/notification_center.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tovra::host {

namespace {

constexpr size_t kReaderStack = size_t(4) << 20;

// The client whose reader runs on this thread, so that a last reference dropped there does
// not make the reader join itself.
thread_local const SocketTovraClient *tlsReaderOf = nullptr;

// A value given as JSON text: bare fragments allowed; text that does not parse is sent as
// the string holding it.
json::Value valueFromText(Arena &arena, const std::string &text) {
    auto parsed = json::parse(arena, text);
    if (parsed)
        return *parsed;
    return json::Value::string(arena, text);
}

std::string lastComponent(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stringifyResult(const std::optional<json::Value> &result) {
    if (!result || result->isNull())
        return "null";
    if (result->isString())
        return std::string(result->asString());
    return json::toString(*result);
}

constexpr std::string_view kBadEnvelope =
    R"({"ok":false,"error":{"code":"VALIDATION_MANIFEST","message":"bad envelope"}})";
constexpr std::string_view kSocketError = R"({"ok":false,"error":{"code":"SOCKET_ERROR","message":"send/recv failed"}})";

struct ParsedEnvelope {
    std::string action;
    json::Value params;
};

// An envelope text: a JSON object with a string "action"; params the "params" object or {}.
std::optional<ParsedEnvelope> parseEnvelope(Arena &arena, std::string_view text) {
    auto parsed = json::parse(arena, text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const json::Value *action = parsed->findString("action");
    if (action == nullptr)
        return std::nullopt;
    const json::Value *params = parsed->findObject("params");
    return ParsedEnvelope{std::string(action->asString()), params ? *params : json::Value::object()};
}

} // namespace

std::string rpcErrorReply(std::string_view message) {
    std::string out = R"({"ok":false,"error":{"code":"RPC_ERROR","message":")";
    json::appendEscaped(out, message); // control characters escaped, the rest unchanged
    out += "\"}}";
    return out;
}

std::shared_ptr<SocketTovraClient> SocketTovraClient::connect(const std::string &socketPath, rpc::Role role,
                                                              std::chrono::milliseconds timeout) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        hostLog(std::string("[tovra-sock-cli] socket() failed: ") + std::strerror(errno));
        return nullptr;
    }
    sockaddr_un addr{};
    if (socketPath.size() > kMaxPathBytes) {
        ::close(fd);
        hostLog("[tovra-sock-cli] path too long: " + socketPath);
        return nullptr;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        int err = errno;
        hostLog("[tovra-sock-cli] connect " + socketPath + " failed: " + std::strerror(err));
        ::close(fd);
        return nullptr;
    }
    // Host verbs come on host connections; a server run by another user gets none.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
        hostLog("[tovra-sock-cli] connect " + socketPath + " failed: the server belongs to another user");
        ::close(fd);
        return nullptr;
    }
    rpc::Hello hello{1, rpc::Codec::msgpack, role};
    if (!rpc::writeFrame(fd, rpc::encodeHello(hello))) {
        hostLog("[tovra-sock-cli] handshake write failed on " + socketPath);
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<SocketTovraClient> client(new SocketTovraClient(socketPath, role, timeout));
    {
        std::lock_guard lock(client->fdLock_);
        client->fd_ = fd;
    }
    SocketTovraClient *raw = client.get();
    auto reader = spawnThread(kReaderStack, [raw, fd] {
        pthread_setname_np(pthread_self(), "tovra-sockcli-rd");
        tlsReaderOf = raw;
        raw->readerLoop(fd);
    });
    if (!reader) {
        hostLog("[tovra-sock-cli] reader thread failed on " + socketPath);
        return nullptr; // the destructor closes the descriptor
    }
    client->reader_ = std::move(*reader);
    client->setState(ConnectionState::connected);
    return client;
}

SocketTovraClient::~SocketTovraClient() {
    shutdown();
    if (reader_.joinable()) {
        if (tlsReaderOf == this) {
            // The last reference went in a callback of the reader itself: the loop sees the
            // mark and returns without touching the freed client.
            tlsReaderOf = nullptr;
            reader_.detach();
        } else
            reader_.join();
    }
    // Closed only now: until the reader has returned, its read() may still name it, and a
    // reused number would be read by the wrong owner.
    if (closeFd_ >= 0)
        ::close(closeFd_);
}

void SocketTovraClient::shutdown() {
    if (closed_.exchange(true))
        return;
    {
        std::lock_guard lock(fdLock_);
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            closeFd_ = fd_;
        }
        fd_ = -1;
    }
    failAllWaiters();
    setState(ConnectionState::disconnected);
}

void SocketTovraClient::failAllWaiters() {
    std::map<int64_t, std::shared_ptr<Waiter>> taken;
    {
        std::lock_guard lock(waitersLock_);
        taken.swap(waiters_);
    }
    for (auto &[id, w] : taken) {
        std::lock_guard lock(w->m);
        w->response.reset();
        w->done = true;
        w->cv.notify_all();
    }
}

void SocketTovraClient::setState(ConnectionState s) {
    std::function<void(ConnectionState)> notify;
    {
        std::lock_guard lock(stateLock_);
        if (state_ == s)
            return;
        state_ = s;
        notify = onStateChanged_;
    }
    if (notify)
        notify(s);
    NotificationCenter::shared().post(
        {std::string(kConnectionStateChanged), this, "{\"state\":" + std::to_string(static_cast<int>(s)) + "}"});
}

ConnectionState SocketTovraClient::state() const {
    std::lock_guard lock(stateLock_);
    return state_;
}

void SocketTovraClient::setOnDisconnect(std::function<void()> fn) {
    std::lock_guard lock(stateLock_);
    onDisconnect_ = std::move(fn);
}

void SocketTovraClient::setOnStateChanged(std::function<void(ConnectionState)> fn) {
    std::lock_guard lock(stateLock_);
    onStateChanged_ = std::move(fn);
}

void SocketTovraClient::setReverseHandler(ReverseHandler fn) {
    std::lock_guard lock(reverseLock_);
    reverse_ = std::move(fn);
}

bool SocketTovraClient::writeLocked(const std::string &payload) {
    std::lock_guard lock(writeLock_);
    int fd;
    {
        std::lock_guard fl(fdLock_);
        fd = fd_;
    }
    if (fd < 0)
        return false;
    if (rpc::writeFrame(fd, payload))
        return true;
    // A frame cut short leaves the peer mid-frame: the connection cannot go on.
    std::lock_guard fl(fdLock_);
    if (fd_ == fd)
        ::shutdown(fd, SHUT_RDWR);
    return false;
}

std::optional<std::string> SocketTovraClient::sendAwait(int64_t id, const std::string &method,
                                                        const json::Value &params) {
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(waitersLock_);
        waiters_[id] = waiter;
    }
    Arena arena;
    rpc::Envelope env;
    env.kind = rpc::Envelope::Kind::request;
    env.id = id;
    env.method = method;
    env.params = params;
    std::string payload;
    rpc::encodeMsgpackInto(rpc::envelopeToDict(arena, env), payload);
    auto forget = [&] {
        std::lock_guard lock(waitersLock_);
        waiters_.erase(id);
    };
    if (!writeLocked(payload)) {
        forget();
        return std::nullopt;
    }
    std::unique_lock lock(waiter->m);
    if (!waiter->cv.wait_for(lock, timeout_, [&] { return waiter->done; })) {
        lock.unlock();
        forget();
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout_).count();
        std::string line = "[sock-cli] sendAwait TIMEOUT id=" + std::to_string(id) + " verb=" + method + " after " +
                           std::to_string(secs) + "s";
        if (isMainThread())
            line += " on-main-thread(ANR!)";
        line += " — runtime 未回复,放弃(防线程永久冻死)";
        hostLog(line);
        return std::nullopt;
    }
    return waiter->response;
}

std::optional<std::string> SocketTovraClient::call(const std::string &method, const std::string &paramsJson) {
    Arena arena;
    auto params = json::parse(arena, paramsJson);
    json::Value p = params && params->isObject() ? *params : json::Value::object();
    return sendAwait(++nextRequestSeq_, method, p);
}

void SocketTovraClient::readerLoop(int fd) {
    while (!closed_.load()) {
        auto frame = rpc::readFrame(fd);
        if (!frame) {
            if (closed_.load())
                break;
            bool ours;
            {
                std::lock_guard lock(fdLock_);
                ours = fd_ == fd || fd_ == -1;
            }
            if (ours) {
                failAllWaiters();
                setState(ConnectionState::disconnected);
                std::function<void()> cb;
                {
                    std::lock_guard lock(stateLock_);
                    cb = onDisconnect_;
                }
                if (cb)
                    cb();
            }
            break;
        }
        if (frame->empty())
            continue;
        Arena arena;
        auto decoded = rpc::decodeMsgpackAt(arena, *frame, 0);
        std::optional<rpc::Envelope> env;
        if (decoded && decoded->value.isObject())
            env = rpc::dictToEnvelope(decoded->value);
        if (!env) {
            hostLog("[sock-cli] reader: bad frame dropped (" + std::to_string(frame->size()) + " bytes)");
            continue;
        }
        switch (env->kind) {
        case rpc::Envelope::Kind::response: handleResponse(*env); break;
        case rpc::Envelope::Kind::notification: handleNotification(env->params); break;
        case rpc::Envelope::Kind::request: {
            std::string params = env->params.isObject() ? json::toString(env->params) : "{}";
            handleReverseRequest(env->id, env->method, params);
            break;
        }
        }
        if (tlsReaderOf != this)
            return; // destroyed by the callback just run
    }
}

void SocketTovraClient::handleResponse(const rpc::Envelope &env) {
    std::string text = env.error ? rpcErrorReply(env.error->message) : stringifyResult(env.result);
    std::shared_ptr<Waiter> w;
    {
        std::lock_guard lock(waitersLock_);
        auto it = waiters_.find(env.id);
        if (it != waiters_.end()) {
            w = it->second;
            waiters_.erase(it);
        }
    }
    if (!w) {
        hostLog("[sock-cli] orphan response id=" + std::to_string(env.id) + " dropped");
        return;
    }
    std::lock_guard lock(w->m);
    w->response = std::move(text);
    w->done = true;
    w->cv.notify_all();
}

void SocketTovraClient::handleNotification(const json::Value &params) {
    std::lock_guard lock(sinkLock_);
    if (sinkFn_ == nullptr)
        return;
    if (!params.isObject() && !params.isArray()) {
        hostLog("[sock-cli] notification: bad params, dropping");
        return;
    }
    std::string text = json::toString(params);
    sinkFn_(sinkCtx_, text.c_str());
}

void SocketTovraClient::handleReverseRequest(int64_t id, const std::string &verb, const std::string &paramsJson) {
    // Only a host connection carries host verbs; a runtime asking on another gets a refusal.
    ReverseHandler handler = [](const std::string &, const std::string &, const std::string &) {
        return std::string(R"({"ok":false,"error":{"code":"INTERNAL","message":"host verbs need a host connection"}})");
    };
    if (role_ == rpc::Role::host) {
        std::lock_guard lock(reverseLock_);
        handler = reverse_;
    }
    std::shared_ptr<SocketTovraClient> self = weak_from_this().lock();
    if (!self)
        return;
    std::string scope = "remote:" + lastComponent(socketPath_);
    // Off the reader, so a slow verb holds up no response; the client lives until it answers.
    std::thread([self = std::move(self), id, verb, paramsJson, scope, handler] {
        std::string reply =
            handler ? handler(verb, paramsJson, scope)
                    : R"({"ok":false,"error":{"code":"INTERNAL","message":"host verbs are not served here"}})";
        Arena arena;
        rpc::Envelope env;
        env.kind = rpc::Envelope::Kind::response;
        env.id = id;
        auto parsed = json::parse(arena, reply);
        env.result = parsed ? *parsed : json::Value::null();
        std::string payload;
        rpc::encodeMsgpackInto(rpc::envelopeToDict(arena, env), payload);
        self->writeLocked(payload);
    }).detach();
}

std::optional<std::string> SocketTovraClient::dispatch(const std::string &appId, const std::string &requestJson) {
    Arena arena;
    auto env = parseEnvelope(arena, requestJson);
    if (!env) {
        hostLog("[sock-cli] dispatch: bad requestJSON, dropping: " + requestJson.substr(0, 200));
        return std::nullopt;
    }
    json::Value params = json::clone(arena, env->params);
    params.set(arena, "app_id", json::Value::string(arena, appId));
    return sendAwait(++nextRequestSeq_, env->action, params);
}

std::string SocketTovraClient::dispatchInproc(const std::string &request) {
    Arena arena;
    auto env = parseEnvelope(arena, request);
    if (!env)
        return std::string(kBadEnvelope);
    auto reply = sendAwait(++nextRequestSeq_, env->action, env->params);
    return reply ? *reply : std::string(kSocketError);
}

bool SocketTovraClient::openWindow(const std::string &appId, WindowSinkFn sink, void *sinkCtx) {
    {
        std::lock_guard lock(sinkLock_);
        sinkFn_ = sink;
        sinkCtx_ = sinkCtx;
    }
    Arena arena;
    json::Value params = json::Value::object();
    params.append(arena, "app_id", json::Value::string(arena, appId));
    auto reply = sendAwait(++nextRequestSeq_, "window.open", params);
    if (reply) {
        auto parsed = json::parse(arena, *reply);
        if (parsed && parsed->isObject() && parsed->trueAt("ok"))
            return true;
    }
    hostLog("[sock-cli] window.open failed for appId=" + appId);
    return false;
}

void SocketTovraClient::closeWindow() {
    // Taking the lock waits for a delivery in progress: the sink is not used after return.
    std::lock_guard lock(sinkLock_);
    sinkFn_ = nullptr;
    sinkCtx_ = nullptr;
}

bool SocketTovraClient::stateMutate(const std::string &path, const std::string &valueJson, bool emit) {
    Arena arena;
    json::Value params = json::Value::object();
    params.append(arena, "path", json::Value::string(arena, path));
    params.append(arena, "value", valueFromText(arena, valueJson));
    params.append(arena, "emit", json::Value::boolean(emit));
    auto reply = sendAwait(++nextRequestSeq_, "state.mutate", params);
    return reply && reply->find("\"ok\":true") != std::string::npos;
}

bool SocketTovraClient::stateBootstrapNamespace(const std::string &ns, const std::string &valueJson) {
    Arena arena;
    json::Value params = json::Value::object();
    params.append(arena, "namespace", json::Value::string(arena, ns));
    params.append(arena, "value", valueFromText(arena, valueJson));
    auto reply = sendAwait(++nextRequestSeq_, "state.bootstrap_namespace", params);
    return reply && reply->find("\"ok\":true") != std::string::npos;
}

std::optional<std::string> SocketTovraClient::dispatchHandler(const std::string &appId, const std::string &handlerJson,
                                                              const std::optional<std::string> &scopeExtraJson) {
    Arena arena;
    json::Value params = json::Value::object();
    params.append(arena, "app_id", json::Value::string(arena, appId));
    params.append(arena, "handler", valueFromText(arena, handlerJson));
    if (scopeExtraJson)
        params.append(arena, "scope_extra", valueFromText(arena, *scopeExtraJson));
    return sendAwait(++nextRequestSeq_, "apple.dispatch_handler", params);
}

std::optional<std::string> SocketTovraClient::stateSnapshot() {
    auto reply = sendAwait(++nextRequestSeq_, "window.state_snapshot", json::Value::object());
    if (!reply)
        return std::nullopt;
    Arena arena;
    auto parsed = json::parse(arena, *reply);
    if (!parsed || !parsed->isObject() || !parsed->trueAt("ok"))
        return std::nullopt;
    const json::Value *data = parsed->find("data");
    if (data == nullptr || !(data->isObject() || data->isArray()))
        return std::nullopt;
    return json::toString(*data);
}

} // namespace tovra::host
