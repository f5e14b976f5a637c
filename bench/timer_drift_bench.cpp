// The show timer on the real clock: runs it for a whole show (600 s by default)
// and takes the delivery time of every second on the UI thread against the
// monotonic start. Prints the largest, median and 99th-percentile lateness and
// whether any second was skipped or delivered twice.
//   timer_drift_bench [seconds]

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing/PreciseTimer.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int showSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    using Steady = std::chrono::steady_clock;

    struct Delivery {
        int second;
        double latenessMs;
    };
    std::vector<Delivery> seen;
    seen.reserve(size_t(showSeconds) + 8);
    PreciseTimer timer;
    Steady::time_point start;
    QObject::connect(&timer, &PreciseTimer::TimerElapsed, &app, [&](int s) {
        const auto due = start + std::chrono::seconds(s);
        seen.push_back({s, std::chrono::duration<double, std::milli>(Steady::now() - due).count()});
        if (s >= showSeconds) {
            timer.Stop();
            app.quit();
        }
    });
    start = Steady::now();
    timer.Start();
    app.exec();

    int skipped = 0;
    int doubled = 0;
    int expected = 0;
    std::vector<double> late;
    for (const Delivery& d : seen) {
        if (d.second < expected)
            ++doubled;
        else
            skipped += d.second - expected;
        expected = std::max(expected, d.second + 1);
        late.push_back(d.latenessMs);
    }
    std::sort(late.begin(), late.end());
    const auto at = [&](double q) { return late[std::min(late.size() - 1, size_t(q * double(late.size())))]; };
    double worst = late.back();
    int worstSecond = 0;
    for (const Delivery& d : seen)
        if (d.latenessMs == worst)
            worstSecond = d.second;
    std::printf("seconds delivered: %zu (0 .. %d), skipped: %d, doubled: %d\n", seen.size(), seen.back().second,
                skipped, doubled);
    std::printf("lateness against the monotonic start: median %.2f ms, p99 %.2f ms, max %.2f ms (second %d)\n",
                at(0.5), at(0.99), worst, worstSecond);
    std::printf("lateness of the last second: %.2f ms\n", seen.back().latenessMs);
    return skipped == 0 && doubled == 0 ? 0 : 1;
}
