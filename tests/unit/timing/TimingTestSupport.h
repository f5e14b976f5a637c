#pragma once
// Waiting helpers for tests that drive time with tv::ManualClock.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include "../../tools/TimeScale.h"

namespace tvtest {

// Processes UI events until pred holds; false after realTimeoutMs of real time (by default
// 5 s grown by the time scale: the threads the test waits for do work).
template <typename Pred>
bool waitUntil(Pred pred, int realTimeoutMs = scaled(5000)) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (timer.elapsed() > realTimeoutMs) return pred();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

}  // namespace tvtest
