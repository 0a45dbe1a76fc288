// The few entry points of libdbus-1 that the core calls, declared against its stable C ABI.
// The library is loaded at run time, so the core links no bus library and needs no headers.
#pragma once

#include <dlfcn.h>

#include <cstdint>

namespace tovra::storage::dbus {

inline constexpr const char *kLibrary = "libdbus-1.so.3";
inline constexpr int kSessionBus = 0;          // DBUS_BUS_SESSION
inline constexpr int kMessageTypeSignal = 4;   // DBUS_MESSAGE_TYPE_SIGNAL

// DBusError: two pointers, the flag bits and padding; spare room keeps a larger layout safe.
struct ErrorBuf {
    const char *name;
    const char *message;
    unsigned int bits;
    void *padding;
    char spare[32];
};

using BusGetFn = void *(*)(int type, ErrorBuf *err);
using ErrorInitFn = void (*)(ErrorBuf *err);
using ErrorFreeFn = void (*)(ErrorBuf *err);
using SetExitFn = void (*)(void *conn, unsigned int exitOnDisconnect);
using NewSignalFn = void *(*)(const char *path, const char *iface, const char *member);
using SendFn = unsigned int (*)(void *conn, void *msg, uint32_t *serial);
using FlushFn = void (*)(void *conn);
using UnrefFn = void (*)(void *msg);

inline void *openLibrary() { return dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL); }

template <class Fn> Fn symbol(void *lib, const char *name) { return reinterpret_cast<Fn>(dlsym(lib, name)); }

} // namespace tovra::storage::dbus
