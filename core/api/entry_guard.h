// The frame every C entry of this folder runs in: a NULL or closing handle and an
// exhausted heap give the entry's failure value, and the call is counted by the gate so
// that tovra_close waits for it.
#pragma once

#include "core/api/core.h"
#include "core/base/envelope.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::api {

inline char *mallocText(std::string_view s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p == nullptr)
        return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// The same for a reply the entry is done with: its buffer is kept for the thread's next one.
inline char *mallocText(std::string &&s) {
    char *p = mallocText(std::string_view(s));
    keepReplyBuffer(std::move(s));
    return p;
}

// A text one of the C entries returned, taken over and freed; nullopt for NULL.
inline std::optional<std::string> takeText(char *text) {
    if (text == nullptr)
        return std::nullopt;
    std::string s(text);
    std::free(text);
    return s;
}

template <class T, class F> T runGuarded(void *handle, T failure, F &&body) {
    Core *core = static_cast<Core *>(handle);
    if (core == nullptr)
        return failure;
    GatePass pass(core->gate);
    if (!pass)
        return failure;
    try {
        return body(*core);
    } catch (const std::bad_alloc &) {
        return failure;
    }
}

} // namespace tovra::api
