// What the component view tests share: a host view over a UI text with a recording action
// dispatcher, a scripted data dispatcher and a recording URL opener, and lookups by path.
#pragma once

#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tovra::native::testing {

class RecordingActions final : public ActionDispatcher {
public:
    void dispatch(const Value &handler, const EvalCtx &) override { seen.push_back(handler); }
    List seen;
};

// Answers each request with the next scripted reply, after its delay, on the asking thread.
class ScriptedData final : public DataDispatcher {
public:
    struct Reply {
        std::optional<std::string> text;
        int delayMs = 0;
    };
    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &params) override {
        Reply r;
        {
            std::lock_guard lock(mu);
            requests.emplace_back(std::string(action), params ? toJSON(Value(*params)) : "null");
            threads.push_back(QThread::currentThread());
            if (!replies.empty()) {
                r = replies.front();
                replies.pop_front();
            }
        }
        if (r.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
        return r.text;
    }
    size_t requestCount() {
        std::lock_guard lock(mu);
        return requests.size();
    }
    std::mutex mu;
    std::deque<Reply> replies;
    std::vector<std::pair<std::string, std::string>> requests;
    std::vector<QThread *> threads;
};

inline void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct Host {
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::shared_ptr<ScriptedData> data = std::make_shared<ScriptedData>();
    std::vector<std::string> opened;
    std::unique_ptr<NativeHostView> view;

    explicit Host(const std::string &ui, int w = 480, int h = 640) {
        view = std::make_unique<NativeHostView>("test", "Test", ui, nullptr, actions,
                                                std::make_shared<DataController>(data), nullptr, nullptr);
        view->setURLOpener([this](const std::string &url) { opened.push_back(url); });
        view->resize(w, h);
        view->show();
        settle();
    }
    QWidget *at(const QString &path) const {
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->property("tovraAxPath").toString() == path)
                return w;
        return nullptr;
    }
    template <class W> W *at(const QString &path) const { return qobject_cast<W *>(at(path)); }
    // The parts of a view by name, in order.
    std::vector<QWidget *> parts(QWidget *view, const char *name) const {
        std::vector<QWidget *> out;
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->property("tovraPart").toString() == name)
                out.push_back(w);
        return out;
    }
    void png(const char *name) const {
        if (const char *out = getenv("TOVRA_WIDGETS_PNG_DIR"))
            view->grab().save(QString(out) + "/" + name);
    }
};

} // namespace tovra::native::testing
