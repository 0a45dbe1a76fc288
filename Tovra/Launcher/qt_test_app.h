// The one QApplication of the Qt host tests, made on first use on the test's (main) thread and
// kept until the process ends; a wait that runs the event loop until a condition holds (the
// WebEngine tests share it); and where the tests' pictures go.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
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

// A test's picture, to be looked at: saved as name into the directory TOVRA_PICTURES names, and
// nowhere without it, so that a test run leaves no files behind.
inline void savePicture(const QImage &picture, const char *name) {
    const QString dir = qEnvironmentVariable("TOVRA_PICTURES");
    if (!dir.isEmpty())
        picture.save(dir + "/" + name);
}
inline void savePicture(const QPixmap &picture, const char *name) { savePicture(picture.toImage(), name); }

} // namespace tovra::host::testing
