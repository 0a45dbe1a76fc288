// What the component tests share: a host view offscreen over a data dispatcher that answers
// from queues of replies and records every request, and an action dispatcher that records.
#pragma once

#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/test_support.h"

#include <QCoreApplication>

#include <cstdlib>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovra::native::fixture {

class RecordingActions final : public ActionDispatcher {
public:
    void dispatch(const Value &handler, const EvalCtx &) override { seen.push_back(toJSON(handler)); }
    std::vector<std::string> seen;
};

// Replies by "<action> <collection>", then by "<action>"; a queue's last reply repeats.
class ReplyingData final : public DataDispatcher {
public:
    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &params) override {
        std::string collection;
        if (params)
            if (const Value *c = params->find("collection"); c && c->isString())
                collection = c->asString();
        requests.push_back(std::string(action) + " " + (params ? toJSON(Value(*params)) : "null"));
        for (std::string key : {std::string(action) + " " + collection, std::string(action)}) {
            auto it = replies.find(key);
            if (it == replies.end() || it->second.empty())
                continue;
            std::string r = it->second.front();
            if (it->second.size() > 1)
                it->second.pop_front();
            return r;
        }
        return std::nullopt;
    }
    // The queries of the "data.list" requests, in order.
    std::vector<std::string> listQueries() const {
        std::vector<std::string> out;
        for (const std::string &r : requests)
            if (r.rfind("data.list ", 0) == 0) {
                auto v = parseJSON(r.substr(10));
                const Value *q = v ? v->find("query") : nullptr;
                out.push_back(q ? toJSON(*q) : "none");
            }
        return out;
    }
    std::map<std::string, std::deque<std::string>> replies;
    std::vector<std::string> requests;
};

// "{"ok":true,"data":{"items":[…]…}}" around a data object's members.
inline std::string okReply(const std::string &dataMembers) { return R"({"ok":true,"data":{)" + dataMembers + "}}"; }

struct Host {
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::shared_ptr<ReplyingData> data = std::make_shared<ReplyingData>();
    std::shared_ptr<DataController> dc = std::make_shared<DataController>(data);
    std::unique_ptr<NativeHostView> view;

    // Replies must be in place before the view is drawn: pass them first.
    explicit Host(const std::string &ui, std::map<std::string, std::deque<std::string>> replies = {},
                  QSize size = QSize(480, 640)) {
        data->replies = std::move(replies);
        view = std::make_unique<NativeHostView>("test", "Test", ui, nullptr, actions, dc, nullptr, nullptr);
        view->resize(size);
        view->show();
        settle();
    }
    ~Host() { view.reset(); }

    static void settle() {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    QWidget *at(const QString &path) const {
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->property("tovraAxPath").toString() == path && w->property("tovraType").isValid())
                return w;
        return nullptr;
    }
    QRect frame(const QString &path) const {
        QWidget *w = at(path);
        return w ? QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size()) : QRect();
    }
    // With TOVRA_WIDGETS_PNG_DIR set, the view as a picture of that name.
    void png(const char *name) const {
        if (const char *dir = getenv("TOVRA_WIDGETS_PNG_DIR"))
            view->grab().save(QString(dir) + "/" + name + ".png");
    }
    // The first widget of class T in the view (an overlay over it), or null.
    template <class T> T *first() const { return view->findChild<T *>(); }
    // The widgets of a type that are drawn now.
    std::vector<QWidget *> ofType(const QString &type) const {
        std::vector<QWidget *> out;
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->property("tovraType").toString() == type && w->isVisibleTo(view.get()))
                out.push_back(w);
        return out;
    }
};

} // namespace tovra::native::fixture
