// The runtimes the agent server's tools reach: the main runtime and 16 further slots for
// development runtimes. A tool call copies the registry, and every runtime it copied stays
// leased until the call lets it go; removing a runtime waits for its leases, so a core is
// never called once its owner has taken it out. One mutex guards the entries and the lease
// counts; it is never held across a call into a runtime.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovra::mcp {

// What the tools need of one runtime. The core's C layer implements it over a handle; tests
// use fakes. Every member may be called from any thread, several at once.
class McpCore {
public:
    virtual ~McpCore() = default;
    // The installed-tovra summaries as a JSON array text; nullopt when the core gave none.
    virtual std::optional<std::string> listTovras() = 0;
    // Runs one socket verb (a request envelope) on this thread; nullopt when no reply.
    virtual std::optional<std::string> dispatchSocketRequest(std::string_view request) = 0;
    // Runs one bridge action of the tovra on its focused window; nullopt when no reply.
    virtual std::optional<std::string> bridgeDispatch(std::string_view appId, std::string_view request) = 0;
};

class RuntimeRegistry;

// One runtime held for the length of a call; empty when the entry it was copied from was.
class Lease {
public:
    Lease() = default;
    Lease(Lease &&other) noexcept;
    Lease &operator=(Lease &&other) noexcept;
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    ~Lease() { release(); }

    explicit operator bool() const { return core_ != nullptr; }
    McpCore *operator->() const { return core_.get(); }
    void release();

private:
    friend class RuntimeRegistry;
    RuntimeRegistry *registry_ = nullptr;
    const void *key_ = nullptr;
    std::shared_ptr<McpCore> core_;
};

class RuntimeRegistry {
public:
    static constexpr size_t kSlots = 16;

    struct Copy {
        Lease main;
        std::array<Lease, kSlots> slots;
    };

    // The process's registry, which the C interface fills.
    static RuntimeRegistry &process();

    // A second call replaces the main runtime. key names the runtime (its handle) for removal.
    void setMain(const void *key, std::shared_ptr<McpCore> core);
    // Into the first empty slot; nothing when all are taken. A key may occupy several slots.
    void add(const void *key, std::shared_ptr<McpCore> core);
    // Empties every slot holding key, and the main runtime too when withMain, then waits until
    // no call holds a lease on it. Not from a thread that holds one.
    void remove(const void *key, bool withMain);

    Copy copy();

private:
    friend class Lease;
    struct Entry {
        const void *key = nullptr;
        std::shared_ptr<McpCore> core;
    };
    Lease leaseLocked(const Entry &e);
    void releaseKey(const void *key);

    std::mutex mu_;
    std::condition_variable released_;
    Entry main_;
    std::array<Entry, kSlots> slots_;
    std::unordered_map<const void *, int> leases_;
};

} // namespace tovra::mcp
