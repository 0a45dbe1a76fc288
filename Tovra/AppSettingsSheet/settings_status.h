// Whether a tovra still needs setting up: a required field of its manifest's "auth" block
// without a value, or the tovra's own `needs_auth` flag in its state. Stateless and blocking:
// every call asks the runtime afresh, from a background thread, never the main one.
#pragma once

#include "Tovra/Runtime/tovra_client.h"

#include <string>
#include <string_view>

namespace tovra::host::AppSettingsStatus {

// True at the first required "auth" field that has no value (one request for the manifest,
// then one per required field up to that one; the "secret" fields by a single "secrets.list",
// and a listed one by a "secrets.get" that tells the empty text, which is no value, from the
// rest). A manifest that cannot be read, or has no "auth" block, counts as configured.
bool requiredUnconfigured(const std::string &appId, TovraClient &client);
// The Boolean `needs_auth` of the `state` object of the client's state snapshot; false for
// anything else.
bool appNeedsAuth(TovraClient &client);
// Whether the secret stored under key is the empty text (or null). A failed read is not known
// to be empty: false. Only the answer is kept, never the secret.
bool storedSecretEmpty(TovraClient &client, const std::string &appId, std::string_view tag, const std::string &key);

} // namespace tovra::host::AppSettingsStatus
