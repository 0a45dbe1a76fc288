#include "TovraNativeRuntime/widgets_harness/app_host.h"

#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/locale_env.h"
#include "TovraNativeRuntime/widgets/native_notifications.h"
#include "core/base/thread.h"
#include "core/base/ulid.h"
#include "core/packages/test_archive_util.h"
#include "core/tovra.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tovra::native {

namespace {

// The core's verbs may run script engines that want a deep stack of their own.
constexpr size_t kCoreCallStack = size_t(8) << 20;
// A package file larger than this is not read into the archive.
constexpr uintmax_t kMaxPackageFile = uintmax_t(8) << 20;

std::optional<std::string> take(char *text) {
    if (text == nullptr)
        return std::nullopt;
    std::string out(text);
    tovra_free_string(text);
    return out;
}

std::optional<std::string> readSmallFile(const std::filesystem::path &p, std::string &error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec))
        return std::nullopt;
    if (std::filesystem::file_size(p, ec) > kMaxPackageFile || ec) {
        error = p.string() + " is too large";
        return std::nullopt;
    }
    std::ifstream in(p, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        error = "cannot read " + p.string();
        return std::nullopt;
    }
    return bytes.str();
}

std::string uniqueId() {
    static IdGenerator ids;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return ids.next(now.count());
}

class CoreDataDispatcher final : public DataDispatcher {
public:
    CoreDataDispatcher(void *core, uint64_t window, std::string appId)
        : core_(core), window_(window), appId_(std::move(appId)) {}

    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &params) override {
        Object request;
        request.append("id", Value("native-" + uniqueId()));
        request.append("action", Value(std::string(action)));
        if (params)
            request.append("params", Value(*params));
        std::string text;
        if (!writeJSON(request, text))
            return std::nullopt;
        return take(tovra_bridge_dispatch_session(core_, window_, appId_.c_str(), text.c_str()));
    }

private:
    void *core_;
    uint64_t window_;
    std::string appId_;
};

// Core events reach the renderer as its notifications; they are delivered on the GUI thread.
void windowSink(void *ctx, const char *eventJSON) {
    const auto *appId = static_cast<const std::string *>(ctx);
    QString app = QString::fromStdString(*appId);
    auto &hub = NativeNotifications::shared();
    auto event = parseJSON(eventJSON ? eventJSON : "");
    const Value *kind = event && event->isObject() ? event->find("kind") : nullptr;
    std::string k = kind && kind->isString() ? kind->asString() : "";
    if (k == "invalidate") {
        const Value *sub = event->find("subscription_id");
        if (sub && sub->isString()) {
            hub.postDataInvalidated(QString::fromStdString(sub->asString()), app);
            return;
        }
    } else if (k == "state.changed") {
        const Value *path = event->find("path");
        hub.postStateChanged(app, QString::fromStdString(path && path->isString() ? path->asString() : ""));
        return;
    }
    hub.postHostReload(app);
}

// The strings of the user's locale: its own table, the language's, the manifest's default,
// then English.
Object localizedStrings(const Object &manifest, const std::string &locale) {
    const Value *strings = manifest.find("strings");
    if (!strings || !strings->isObject())
        return {};
    std::string language = locale.substr(0, locale.find('_'));
    const Value *fallback = manifest.find("default_locale");
    for (const std::string &tag : {locale, language, fallback && fallback->isString() ? fallback->asString() : "en",
                                   std::string("en")}) {
        const Value *t = strings->find(tag);
        if (t && t->isObject())
            return t->asObject();
    }
    return {};
}

} // namespace

InstalledApp installPackageDirectory(void *core, const std::string &dir) {
    namespace fs = std::filesystem;
    InstalledApp out;
    std::vector<packages::testing::TarFile> files;
    for (const char *name : {"app.json", "ui.json", "styles.css", "scripts.js"}) {
        auto bytes = readSmallFile(fs::path(dir) / name, out.error);
        if (!out.error.empty())
            return out;
        if (bytes)
            files.push_back({name, std::move(*bytes)});
    }
    if (files.empty() || files[0].name != "app.json") {
        out.error = "no app.json in " + dir;
        return out;
    }
    std::string archive = packages::testing::gzipOf(packages::testing::tarOf(files));
    std::string request = R"({"id":"harness-install","action":"tovra.install","params":{"bytes_b64":")" +
                          packages::testing::base64Of(archive) + R"(","trusted":true}})";
    std::optional<std::string> reply;
    auto t = spawnThread(kCoreCallStack, [&] { reply = take(tovra_dispatch_inproc(core, request.data(), request.size())); });
    if (t)
        t->join();
    auto data = DataController::parsePayload(reply);
    const Value *id = data ? data->find("id") : nullptr;
    if (!id || !id->isString()) {
        out.error = "install failed: " + reply.value_or("no reply");
        return out;
    }
    out.appId = id->asString();
    return out;
}

