// Tovras' secrets, one item per tovra and key: service "dev.tovra.secrets", account
// "<app id>/<key>" (joined without escaping). The store is the desktop's Secret Service through
// libsecret's synchronous calls; TOVRA_TEST_SECRETS (set, not "0") selects a process-wide
// in-memory store instead. There is no plain-text fallback: without a Secret Service every call
// fails. A secret's value is never logged and never part of an error message.
//
// Calls may come from any thread at once; the memory store is guarded by its mutex, the
// Secret Service orders concurrent calls itself.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

inline constexpr const char *kSecretsService = "dev.tovra.secrets";

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Errors are the reply messages: "keychain <op> <code>".
    virtual std::expected<void, std::string> set(const std::string &account, const std::string &value) = 0;
    virtual std::expected<std::optional<std::string>, std::string> get(const std::string &account) = 0;
    // Deleting an absent item succeeds.
    virtual std::expected<void, std::string> remove(const std::string &account) = 0;
    // Every account of the service, in the store's order.
    virtual std::expected<std::vector<std::string>, std::string> accounts() = 0;
};

class MemorySecretStore : public SecretStore {
public:
    std::expected<void, std::string> set(const std::string &account, const std::string &value) override;
    std::expected<std::optional<std::string>, std::string> get(const std::string &account) override;
    std::expected<void, std::string> remove(const std::string &account) override;
    std::expected<std::vector<std::string>, std::string> accounts() override;

private:
    struct Item {
        std::string account;
        std::string value;
    };
    std::mutex m_;
    std::vector<Item> items_; // in creation order
};

std::unique_ptr<SecretStore> makeLibsecretStore();

// The store the verbs use: chosen once per process from TOVRA_TEST_SECRETS.
SecretStore &secretStore();

// The keys of appId among the accounts: those beginning with "<appId>/", without that prefix.
std::vector<std::string> keysOf(const std::string &appId, const std::vector<std::string> &accounts);

} // namespace tovra::host
