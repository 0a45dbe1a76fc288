// One stdio plugin: a child process that speaks framed JSON-RPC on its standard streams. It is
// started with the "initialize" handshake, then a reader thread takes its frames (responses to
// waiting calls, resource notifications to their subscriptions) and a drain thread logs its
// standard error line by line. Calls become "tools/call" requests.
//
// Threads: calls and subscriptions from any thread (the registry entry's lock serialises
// calls; a writer mutex keeps every frame whole on the child's input); the pending table and
// the subscription table have mutexes of their own, never held while writing or calling out.
#pragma once

#include "core/base/io.h"
#include "core/base/thread.h"
#include "core/plugins/plugin.h"
#include "core/plugins/stdio_framing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::plugins {

struct StdioLimits {
    std::chrono::milliseconds handshake{15000}; // the child is killed at once past it
    std::chrono::milliseconds call{30000};      // a call or subscription then fails with DispatchTimeout
    std::chrono::milliseconds termGrace{2000};  // SIGTERM, then SIGKILL
};

inline constexpr std::string_view kStdioProtocolVersion = "2024-11-05";

class StdioPlugin {
public:
    // Starts the executable with the host's environment and runs the handshake. Errors:
    // SpawnFailed, HandshakeWriteFailed, HandshakeReadFailed, HandshakeBadJson,
    // HandshakeProtocolMismatch, SpawnTimeout, OutOfMemory; nothing is left running.
    static Result<std::unique_ptr<StdioPlugin>> spawn(Io &io, std::string ns, std::string exePath,
                                                      const StdioLimits &limits,
                                                      const std::atomic<bool> *devLog = nullptr);
    ~StdioPlugin(); // deinit

    StdioPlugin(const StdioPlugin &) = delete;
    StdioPlugin &operator=(const StdioPlugin &) = delete;

    // The reader and the drain. Error: ThreadSpawnFailed for the reader (the drain's failure
    // is a warning).
    Status startThreads();

    // A "tools/call" of "<ns>.<action>": the plugin reply envelope. Errors: ReaderDead, Closed,
    // DispatchWriteFailed, DispatchReadFailed, DispatchTimeout, DispatchBadJson,
    // DispatchIdMismatch, OutOfMemory.
    Result<std::string> call(std::string_view action, std::string_view paramsJson);

    // Called on the reader thread, with no lock held, for every notification of the uri.
    using NotifyFn = std::function<void(std::string_view uri, std::string_view paramsJson)>;
    // "resources/subscribe". Errors as for call, and PluginError when the child refuses.
    Status subscribe(std::string_view uri, NotifyFn onUpdate);

    // Stops the child (SIGTERM, SIGKILL after the grace), joins the threads, then closes the
    // pipes. Waiting calls end with DispatchReadFailed. Idempotent.
    void deinit();
    // Calls and subscriptions waiting for their answers end now with Closed, and later ones
    // fail at once the same way; the child keeps running until deinit. Idempotent.
    void endCalls();

    const std::string &ns() const { return ns_; }
    pid_t pid() const { return child_.pid; }

    // The dispatch function of stdio plugins; ctx is the StdioPlugin.
    static Result<std::string> providerDispatch(void *ctx, std::string_view action, std::string_view paramsJson,
                                                const PluginHost &host);

    // The plugin reply envelope of a "tools/call" response.
    static Result<std::string> interpretToolCallResponse(uint64_t expectedId, std::string_view response);

    // One line of the child's standard error: "[plugin:<ns>] <line>" in the log, and in the
    // development ring while a watcher is connected.
    void emitPluginLog(std::string_view line);

private:
    StdioPlugin(Io &io, std::string ns, std::string exePath, const StdioLimits &limits,
                const std::atomic<bool> *devLog);

    Status handshake();
    Status writeFrame(std::string_view body);
    Result<std::string> request(uint64_t id, std::string_view body);
    void readerLoop();
    void drainLoop();
    void deliver(std::string body);
    // Ends the child: SIGTERM, then SIGKILL once the grace has passed (at once with `now`).
    void endChild(bool now);
    void logLastWords();

    Io &io_;
    std::string ns_;
    std::string exePath_;
    StdioLimits limits_;
    const std::atomic<bool> *devLog_;
    Child child_;
    int stopRead_ = -1, stopWrite_ = -1;
    std::unique_ptr<stdio::FrameReader> frames_; // the handshake, then only the reader thread

    std::mutex writerMu_; // around each whole frame, and the closing of stdin
    std::atomic<uint64_t> nextId_{1};
    std::atomic<bool> initialized_{false}, readerEnded_{false}, stopping_{false};
    bool readerStarted_ = false, drainStarted_ = false;
    Thread reader_, drain_;

    std::mutex pendingMu_;
    std::condition_variable pendingCv_;
    bool callsEnded_ = false; // under pendingMu_
    std::map<uint64_t, std::optional<std::string>> pending_;

    std::mutex subMu_;
    std::map<std::string, NotifyFn, std::less<>> subs_;
    std::once_flag stopOnce_;
};

} // namespace tovra::plugins
