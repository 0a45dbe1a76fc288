#include "Tovra/Automation/web_eval_web.h"

#include "Tovra/Runtime/host_log.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace tovra::host {

std::optional<std::string> evalWebView(QWebEngineView *view, const std::string &js, double timeoutSeconds) {
    if (view == nullptr || view->page() == nullptr)
        return std::nullopt;
    struct State {
        bool done = false;
        std::optional<std::string> out;
    };
    auto st = std::make_shared<State>();
    QEventLoop loop;
    // A late answer finds the loop gone: the pointer is cleared with it.
    QPointer<QEventLoop> waiting(&loop);
    // The page's exceptions come back as no value; Qt reports no error text for them.
    view->page()->runJavaScript(QString::fromStdString(js), [st, waiting](const QVariant &v) {
        if (v.isValid() && !v.isNull()) {
            if (v.typeId() == QMetaType::QString)
                st->out = v.toString().toStdString();
            else if (v.canConvert<QString>() && v.typeId() != QMetaType::QVariantMap &&
                     v.typeId() != QMetaType::QVariantList)
                st->out = v.toString().toStdString();
            else
                st->out = QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact).toStdString();
        }
        st->done = true;
        if (waiting)
            waiting->quit();
    });
    QElapsedTimer t;
    t.start();
    int limitMs = int(timeoutSeconds * 1000);
    while (!st->done && t.elapsed() < limitMs) {
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!st->done)
        hostLog("[tovra-eval] err: no answer within " + std::to_string(timeoutSeconds) + " s");
    return st->out;
}

} // namespace tovra::host
