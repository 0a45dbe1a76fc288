#include "core/storage/session_broadcast.h"

#include "core/base/log.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace tovra::storage {

namespace {

// The few entry points of libdbus-1 that a signal needs, with its stable C ABI.
struct DBusErrorBuf {
    const char *name;
    const char *message;
    unsigned int bits;
    void *padding;
    char spare[32];
};
using BusGetFn = void *(*)(int type, DBusErrorBuf *err);
using ErrorInitFn = void (*)(DBusErrorBuf *err);
using ErrorFreeFn = void (*)(DBusErrorBuf *err);
using SetExitFn = void (*)(void *conn, unsigned int exitOnDisconnect);
using NewSignalFn = void *(*)(const char *path, const char *iface, const char *member);
using SendFn = unsigned int (*)(void *conn, void *msg, uint32_t *serial);
using FlushFn = void (*)(void *conn);
using UnrefFn = void (*)(void *msg);
constexpr int kSessionBus = 0;

struct Bus {
    std::mutex mu;
    bool tried = false;
    void *conn = nullptr;
    NewSignalFn newSignal = nullptr;
    SendFn send = nullptr;
    FlushFn flush = nullptr;
    UnrefFn unref = nullptr;
    std::string why;
};

Bus &bus() {
    static Bus b;
    return b;
}

// Connects once per process; a missing bus stays missing for the life of the process.
void connect(Bus &b) {
    b.tried = true;
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        b.why = "no session bus address";
        return;
    }
    void *lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        b.why = "libdbus-1.so.3 not found";
        return;
    }
    auto busGet = reinterpret_cast<BusGetFn>(dlsym(lib, "dbus_bus_get_private"));
    auto errInit = reinterpret_cast<ErrorInitFn>(dlsym(lib, "dbus_error_init"));
    auto errFree = reinterpret_cast<ErrorFreeFn>(dlsym(lib, "dbus_error_free"));
    auto setExit = reinterpret_cast<SetExitFn>(dlsym(lib, "dbus_connection_set_exit_on_disconnect"));
    b.newSignal = reinterpret_cast<NewSignalFn>(dlsym(lib, "dbus_message_new_signal"));
    b.send = reinterpret_cast<SendFn>(dlsym(lib, "dbus_connection_send"));
    b.flush = reinterpret_cast<FlushFn>(dlsym(lib, "dbus_connection_flush"));
    b.unref = reinterpret_cast<UnrefFn>(dlsym(lib, "dbus_message_unref"));
    if (!busGet || !errInit || !errFree || !setExit || !b.newSignal || !b.send || !b.flush || !b.unref) {
        b.why = "libdbus-1.so.3 lacks an entry point";
        return;
    }
    DBusErrorBuf err{};
    errInit(&err);
    b.conn = busGet(kSessionBus, &err);
    if (b.conn == nullptr) {
        b.why = std::string("cannot connect to the session bus: ") + (err.message != nullptr ? err.message : "");
        errFree(&err);
        return;
    }
    errFree(&err);
    setExit(b.conn, 0); // a bus that goes away must not end the process
}

void broadcastThunk(void *, std::string_view name) { (void)sendSessionSignal(name); }

} // namespace

BroadcastResult sendSessionSignal(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return BroadcastResult::NoBus;
    std::string iface(name.substr(0, dot));
    std::string member(name.substr(dot + 1));
    std::string path = "/" + iface;
    for (char &c : path)
        if (c == '.')
            c = '/';

    Bus &b = bus();
    std::lock_guard lock(b.mu);
    if (!b.tried)
        connect(b);
    if (b.conn == nullptr) {
        log::info("runtime", std::string(name) + " not broadcast: " + b.why);
        return BroadcastResult::NoBus;
    }
    void *msg = b.newSignal(path.c_str(), iface.c_str(), member.c_str());
    if (msg == nullptr) {
        log::warning("runtime", std::string(name) + " not broadcast: no memory for the signal");
        return BroadcastResult::NoBus;
    }
    b.send(b.conn, msg, nullptr);
    b.flush(b.conn);
    b.unref(msg);
    return BroadcastResult::Sent;
}

BroadcastHook sessionBusBroadcast() { return BroadcastHook{nullptr, &broadcastThunk}; }

} // namespace tovra::storage
