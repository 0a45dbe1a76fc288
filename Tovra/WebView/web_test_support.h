// Helpers of the WebEngine tests: a main that registers the scheme before the application
// exists, page evaluation with a generous wait, and waiting on a condition while Qt runs.
#pragma once

#include "Tovra/Launcher/qt_test_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovra::host::testing {

// The script's value as text (JSON.stringify it in the script for anything but a string).
inline std::optional<std::string> evalText(QWebEnginePage *page, const QString &js, int limitMs = 30000) {
    struct State {
        bool done = false;
        std::optional<std::string> out;
    };
    auto st = std::make_shared<State>();
    page->runJavaScript(js, [st](const QVariant &v) {
        if (v.isValid())
            st->out = v.toString().toStdString();
        st->done = true;
    });
    if (!waitUntil([&] { return st->done; }, limitMs))
        return std::nullopt;
    return st->out;
}

// Waits until the script yields the expected text.
inline bool waitForText(QWebEnginePage *page, const QString &js, const std::string &expected, int limitMs = 60000) {
    return waitUntil([&] { return evalText(page, js) == expected; }, limitMs);
}

} // namespace tovra::host::testing
