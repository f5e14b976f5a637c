// The show timer on a manual clock: whole seconds from a monotonic start point.

#include "base/Clock.h"
#include "timing/PreciseTimer.h"
#include "TimingTestSupport.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestPreciseTimer : public QObject {
    Q_OBJECT
    tv::ManualClock m_clock;
    QList<int> m_seen;

    bool sleeping() { return m_clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))); }

private slots:
    void init() {
        tv::setClock(&m_clock);
        m_seen.clear();
    }
    void cleanup() { tv::setClock(nullptr); }

    void sendsZeroAtOnceThenEachSecond() {
        PreciseTimer timer;
        connect(&timer, &PreciseTimer::TimerElapsed, this, [this](int s) { m_seen << s; });
        timer.Start();
        QVERIFY(tvtest::waitUntil([&] { return m_seen == QList<int>{0}; }));
        QVERIFY(sleeping());
        m_clock.advance(999ms);
        QVERIFY(sleeping());
        QCoreApplication::processEvents();
        QCOMPARE(m_seen, QList<int>{0});  // not before the second is complete
        m_clock.advance(1ms);
        QVERIFY(tvtest::waitUntil([&] { return m_seen.size() == 2; }));
        m_clock.advance(1s);
        QVERIFY(tvtest::waitUntil([&] { return m_seen.size() == 3; }));
        QCOMPARE(m_seen, (QList<int>{0, 1, 2}));
        QVERIFY(timer.Stop());
        QVERIFY(!timer.Stop());  // nothing left to stop
    }

    void lateWakeSendsTheMissedSecondOnce() {
        PreciseTimer timer;
        connect(&timer, &PreciseTimer::TimerElapsed, this, [this](int s) { m_seen << s; });
        timer.Start();
        QVERIFY(tvtest::waitUntil([&] { return m_seen.size() == 1; }));
        QVERIFY(sleeping());
        m_clock.advance(3500ms);  // woken late: seconds 1 and 2 are gone
        QVERIFY(tvtest::waitUntil([&] { return m_seen.size() == 2; }));
        QVERIFY(sleeping());
        m_clock.advance(500ms);
        QVERIFY(tvtest::waitUntil([&] { return m_seen.size() == 3; }));
        QVERIFY(sleeping());
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(m_seen, (QList<int>{0, 3, 4}));
        timer.Stop();
    }

    void secondStartDoesNotStartASecondRun() {
        PreciseTimer timer;
        connect(&timer, &PreciseTimer::TimerElapsed, this, [this](int s) { m_seen << s; });
        timer.Start();
        timer.Start();
        QVERIFY(tvtest::waitUntil([&] { return !m_seen.isEmpty(); }));
        QVERIFY(sleeping());
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(m_clock.sleepers(), std::size_t(1));
        m_clock.advance(1s);
        QVERIFY(tvtest::waitUntil([&] { return m_seen.size() == 2; }));
        QVERIFY(sleeping());
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(m_seen, (QList<int>{0, 1}));
        // After a stop, a new start begins again at second 0.
        QVERIFY(timer.Stop());
        QVERIFY(tvtest::waitUntil([&] { return m_clock.sleepers() == 0; }));
        m_seen.clear();
        timer.Start();
        QVERIFY(tvtest::waitUntil([&] { return m_seen == QList<int>{0}; }));
        timer.Stop();
    }

    void secondsPostedBeforeAStopAreNotDelivered() {
        PreciseTimer timer;
        connect(&timer, &PreciseTimer::TimerElapsed, this, [this](int s) { m_seen << s; });
        timer.Start();
        QVERIFY(m_clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));  // second 0 is posted, not yet delivered
        timer.Stop();
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(m_seen.isEmpty());
    }

    void waitRoundsUpToTheNextSecond_data() {
        QTest::addColumn<qint64>("elapsedNs");
        QTest::addColumn<qint64>("waitMs");
        QTest::newRow("start") << qint64(0) << qint64(1000);
        QTest::newRow("late by 0.4 ms") << qint64(1'000'400'000) << qint64(1000);
        QTest::newRow("0.4 ms before the boundary") << qint64(1'999'600'000) << qint64(1);
        QTest::newRow("1 ns before the boundary") << qint64(2'999'999'999) << qint64(1);
        QTest::newRow("half a second") << qint64(7'500'000'000) << qint64(500);
    }
    void waitRoundsUpToTheNextSecond() {
        QFETCH(qint64, elapsedNs);
        QFETCH(qint64, waitMs);
        QCOMPARE(PreciseTimer::waitToNextSecondMs(std::chrono::nanoseconds(elapsedNs)), waitMs);
    }

    void oneHourWithoutDriftOrSkippedSeconds() {
        PreciseTimer timer;
        connect(&timer, &PreciseTimer::TimerElapsed, this, [this](int s) { m_seen << s; });
        timer.Start();
        QVERIFY(tvtest::waitUntil([&] { return m_seen.size() == 1; }));
        // Uneven steps: each second must arrive once, when its boundary is passed.
        const std::chrono::milliseconds steps[] = {300ms, 450ms, 250ms};
        auto elapsed = 0ms;
        int i = 0;
        while (elapsed < 3600s) {
            QVERIFY(sleeping());
            const auto step = steps[i++ % 3];
            const bool crosses = (elapsed + step) / 1s > elapsed / 1s;
            m_clock.advance(step);
            elapsed += step;
            if (crosses) {
                const int expected = int(elapsed / 1s);
                if (!tvtest::waitUntil([&] { return m_seen.last() == expected; }))
                    QFAIL(qPrintable(QStringLiteral("second %1 not delivered").arg(expected)));
            }
        }
        timer.Stop();
        QCOMPARE(m_seen.size(), 3601);
        for (int s = 0; s <= 3600; ++s) QCOMPARE(m_seen.at(s), s);
    }

    void callerIsNamed() {
        QCOMPARE(tv::callerName(std::source_location::current()), QStringLiteral("callerIsNamed"));
    }
};

QTEST_GUILESS_MAIN(TestPreciseTimer)
#include "test_precise_timer.moc"
