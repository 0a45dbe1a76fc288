// The install confirmation: before the core installs an untrusted package it asks the host
// ("host.install.confirm" with the package's summary), and installs only on approval. The
// host shows one dialog at a time, with the package's icon when it can be fetched at once,
// and refuses a package that needs a newer core. The dialogs themselves are the program's
// (InstallDialogs); everything else here is toolkit-free.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {

struct InstallSummary {
    std::string id;
    std::string version;
    std::string sha256;
    std::vector<std::string> permissions;
    bool hasJobs = false;
    std::optional<std::vector<std::string>> stdioCapabilities;
    std::vector<std::string> requiredPlugins; // the plugins the tovra calls; empty when none
    std::optional<std::string> icon;
    std::optional<std::string> minRuntime;

    // None when a required member is missing or any member has another type.
    static std::optional<InstallSummary> decode(std::string_view json);
};

// Dotted decimal versions, compared number by number (a missing number counts as 0, a piece
// that is not all digits as 0); an empty core version meets everything.
bool meetsRuntime(std::string_view core, std::string_view required);

// The Details text: Permissions, Plugins it uses and Native helpers can access (each only when
// there are any), Background activity and Identity, as blocks separated by an empty line.
std::string detailsText(const InstallSummary &s);
// The pattern with each "%@" in turn replaced by the next argument (the texts put in are not
// searched again); a "%@" past the last argument stays.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> args);

// The icon's bytes: only http and https, at most 1 MiB, a 2xx answer within 2 s; the caller
// waits at most `wait` whatever the network does.
inline constexpr size_t kMaxIconBytes = size_t(1) << 20;
std::optional<std::string> prefetchIcon(const std::string &url,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(2500));

// The program's dialogs, run on the main thread.
class InstallDialogs {
public:
    virtual ~InstallDialogs() = default;
    // The confirmation; true only when the user chose Confirm. iconBytes are the fetched bytes,
    // shown when they decode as an image.
    virtual bool confirm(const InstallSummary &s, const std::optional<std::string> &iconBytes) = 0;
    // The warning that the package needs a newer core; its only button is OK.
    virtual void warnNewer(const InstallSummary &s, const std::string &coreVersion) = 0;
};

class InstallConfirmController {
public:
    static InstallConfirmController &shared();

    // The program's dialogs; without them every confirmation declines with a log line.
    void setDialogs(std::shared_ptr<InstallDialogs> dialogs);
    // For tests: the core version and the icon fetcher.
    void setCoreVersion(std::function<std::string()> version);
    void setIconFetcher(std::function<std::optional<std::string>(const std::string &url)> fetch);

    // Blocks until the user answered. Confirmations run one at a time, in the order they
    // arrive, each shown on the main thread in its turn; on the main thread itself the dialog
    // runs directly. Declined only where no dialog can show: no dialogs in this program, no
    // main loop (not yet, or the program is quitting), or asked from a core call the main
    // thread is waiting on.
    bool confirmSync(const std::string &summaryJson);
    // The program's main loop has ended: waiting and later confirmations decline.
    void mainLoopEnded();

    // The dialog step, on the main thread.
    bool showModal(const std::string &summaryJson, const std::optional<std::string> &iconBytes);

private:
    std::optional<std::string> iconFor(const std::string &summaryJson);

    std::mutex m_;
    std::condition_variable turn_;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
    bool loopEnded_ = false;
    std::shared_ptr<InstallDialogs> dialogs_;
    std::function<std::string()> coreVersion_;
    std::function<std::optional<std::string>(const std::string &)> fetchIcon_;
};

} // namespace tovra::host
