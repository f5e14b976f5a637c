/*
 * Puts the manual clock's sleeper on a second thread and checks how a sleep ends: true once the
 * clock has advanced far enough, false when its stop token fires. The threaded tests first wait
 * until the sleeper is registered, so that the clock does not move before the sleep has begun.
 */
#include <QtTest>

#include <atomic>
#include <thread>

#include "base/Clock.h"
#include "../../tools/TimeScale.h"

using namespace std::chrono_literals;

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void manualSleeperWakesOnAdvance() {
        tv::ManualClock clock;
        std::atomic<int> result{-1};
        std::jthread t([&] { result = clock.sleepFor(10s, std::stop_token{}) ? 1 : 0; });
        QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        // After 9s the sleeper is still registered; the further 1s reaches the 10s deadline
        // exactly, which is enough to wake it.
        clock.advance(9s);
        QCOMPARE(clock.sleepers(), std::size_t{1});
        clock.advance(1s);
        t.join();
        QCOMPARE(result.load(), 1);
    }
    void manualSleeperStops() {
        tv::ManualClock clock;
        std::stop_source src;
        std::atomic<int> result{-1};
        std::jthread t([&] { result = clock.sleepFor(10s, src.get_token()) ? 1 : 0; });
        QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        src.request_stop();
        t.join();
        QCOMPARE(result.load(), 0);
    }
    void wallFollowsAdvance() {
        tv::ManualClock clock(std::chrono::system_clock::time_point{} + 1000s);
        clock.advance(5s);
        QCOMPARE(clock.wallNow(), std::chrono::system_clock::time_point{} + 1005s);
    }
    void steadySleepStops() {
        tv::SteadyClock clock;
        std::stop_source src;
        src.request_stop();
        QVERIFY(!clock.sleepFor(10s, src.get_token()));
        QVERIFY(clock.sleepFor(1ms, std::stop_token{}));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
