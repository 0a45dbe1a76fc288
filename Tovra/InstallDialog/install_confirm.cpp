#include "Tovra/InstallDialog/install_confirm.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"
#include "Tovra/Shell/l10n.h"
#include "core/base/arena.h"
#include "core/base/json.h"
#include "core/tovra.h"

#include <curl/curl.h>

#include <cctype>
#include <thread>

namespace tovra::host {

namespace {

bool readStrings(const json::Value *v, std::vector<std::string> &out) {
    if (v == nullptr || !v->isArray())
        return false;
    for (const json::Value &e : *v) {
        if (!e.isString())
            return false;
        out.emplace_back(e.asString());
    }
    return true;
}

bool readOptString(const json::Value &obj, std::string_view name, std::optional<std::string> &out) {
    const json::Value *v = obj.find(name);
    if (v == nullptr || v->isNull())
        return true;
    if (!v->isString())
        return false;
    out = std::string(v->asString());
    return true;
}

std::vector<uint64_t> versionNumbers(std::string_view v) {
    std::vector<uint64_t> out;
    size_t i = 0;
    while (i <= v.size()) {
        size_t dot = v.find('.', i);
        if (dot == std::string_view::npos)
            dot = v.size();
        std::string_view piece = v.substr(i, dot - i);
        if (!piece.empty()) {
            uint64_t n = 0;
            bool digits = true;
            for (char c : piece) {
                if (!std::isdigit(static_cast<unsigned char>(c)) || n > (UINT64_MAX - 9) / 10) {
                    digits = false;
                    break;
                }
                n = n * 10 + uint64_t(c - '0');
            }
            out.push_back(digits ? n : 0);
        }
        i = dot + 1;
    }
    return out;
}

// A block of the details: its title from the text tables, then one item a line.
std::string block(const char *title, const std::vector<std::string> &items) {
    std::string out = L10n::t(title);
    for (const std::string &i : items) {
        out += "\n    ";
        out += i;
    }
    return out;
}

size_t collect(char *data, size_t size, size_t n, void *user) {
    auto *out = static_cast<std::string *>(user);
    size_t len = size * n;
    if (out->size() + len > kMaxIconBytes)
        return 0; // aborts the transfer
    out->append(data, len);
    return len;
}

bool isHttpUrl(const std::string &url) {
    std::string lower;
    for (char c : url.substr(0, 8))
        lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// A GET bounded by 2 s and 1 MiB, http and https only, redirects included.
std::optional<std::string> fetch(const std::string &url) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *c = curl_easy_init();
    if (c == nullptr)
        return std::nullopt;
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 2000L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxIconBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK || status < 200 || status > 299 || body.empty())
        return std::nullopt;
    return body;
}

} // namespace

std::optional<InstallSummary> InstallSummary::decode(std::string_view text) {
    Arena arena;
    json::ParseOptions opts;
    opts.maxDepth = 16;
    opts.maxBytes = size_t(1) << 20;
    auto v = json::parse(arena, text, opts);
    if (!v || !v->isObject())
        return std::nullopt;
    InstallSummary s;
    const json::Value *id = v->findString("id");
    const json::Value *version = v->findString("version");
    const json::Value *sha = v->findString("sha256");
    const json::Value *jobs = v->find("has_jobs");
    if (id == nullptr || version == nullptr || sha == nullptr || jobs == nullptr || !jobs->isBool() ||
        !readStrings(v->find("permissions"), s.permissions))
        return std::nullopt;
    s.id = id->asString();
    s.version = version->asString();
    s.sha256 = sha->asString();
    s.hasJobs = jobs->asBool();
    if (const json::Value *caps = v->find("stdio_capabilities"); caps != nullptr && !caps->isNull()) {
        s.stdioCapabilities.emplace();
        if (!readStrings(caps, *s.stdioCapabilities))
            return std::nullopt;
    }
    if (const json::Value *plugins = v->find("required_plugins"); plugins != nullptr && !plugins->isNull())
        if (!readStrings(plugins, s.requiredPlugins))
            return std::nullopt;
    if (!readOptString(*v, "icon", s.icon) || !readOptString(*v, "min_runtime", s.minRuntime))
        return std::nullopt;
    return s;
}

bool meetsRuntime(std::string_view core, std::string_view required) {
    if (core.empty())
        return true;
    std::vector<uint64_t> a = versionNumbers(core);
    std::vector<uint64_t> b = versionNumbers(required);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        uint64_t x = i < a.size() ? a[i] : 0;
        uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return true;
}

std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '@' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string detailsText(const InstallSummary &s) {
    std::vector<std::string> blocks;
    blocks.push_back(block("Permissions", s.permissions.empty() ? std::vector<std::string>{L10n::t("None requested")}
                                                                 : s.permissions));
    if (!s.requiredPlugins.empty())
        blocks.push_back(block("Plugins it uses", s.requiredPlugins));
    if (s.stdioCapabilities && !s.stdioCapabilities->empty())
        blocks.push_back(block("Native helpers can access", *s.stdioCapabilities));
    blocks.push_back(block("Background activity", {L10n::t(s.hasJobs ? "Runs scheduled jobs" : "None")}));
    // Twelve characters, not bytes: a hash is hexadecimal, but a hostile one must not be cut
    // inside a UTF-8 sequence.
    std::string head;
    size_t chars = 0;
    for (size_t i = 0; i < s.sha256.size() && chars < 12; ++chars) {
        size_t len = 1;
        auto c = static_cast<unsigned char>(s.sha256[i]);
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        head += s.sha256.substr(i, len);
        i += len;
    }
    blocks.push_back(block("Identity", {"SHA-256  " + head + "\u2026"}));
    std::string out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            out += "\n\n";
        out += blocks[i];
    }
    return out;
}

