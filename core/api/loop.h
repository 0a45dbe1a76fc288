// The bounded message loop of one core handle: a ring of 256 requests run in order, one at a
// time, by one worker thread. Callers of requests wait on a waiter of their own for the
// reply; plugin events are queued without waiting, in a queue of their own, and dropped when
// it is full. Nobody waits for an event, so the worker runs it when no request is waiting (or
// after every few requests, so events are never starved): a plugin flooding events delays a
// request by one event at most, not by every event queued before it.
//
// A plugin call may wait up to its plugin's time limit, so the worker hands it to one of a few
// call threads and goes on with the other tovras' requests. The requests of that tovra that
// arrive meanwhile are held back in its lane and run, in their order, once the call has ended.
// A call that waits for the user (a file panel) holds no lane: it changes nothing the tovra's
// later requests could see, so they run while it waits; a tovra has one such call going at a
// time, the others queued behind it.
//
// The ring, its flags, the call queue and the ended-call list are guarded by mutex_; a waiter
// by its own mutex; the lanes belong to the worker alone. No lock is held while a message runs.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/thread.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::api {

// Lives on the caller's stack while its request is queued and run (or beside the request,
// when its caller may give up waiting).
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Result<std::string> result = fail(Error::Internal); // a request that never ran gives Internal

    void finish(Result<std::string> r);
    Result<std::string> wait();
    // ScriptTimeout when the reply has not come by the deadline.
    Result<std::string> waitUntil(std::chrono::steady_clock::time_point deadline);
};

struct PluginEvent {
    std::string name;
    std::string payload; // JSON text, may be empty
    std::string source;
    std::string version; // empty: no version filter
};

class Loop {
public:
    enum class Kind : uint8_t { Bridge, Envelope, Event, Stop };

    struct Message {
        Kind kind = Kind::Stop;
        // Requests: borrowed from the waiting caller.
        Arena *arena = nullptr;
        uint64_t windowId = 0;
        std::string_view appId;
        std::string_view text;
        Waiter *waiter = nullptr;
        bool pluginCall = false; // run on a call thread, not on the worker
        // A call that waits for the user holds no lane: the tovra's later requests run while
        // it waits, since its answer changes nothing they could see.
        bool waitsForUser = false;
        // A request whose caller may stop waiting owns what it borrows here.
        std::shared_ptr<void> owned;
        // Events: owned copies.
        PluginEvent event;
    };

    // What the worker runs; set once before start().
    struct Handlers {
        std::function<Result<std::string>(Arena &, uint64_t windowId, std::string_view appId, std::string_view text)>
            bridge;
        std::function<Result<std::string>(Arena &, std::string_view text)> envelope;
        std::function<void(const PluginEvent &)> event;
        // Whether a bridge request is a plugin action (asked on the caller's thread); unset: none is.
        std::function<bool(Arena &, std::string_view text)> isPluginCall;
        // Whether a plugin call waits for the user (asked on the caller's thread); unset: none does.
        std::function<bool(Arena &, std::string_view text)> waitsForUser;
    };

    static constexpr size_t kCapacity = 256;
    // Events queued at once, beside the ring: a plugin that floods events never makes a
    // request wait for room, nor hold much memory.
    static constexpr size_t kMaxQueuedEvents = 64;
    // Requests run in a row before a waiting event gets its turn.
    static constexpr size_t kRequestsPerEvent = 8;
    static constexpr size_t kWorkerStack = size_t(16) << 20;
    // Plugin calls waiting at once; further ones queue for a free call thread. A tovra's
    // calls run one at a time (its lane), and no tovra holds more than a quarter of the
    // threads, so calls that a plugin never answers, made by many tovras, still leave threads
    // for the calls of others (a thread is made per calling tovra up to the bound).
    static constexpr size_t kMaxCallThreads = 64;
    static constexpr size_t kCallShare = kMaxCallThreads / 4;

    explicit Loop(Handlers handlers) : handlers_(std::move(handlers)) {}
    ~Loop();
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    // Spawns the worker with its 16 MiB stack.
    Status start();

    // Runs a request through the worker and waits for it; runs it on the calling thread when
    // that thread is this loop's worker, the worker has not started, or the loop is closed.
    // With a deadline the caller waits no longer (ScriptTimeout); the request still runs,
    // keeping its own copies of what it needs.
    Result<std::string> runBridge(Arena &arena, uint64_t windowId, std::string_view appId, std::string_view text,
                                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    Result<std::string> runEnvelope(Arena &arena, std::string_view text);

    // Never waits: Closed or Full when the event could not be queued (Full also when
    // kMaxQueuedEvents are queued already).
    Status tryEnqueue(PluginEvent event);

    // Refuses new messages, lets everything queued run, stops and joins the worker.
    // Events still queued when the worker never started are dropped.
    void close();

    // True on the worker and on this loop's call threads: a request made there runs in place.
    bool onWorker() const;
    bool workerStarted() const;
    // Call threads started so far (tests).
    size_t callThreads() const;

private:
    Result<std::string> runRequest(Message m,
                                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Under mutex_: the first queued call whose tovra is below its share.
    std::deque<Message>::iterator nextCallLocked();
    Status enqueueWaiting(Message &&m);
    void workerMain();
    Result<std::string> runDirect(const Message &m);
    void runOnWorker(Message &m);
    // Worker only: queues the call for a call thread (or runs it here when none can start).
    void handOff(Message &&m);
    // Worker only: the lane's call has ended; its held requests run up to its next call.
    void releaseLane(const std::string &appId);
    void callerMain();

    struct Lane {
        std::deque<Message> held;
    };

    Handlers handlers_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::array<Message, kCapacity> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    std::deque<PluginEvent> events_;
    size_t requestsSinceEvent_ = 0; // worker only, under mutex_
    bool closed_ = false;
    bool started_ = false;
    Thread worker_;
    std::map<std::string, Lane, std::less<>> lanes_; // worker only: tovras with a call going
    std::deque<std::string> ended_;                   // lanes whose call ended, for the worker
    std::deque<Message> calls_;                       // calls waiting for a call thread
    std::map<std::string, size_t, std::less<>> callsOfApp_; // going on call threads, by tovra
    std::set<std::string, std::less<>> userWaits_;          // tovras with a wait for the user going
    std::condition_variable callReady_;
    std::vector<Thread> callers_;
    size_t idleCallers_ = 0;
    bool callersStop_ = false;
};

} // namespace tovra::api
