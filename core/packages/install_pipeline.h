// The one road of a package into a runtime, shared by the install verbs and the update:
// unpack, validate, refuse the reserved id, ask the host unless trusted, store, load (undoing
// the store when the load fails), ask the host to re-arm the scheduler.
//
// It runs on the caller's thread and takes no lock of its own; the provider serialises its
// statements, and the confirmation blocks the thread until the host answers.
#pragma once

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/vocabulary/limits.h"
#include "core/packages/validator.h"
#include "core/storage/provider.h"
#include "core/ui/tree_validator.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::packages {

// What the pipeline needs of the layers around it. A missing function means the facility is
// absent: no host (confirmation declines, no re-arm), no plugin registry.
struct InstallContext {
    storage::Provider *provider = nullptr;
    vocabulary::Limits limits = vocabulary::kDefaultLimits;
    // Loads the stored package into the runtime.
    std::function<Status(std::string_view packageText)> load;
    // The same with the tree the pipeline already holds, so the package is not parsed again;
    // used instead of `load` when set.
    std::function<Status(std::string_view packageText, const json::Value &parsed)> loadParsed;
    // "host.install.confirm" with the summary: the host's whole reply text, or an error
    // (no host, no reply, a failed reply).
    std::function<Result<std::string>(const json::Value &summary)> confirm;
    // "host.scheduler.rearm" with {}; its result does not matter.
    std::function<void()> rearm;
    // The manifest text of the highest registered version of a plugin namespace, copied
    // under the plugin registry's lock; none when the namespace is not registered.
    std::function<std::optional<std::string>(std::string_view ns)> pluginManifest;
};

// A plugin fetched by an update and held in a staging directory until the user approves.
struct StagedPlugin {
    std::string name;
    std::string version;
    std::string sha256;
    std::string manifestText; // its tplugin.json, "" when it has none
};

struct InstallOptions {
    bool trusted = false;
    // Shown in the summary (member "plugins"); their manifests stand in for the registry's.
    std::vector<StagedPlugin> staged;
    // Runs once the install is approved (or trusted) and before the store; its failure ends
    // the install with code "INTERNAL".
    std::function<Status()> afterApproval;
};

// A failed step: the reply's code and message, and for a package the validator refused,
// its failure record as a JSON object text ("" otherwise): {"path", "line", "column",
// "kind", "message"[, "suggestion"]} for the UI tree, {"path", "kind", "message"} for the
// manifest, kind being the error's name there.
struct InstallFailure {
    std::string code;
    std::string message;
    std::string failure;
};

// The failure record of a refused package, as above; "" when the validator filled none.
std::string validationFailureJson(Error e, const ui::validator::FailureRecord &ui,
                                  const validator::Diagnostic &diagnostic);

struct Installed {
    std::string id;
    std::string version;
};

using InstallOutcome = std::expected<Installed, InstallFailure>;

inline constexpr std::string_view kReservedAppId = "tovra";
inline constexpr std::string_view kDeclinedMessage = "user declined or no confirm channel";

InstallOutcome installBytes(const InstallContext &ctx, std::string_view archive, const InstallOptions &options = {});

// The summary that "host.install.confirm" receives, members in the host's order:
// id, version, sha256, icon?, min_runtime?, permissions, has_jobs, stdio_capabilities,
// [required_plugins (the namespaces of "requires", once each, when there are any)][, plugins].
json::Value confirmationSummary(Arena &arena, const InstallContext &ctx, const json::Value &manifest,
                                std::string_view id, std::string_view version, std::string_view sha256,
                                const std::vector<StagedPlugin> &staged);

// Approves only a reply that parses as an object whose top-level "ok" is true and whose
// data.approve is the boolean true.
bool replyApproves(std::string_view reply);

// "host.install.confirm" with the summary through the context; true only when the host
// approves. No host declines.
bool confirmedByHost(const InstallContext &ctx, const json::Value &summary);

// The data of the install reply: {"id":"<tovra id>","version":"<version>"}.
std::string installedJson(const Installed &installed);

} // namespace tovra::packages
