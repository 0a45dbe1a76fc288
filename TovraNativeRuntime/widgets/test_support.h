// What the widget tests share: waiting on a condition while the event loop runs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tovra::native {

// Runs the event loop until the condition holds (generous: the machine may be loaded).
template <class F> bool waitFor(F cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

} // namespace tovra::native
