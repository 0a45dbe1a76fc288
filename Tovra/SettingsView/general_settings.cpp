#include "Tovra/SettingsView/general_settings.h"

#include "Tovra/Runtime/local_runtime.h"
#include "core/packages/registry.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#ifndef TOVRA_APP_VERSION
#define TOVRA_APP_VERSION "?"
#endif
#ifndef TOVRA_APP_BUILD
#define TOVRA_APP_BUILD TOVRA_APP_VERSION
#endif

namespace tovra::host {

std::string versionLabel(const std::optional<std::string> &version, const std::optional<std::string> &build) {
    std::string v = version.value_or("?");
    std::string b = build.value_or("?");
    return v == b ? v : v + " (" + b + ")";
}

std::string hostVersionLabel() {
    auto text = [](const char *t) -> std::optional<std::string> {
        if (t == nullptr || t[0] == '\0')
            return std::nullopt;
        return std::string(t);
    };
    return versionLabel(text(TOVRA_APP_VERSION), text(TOVRA_APP_BUILD));
}

std::string shownDataDirectory() { return LocalRuntime::dataDirFromEnvironment(); }

namespace {

// An http(s) address the URL reader takes whole, with a host: what the store can ask. Anything
// else ("http://[bad") the store refuses as no URL, and the pane shows as text.
bool isWebAddress(const std::string &url) {
    if (!(url.starts_with("https://") || url.starts_with("http://")) ||
        url.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char *host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
        return false;
    bool named = host[0] != '\0';
    curl_free(host);
    return named;
}

} // namespace

RegistryAddress shownRegistryAddress() {
    // The core's order (registry::Source::pick): presence decides, an empty value included.
    if (const char *dir = std::getenv("TOVRA_REGISTRY_DIR"))
        return {dir, false};
    std::string url = std::getenv("TOVRA_REGISTRY") ? std::getenv("TOVRA_REGISTRY")
                                                    : std::string(packages::registry::kDefaultRegistryUrl);
    return {url, isWebAddress(url)};
}

bool pickLanguage(LocalePreference shown, LocalePreference picked) {
    if (picked == shown)
        return false;
    L10n::setCurrent(picked);
    return true;
}

void clearLauncherHotkey(PreferenceStore &store) { HotkeyPreference::write(store, std::nullopt); }

} // namespace tovra::host