std::optional<std::string> prefetchIcon(const std::string &url, std::chrono::milliseconds wait) {
    if (url.empty() || !isHttpUrl(url))
        return std::nullopt;
    struct Box {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::optional<std::string> bytes;
    };
    auto box = std::make_shared<Box>();
    auto deadline = std::chrono::steady_clock::now() + wait;
    // A late answer lands in the box and is dropped with it.
    std::thread([box, url] {
        auto bytes = fetch(url);
        std::lock_guard lock(box->m);
        box->bytes = std::move(bytes);
        box->done = true;
        box->cv.notify_all();
    }).detach();
    std::unique_lock lock(box->m);
    if (!box->cv.wait_until(lock, deadline, [&] { return box->done; }))
        return std::nullopt;
    return std::move(box->bytes);
}

InstallConfirmController &InstallConfirmController::shared() {
    static InstallConfirmController c;
    return c;
}

void InstallConfirmController::setDialogs(std::shared_ptr<InstallDialogs> dialogs) {
    std::lock_guard lock(m_);
    dialogs_ = std::move(dialogs);
}

void InstallConfirmController::setCoreVersion(std::function<std::string()> version) {
    std::lock_guard lock(m_);
    coreVersion_ = std::move(version);
}

void InstallConfirmController::setIconFetcher(std::function<std::optional<std::string>(const std::string &)> fetch) {
    std::lock_guard lock(m_);
    fetchIcon_ = std::move(fetch);
}

bool InstallConfirmController::showModal(const std::string &summaryJson, const std::optional<std::string> &iconBytes) {
    auto s = InstallSummary::decode(summaryJson);
    if (!s) {
        hostLog("[install-dlg] bad summary JSON: " + summaryJson);
        return false;
    }
    std::shared_ptr<InstallDialogs> dialogs;
    std::function<std::string()> version;
    {
        std::lock_guard lock(m_);
        dialogs = dialogs_;
        version = coreVersion_;
    }
    if (!dialogs) {
        hostLog("[install-dlg] no dialog in this program; declined " + s->id);
        return false;
    }
    if (s->minRuntime && !s->minRuntime->empty()) {
        std::string core = version ? version() : std::string(tovra_version());
        if (!meetsRuntime(core, *s->minRuntime)) {
            dialogs->warnNewer(*s, core.empty() ? "?" : core);
            return false;
        }
    }
    return dialogs->confirm(*s, iconBytes);
}

std::optional<std::string> InstallConfirmController::iconFor(const std::string &summaryJson) {
    auto s = InstallSummary::decode(summaryJson);
    if (!s || !s->icon || s->icon->empty())
        return std::nullopt;
    std::function<std::optional<std::string>(const std::string &)> fetchIcon;
    {
        std::lock_guard lock(m_);
        fetchIcon = fetchIcon_;
    }
    return fetchIcon ? fetchIcon(*s->icon) : prefetchIcon(*s->icon);
}

void InstallConfirmController::mainLoopEnded() {
    std::lock_guard lock(m_);
    loopEnded_ = true;
    turn_.notify_all();
}

bool InstallConfirmController::confirmSync(const std::string &summaryJson) {
    // On the main thread the dialog runs in place: waiting for a turn there would wait on itself.
    if (isMainThread())
        return showModal(summaryJson, iconFor(summaryJson));
    // Asked from a core call the main thread is waiting on: the main thread cannot show a
    // dialog before this call returns, so none can show at all.
    if (mainThreadWaitsOnThisThread()) {
        hostLog("[install-dlg] declined: asked from a core call the main thread waits on, where no dialog can show");
        return false;
    }

    std::unique_lock lock(m_);
    uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
    bool ended = loopEnded_;
    lock.unlock();

    struct Box {
        std::mutex m;
        std::condition_variable cv;
        bool gaveUp = false;
        bool done = false;
        bool approve = false;
    };
    auto box = std::make_shared<Box>();
    bool approve = false;
    if (ended) {
        hostLog("[install-dlg] the program is quitting; declined");
    } else {
        std::optional<std::string> icon = iconFor(summaryJson);
        bool queued = postToMain([this, box, summaryJson, icon] {
            {
                std::lock_guard l(box->m);
                if (box->gaveUp)
                    return;
            }
            bool a = showModal(summaryJson, icon);
            std::lock_guard l(box->m);
            box->approve = a;
            box->done = true;
            box->cv.notify_all();
        });
        if (!queued) {
            hostLog("[install-dlg] no main loop to show the dialog; declined");
        } else {
            // Waits for as long as the user likes; the host's main thread makes no core call
            // that waits, so the dialog's turn on it always comes, unless the program quits
            // first (its loop then ends and the dialog never shows).
            std::unique_lock l(box->m);
            while (!box->done) {
                box->cv.wait_for(l, std::chrono::milliseconds(100));
                std::lock_guard g(m_);
                if (loopEnded_ && !box->done) {
                    box->gaveUp = true;
                    hostLog("[install-dlg] the program is quitting; declined");
                    break;
                }
            }
            approve = box->done && box->approve;
        }
    }

    lock.lock();
    ++serving_;
    turn_.notify_all();
    return approve;
}

} // namespace tovra::host
