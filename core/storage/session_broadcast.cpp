#include "core/storage/session_broadcast.h"

#include "core/base/log.h"
#include "core/storage/dbus_abi.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace tovra::storage {

namespace {

using namespace dbus;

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
    void *lib = openLibrary();
    if (lib == nullptr) {
        b.why = std::string(kLibrary) + " not found";
        return;
    }
    auto busGet = symbol<BusGetFn>(lib, "dbus_bus_get_private");
    auto errInit = symbol<ErrorInitFn>(lib, "dbus_error_init");
    auto errFree = symbol<ErrorFreeFn>(lib, "dbus_error_free");
    auto setExit = symbol<SetExitFn>(lib, "dbus_connection_set_exit_on_disconnect");
    b.newSignal = symbol<NewSignalFn>(lib, "dbus_message_new_signal");
    b.send = symbol<SendFn>(lib, "dbus_connection_send");
    b.flush = symbol<FlushFn>(lib, "dbus_connection_flush");
    b.unref = symbol<UnrefFn>(lib, "dbus_message_unref");
    if (!busGet || !errInit || !errFree || !setExit || !b.newSignal || !b.send || !b.flush || !b.unref) {
        b.why = std::string(kLibrary) + " lacks an entry point";
        return;
    }
    ErrorBuf err{};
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
