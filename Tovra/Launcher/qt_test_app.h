// The one QApplication of the Qt host tests, made on first use on the test's (main) thread and
// kept until the process ends; and a wait that runs the event loop until a condition holds
// (the WebEngine tests share it).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace tovra::host::testing {

inline QApplication &testApp() {
    static int argc = 1;
    static char name[] = "test_host_qt";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Runs Qt until done() holds or the limit passes; answers done(). Generous: the machine may be
// loaded; the condition, not the time, ends the wait.
inline bool waitUntil(const std::function<bool()> &done, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace tovra::host::testing
