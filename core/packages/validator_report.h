// How the manifest rules report their first violation: paths and messages are built only
// on failure and copied into the caller's arena. Internal to the package validator.
#pragma once

#include "core/packages/validator.h"

#include <concepts>
#include <string>

namespace tovra::validator::detail {

inline void put(std::string &out, std::string_view s) { out += s; }
inline void put(std::string &out, char c) { out += c; }
inline void put(std::string &out, const char *s) { out += s; }
template <std::integral I>
    requires(!std::same_as<I, char> && !std::same_as<I, bool>)
void put(std::string &out, I n) {
    out += std::to_string(n);
}

template <class... P> std::string cat(const P &...parts) {
    std::string out;
    (put(out, parts), ...);
    return out;
}

struct Reporter {
    Arena &arena;
    Diagnostic *diagnostic;

    Status fail(std::string_view path, std::string_view message, Error e = Error::ValidationManifest) const {
        if (diagnostic) {
            diagnostic->path = arena.copy(path);
            diagnostic->message = arena.copy(message);
        }
        return tovra::fail(e);
    }
};

// The steps of the frame that live in their own files; each takes the manifest object.
Status checkKeys(const Reporter &r, const json::Value &manifest);
Status checkWatch(const Reporter &r, const json::Value &manifest);
Status checkJobs(const Reporter &r, const json::Value &manifest);
Status checkReminders(const Reporter &r, const json::Value &manifest, const ui::validator::NameSet &collections);
Status checkPublishing(const Reporter &r, const json::Value &manifest);

} // namespace tovra::validator::detail
