#pragma once
// One time scale for the whole suite: deadlines that bound how long a step may take
// (loading, starting the program, a show being seen, a file appearing) are multiplied by
// it, so a build that runs slower (the sanitizer pass) or a loaded machine does not turn a
// healthy test red. Deadlines that check a promise of the program itself (a reply within
// 1 s, a tick every second) are not scaled.
//
// TARNVEL_TEST_TIME_SCALE sets it (scripts/test-sanitizers does); it is never below 1.
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <chrono>

namespace tvtest {

inline double timeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double v = qEnvironmentVariable("TARNVEL_TEST_TIME_SCALE").toDouble(&ok);
        return ok ? std::max(1.0, v) : 1.0;
    }();
    return scale;
}

// A deadline in milliseconds, grown by the time scale.
inline int scaled(int ms) { return int(ms * timeScale()); }

inline std::chrono::milliseconds scaled(std::chrono::milliseconds d)
{
    return std::chrono::milliseconds(qint64(d.count() * timeScale()));
}

} // namespace tvtest
