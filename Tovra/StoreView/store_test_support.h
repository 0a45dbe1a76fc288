// What the store's tests share: a main queue the test thread drains, the interface language
// fixed for a test, and an installed tovra's entry.
#pragma once

#include "Tovra/Runtime/test_support.h"
#include "Tovra/Shell/l10n.h"
#include "Tovra/Shell/tovra_entry.h"

namespace tovra::store::testing {

// Work posted from any thread, run on the test's thread by runUntil.
using TestMainQueue = host::testing::TestLoop;

inline void useLanguage(const std::string &lang) {
    host::L10nPlatform p;
    p.environmentLocale = [lang] { return std::optional<std::string>(lang); };
    p.storedPreference = [] { return std::optional<std::string>(); };
    p.storePreference = [](const std::string &) {};
    p.systemLanguage = [lang] { return lang; };
    p.setProcessLanguages = [](const std::vector<std::string> &) {};
    host::L10n::configure(p);
}

// An installed tovra named by its id, at a version (none when unknown), with its plugin needs.
inline host::TovraEntry installed(std::string id, std::optional<std::string> version,
                                  std::optional<std::vector<host::TovraEntry::PluginRequire>> requires_ = {}) {
    host::TovraEntry e;
    e.id = std::move(id);
    e.name = e.id;
    e.version = std::move(version);
    e.requires_ = std::move(requires_);
    return e;
}

} // namespace tovra::store::testing
