// A runtime reached over its unix socket: one connection, one reader thread, the requests
// waiting for their answers and the event sink of the one window the connection carries.
#pragma once

#include "Tovra/Runtime/rpc_codec.h"
#include "Tovra/Runtime/tovra_client.h"
#include "core/base/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tovra::host {

enum class ConnectionState { connected = 0, disconnected = 1, reconnecting = 2 };

// Answers a host verb a runtime sends on a host connection: the reply object's JSON text.
using ReverseHandler = std::function<std::string(const std::string &verb, const std::string &paramsJson,
                                                 const std::string &scope)>;

class SocketTovraClient final : public TovraClient, public std::enable_shared_from_this<SocketTovraClient> {
public:
    static constexpr auto kRequestTimeout = std::chrono::seconds(8);
    static constexpr size_t kMaxPathBytes = 103;

    // nullptr when the socket cannot be made, the path is too long, connecting or the
    // hello fails (each logged).
    static std::shared_ptr<SocketTovraClient> connect(const std::string &socketPath, rpc::Role role,
                                                      std::chrono::milliseconds timeout = kRequestTimeout);
    ~SocketTovraClient() override;

    std::optional<std::string> dispatch(const std::string &appId, const std::string &requestJson) override;
    std::string dispatchInproc(const std::string &request) override;
    bool openWindow(const std::string &appId, WindowSinkFn sink, void *sinkCtx) override;
    void closeWindow() override;
    bool stateMutate(const std::string &path, const std::string &valueJson, bool emit) override;
    bool stateBootstrapNamespace(const std::string &ns, const std::string &valueJson) override;
    std::optional<std::string> dispatchHandler(const std::string &appId, const std::string &handlerJson,
                                               const std::optional<std::string> &scopeExtraJson) override;
    std::optional<std::string> stateSnapshot() override;

    // Sends one request and waits for its reply text; nullopt on time-out or a lost connection.
    std::optional<std::string> call(const std::string &method, const std::string &paramsJson);

    ConnectionState state() const;
    // Set before the connection can be lost; called once, on the reader thread.
    void setOnDisconnect(std::function<void()> fn);
    void setOnStateChanged(std::function<void(ConnectionState)> fn);
    // Who answers host verbs that the runtime sends on this connection.
    void setReverseHandler(ReverseHandler fn);
    // Ends the connection; waiting calls return at once. Also run by the destructor.
    void shutdown();

private:
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::optional<std::string> response;
    };

    SocketTovraClient(std::string path, rpc::Role role, std::chrono::milliseconds timeout)
        : socketPath_(std::move(path)), role_(role), timeout_(timeout) {}
    std::optional<std::string> sendAwait(int64_t id, const std::string &method, const json::Value &params);
    bool writeLocked(const std::string &payload);
    void readerLoop(int fd);
    void failAllWaiters();
    void handleResponse(const rpc::Envelope &env);
    void handleNotification(const json::Value &params);
    void handleReverseRequest(int64_t id, const std::string &verb, const std::string &paramsJson);
    void setState(ConnectionState s);

    const std::string socketPath_;
    const rpc::Role role_;
    const std::chrono::milliseconds timeout_;

    mutable std::mutex fdLock_;
    int fd_ = -1;
    std::mutex writeLock_;
    std::mutex waitersLock_;
    std::map<int64_t, std::shared_ptr<Waiter>> waiters_;
    // Guards the sink and the delivery in progress, so closeWindow returns only after it.
    std::mutex sinkLock_;
    WindowSinkFn sinkFn_ = nullptr;
    void *sinkCtx_ = nullptr;
    std::atomic<int64_t> nextRequestSeq_{0};
    std::atomic<bool> closed_{false};
    mutable std::mutex stateLock_;
    ConnectionState state_ = ConnectionState::disconnected;
    std::function<void()> onDisconnect_;
    std::function<void(ConnectionState)> onStateChanged_;
    ReverseHandler reverse_;
    std::mutex reverseLock_;
    int closeFd_ = -1; // shut down, closed once the reader is done
    Thread reader_;
};

// The reply text for a JSON-RPC error: {"ok":false,"error":{"code":"RPC_ERROR","message":...}}.
std::string rpcErrorReply(std::string_view message);

} // namespace tovra::host
