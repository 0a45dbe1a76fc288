// What the store's headless tests share: a main queue the test thread drains, and the
// interface language fixed for a test.
#pragma once

#include "Tovra/Runtime/test_support.h"
#include "Tovra/Shell/l10n.h"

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

} // namespace tovra::store::testing