AppHost::AppHost(void *core, std::string appId) : core_(core), appId_(std::move(appId)) {
    serial_.setMaxThreadCount(1);
    serial_.setStackSize(uint(kCoreCallStack));
    window_ = tovra_window_attach(core_, appId_.c_str(), windowSink, &appId_, "main");
    data_ = std::make_shared<CoreDataDispatcher>(core_, window_, appId_);
}

AppHost::~AppHost() {
    drain();
    // After the detach no sink call runs, so the sink's context may go.
    tovra_window_detach(core_, window_);
}

std::optional<std::string> AppHost::fetchUi() {
    auto data = DataController::parsePayload(take(tovra_bridge_dispatch_session(
        core_, window_, appId_.c_str(), R"({"id":"native-ui","action":"tovra.getUi"})")));
    if (!data)
        return std::nullopt;
    return toJSON(Value(std::move(*data)));
}

void AppHost::bootstrap(const std::shared_ptr<ScopeRegistry> &scope) {
    std::weak_ptr<ScopeRegistry> weak = scope;
    auto onGui = [](auto fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); };
    auto data = DataController::parsePayload(take(tovra_bridge_dispatch_session(
        core_, window_, appId_.c_str(), R"({"id":"native-mf","action":"tovra.getManifest"})")));
    // The reply holds the whole package; its manifest is a member of it.
    Object manifest;
    if (data) {
        const Value *m = data->find("manifest");
        manifest = m && m->isObject() ? m->asObject() : *data;
    }
    const Value *st = manifest.find("state");
    Object state = st && st->isObject() ? st->asObject() : Object{};
    Object t = localizedStrings(manifest, currentLocale());
    onGui([weak, state, t] {
        if (auto s = weak.lock()) {
            s->setState(state);
            s->setT(t);
        }
    });
    std::string stateText, tText;
    writeJSON(state, stateText);
    writeJSON(t, tText);
    tovra_state_bootstrap_namespace(core_, window_, "state", stateText.c_str());
    tovra_state_bootstrap_namespace(core_, window_, "t", tText.c_str());
    if (auto snap = stateSnapshot())
        onGui([weak, snap = std::move(*snap)] {
            if (auto s = weak.lock())
                s->applySnapshot(snap);
        });
    onGui([weak, this] {
        if (auto s = weak.lock())
            s->stateMirror = [this](const std::string &path, const std::string &json) { mirror(path, json); };
    });
}

std::optional<std::string> AppHost::stateSnapshot() { return take(tovra_state_snapshot(core_, window_)); }

void AppHost::mirror(const std::string &path, const std::string &valueJSON) {
    serial_.start([this, path, valueJSON] { tovra_state_mutate(core_, window_, path.c_str(), valueJSON.c_str(), false); });
}

void AppHost::runHandler(const Value &handler, const EvalCtx &ctx) {
    std::string handlerText;
    if (!writeJSON(handler, handlerText))
        return;
    // The row scope goes along, so a handler of a row binds that row's values.
    Object extra;
    if (ctx.state && ctx.state->isObject()) {
        for (const char *name : {"item", "index"})
            if (const Value *v = ctx.state->find(name))
                extra.append(name, *v);
    }
    std::string extraText;
    writeJSON(extra, extraText);
    serial_.start([this, handlerText, extraText] {
        auto reply = take(tovra_dispatch_handler(core_, window_, appId_.c_str(), handlerText.c_str(),
                                                 extraText.c_str()));
        std::lock_guard lock(repliesMu_);
        replies_.push_back(reply.value_or("null"));
    });
}

bool AppHost::writeCore(const std::string &path, const std::string &valueJSON) {
    drain();
    return tovra_state_mutate(core_, window_, path.c_str(), valueJSON.c_str(), true);
}

void AppHost::drain() { serial_.waitForDone(); }

std::vector<std::string> AppHost::handlerReplies() const {
    std::lock_guard lock(repliesMu_);
    return replies_;
}

} // namespace tovra::native
