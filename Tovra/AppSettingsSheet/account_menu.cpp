#include "Tovra/AppSettingsSheet/account_menu.h"

#include "Tovra/AppSettingsSheet/settings_request.h"
#include "Tovra/AppSettingsSheet/settings_schema.h"

namespace tovra::host {

namespace {

constexpr std::string_view kTag = "acct";

// The first of the keys whose value is a string.
std::optional<std::string> firstString(const json::Value &o, std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys)
        if (const json::Value *v = o.findString(k))
            return std::string(v->asString());
    return std::nullopt;
}

// An address that parses: an absolute URL with a scheme and no white space.
bool parsesAsUrl(const std::string &t) {
    auto colon = t.find(':');
    if (t.empty() || colon == std::string::npos || colon == 0)
        return false;
    return t.find_first_of(" \t\r\n") == std::string::npos;
}

} // namespace

bool isWebUrl(const std::string &text) {
    std::string_view rest;
    std::string lower;
    for (char c : text.substr(0, 8))
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.starts_with("https://"))
        rest = std::string_view(text).substr(8);
    else if (lower.starts_with("http://"))
        rest = std::string_view(text).substr(7);
    else
        return false;
    size_t hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    return !authority.empty() && authority[0] != ':' && text.find_first_of(" \t\r\n\\") == std::string::npos;
}

std::optional<std::string> accountProvider(const json::Value &manifest) {
    for (const SettingsGroup &g : decodeSettingsGroups(manifest, "auth"))
        for (const SettingsField &f : g.fields)
            if (f.typeOrText() == "oauth")
                return f.provider; // the first OAuth field decides, with or without a provider
    return std::nullopt;
}

AccountState accountFromStatus(std::string provider, const json::Value *data) {
    AccountState s;
    s.provider = std::move(provider);
    if (data == nullptr || !data->isObject())
        return s;
    const json::Value *connected = data->find("connected");
    s.connected = connected && connected->isBool() && connected->asBool();
    const json::Value *account = data->findObject("account");
    if (account == nullptr)
        return s;
    s.name = firstString(*account, {"name", "login", "email"}).value_or("");
    s.login = firstString(*account, {"login", "email"}).value_or("");
    if (auto pic = firstString(*account, {"avatar_url", "picture"}); pic && parsesAsUrl(*pic))
        s.avatarUrl = pic;
    // The profile opens in the browser: only a web page, never another scheme.
    if (auto page = firstString(*account, {"html_url"}); page && isWebUrl(*page))
        s.profileUrl = page;
    return s;
}

std::optional<AccountState> loadAccount(TovraClient &client, const std::string &appId) {
    auto manifestReply = bridgeRequest(client, appId, kTag, "tovra.getManifest");
    const json::Value *data = manifestReply ? manifestReply->data() : nullptr;
    const json::Value *manifest = data ? data->findObject("manifest") : nullptr;
    if (manifest == nullptr)
        return std::nullopt;
    auto provider = accountProvider(*manifest);
    if (!provider)
        return std::nullopt;
    auto status = bridgeRequest(client, appId, kTag, "oauth.status", {{"provider", *provider}});
    return accountFromStatus(*provider, status ? status->data() : nullptr);
}

std::shared_ptr<AccountMenuModel> AccountMenuModel::make(std::string appId, std::shared_ptr<TovraClient> client,
                                                         FormPlatform platform) {
    return std::shared_ptr<AccountMenuModel>(new AccountMenuModel(std::move(appId), std::move(client), std::move(platform)));
}

AccountMenuModel::AccountMenuModel(std::string appId, std::shared_ptr<TovraClient> client, FormPlatform platform)
    : appId_(std::move(appId)), client_(std::move(client)), platform_(std::move(platform)) {}

void AccountMenuModel::notify() {
    if (changed)
        changed();
}

void AccountMenuModel::load() {
    if (!client_)
        return;
    std::weak_ptr<AccountMenuModel> weak = weak_from_this();
    auto client = client_;
    auto appId = appId_;
    auto toMain = platform_.toMain;
    platform_.background([weak, client, appId, toMain] {
        std::optional<AccountState> loaded = loadAccount(*client, appId);
        toMain([weak, loaded = std::move(loaded)] {
            auto self = weak.lock();
            if (!self)
                return;
            if (loaded)
                self->state_ = *loaded;
            else
                self->state_.connected = false; // the rest stays as last loaded
            self->notify();
        });
    });
}

void AccountMenuModel::setConfigured(bool configured) {
    bool first = !configured_.has_value();
    bool changedValue = !first && *configured_ != configured;
    configured_ = configured;
    if (changedValue)
        load();
}

void AccountMenuModel::signOut() {
    if (!state_.provider)
        return;
    std::weak_ptr<AccountMenuModel> weak = weak_from_this();
    auto client = client_;
    auto appId = appId_;
    auto provider = *state_.provider;
    auto toMain = platform_.toMain;
    platform_.background([weak, client, appId, provider, toMain] {
        if (client)
            bridgeRequest(*client, appId, kTag, "oauth.logout", {{"provider", provider}});
        toMain([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->state_.connected = false;
            self->notify();
            if (self->onSignOut)
                self->onSignOut();
        });
    });
}

} // namespace tovra::host
