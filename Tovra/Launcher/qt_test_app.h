// The one QApplication of the Qt host tests, made on first use on the test's (main) thread and
// kept until the process ends; and a wait that runs the event loop until a condition holds.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace tovra::host::testing {

inline QApplication &testApp() {
    static int argc = 1;
    static char name[] = "test_host_qt";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Generous: the machine may be loaded; the condition, not the time, ends the wait.
inline bool waitUntil(const std::function<bool()> &cond, int limitMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace tovra::host::testing
