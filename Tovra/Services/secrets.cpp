#include "Tovra/Services/secrets.h"

#include <cstdlib>
#include <cstring>
#include <libsecret/secret.h>
#include <mutex>

namespace tovra::host {

std::expected<void, std::string> MemorySecretStore::set(const std::string &account, const std::string &value) {
    std::lock_guard lock(m_);
    for (Item &i : items_)
        if (i.account == account) {
            i.value = value;
            return {};
        }
    items_.push_back({account, value});
    return {};
}

std::expected<std::optional<std::string>, std::string> MemorySecretStore::get(const std::string &account) {
    std::lock_guard lock(m_);
    for (const Item &i : items_)
        if (i.account == account)
            return std::optional<std::string>(i.value);
    return std::optional<std::string>();
}

std::expected<void, std::string> MemorySecretStore::remove(const std::string &account) {
    std::lock_guard lock(m_);
    std::erase_if(items_, [&](const Item &i) { return i.account == account; });
    return {};
}

std::expected<std::vector<std::string>, std::string> MemorySecretStore::accounts() {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const Item &i : items_)
        out.push_back(i.account);
    return out;
}

namespace {

// The schema's name is not matched, so items are found by service and account alone.
const SecretSchema *schema() {
    static const SecretSchema s = {
        "dev.tovra.secrets",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// "keychain <op> <code>": only the error's code, never its message, which could quote data.
std::string failure(const char *op, GError *error) {
    std::string out = std::string("keychain ") + op + " " + std::to_string(error ? error->code : -1);
    if (error)
        g_error_free(error);
    return out;
}

class LibsecretStore : public SecretStore {
public:
    std::expected<void, std::string> set(const std::string &account, const std::string &value) override {
        GError *error = nullptr;
        std::string label = "Tovra secret " + account;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "service", kSecretsService, "account",
                                                 account.c_str(), nullptr);
        if (!ok || error)
            return std::unexpected(failure("add", error));
        return {};
    }

    std::expected<std::optional<std::string>, std::string> get(const std::string &account) override {
        GError *error = nullptr;
        gchar *value = secret_password_lookup_sync(schema(), nullptr, &error, "service", kSecretsService, "account",
                                                   account.c_str(), nullptr);
        if (error) {
            secret_password_free(value);
            return std::unexpected(failure("get", error));
        }
        if (value == nullptr)
            return std::optional<std::string>();
        std::string out(value);
        secret_password_free(value); // wipes the copy libsecret made
        return std::optional<std::string>(std::move(out));
    }

    std::expected<void, std::string> remove(const std::string &account) override {
        GError *error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", kSecretsService, "account", account.c_str(),
                                   nullptr);
        if (error)
            return std::unexpected(failure("delete", error));
        return {};
    }

    std::expected<std::vector<std::string>, std::string> accounts() override {
        GError *error = nullptr;
        GList *found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                                   kSecretsService, nullptr);
        if (error) {
            g_list_free_full(found, g_object_unref);
            return std::unexpected(failure("list", error));
        }
        std::vector<std::string> out;
        for (GList *l = found; l != nullptr; l = l->next) {
            GHashTable *attrs = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
            if (attrs == nullptr)
                continue;
            if (auto *acc = static_cast<const char *>(g_hash_table_lookup(attrs, "account")))
                out.emplace_back(acc);
            g_hash_table_unref(attrs);
        }
        g_list_free_full(found, g_object_unref);
        return out;
    }
};

} // namespace

std::unique_ptr<SecretStore> makeLibsecretStore() { return std::make_unique<LibsecretStore>(); }

SecretStore &secretStore() {
    static std::unique_ptr<SecretStore> store = [] {
        const char *v = std::getenv("TOVRA_TEST_SECRETS");
        if (v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0)
            return std::unique_ptr<SecretStore>(std::make_unique<MemorySecretStore>());
        return makeLibsecretStore();
    }();
    return *store;
}

std::vector<std::string> keysOf(const std::string &appId, const std::vector<std::string> &accounts) {
    std::string prefix = appId + "/";
    std::vector<std::string> out;
    for (const std::string &a : accounts)
        if (a.compare(0, prefix.size(), prefix) == 0)
            out.push_back(a.substr(prefix.size()));
    return out;
}

} // namespace tovra::host
