// End to end with evince on Xvfb + openbox: the program held up across the time-up of a
// show (stopped with SIGSTOP, as a loaded laptop may hold it) still does what the time-up
// is set to do once it runs again: the black screen covers the slides. And a show goes on
// as one show through stalls of the X server longer than a look at the desktop waits.

#include "DesktopSupport.h"
#include "../tools/TickingWindow.h"
#include "../tools/TimeScale.h"

#include <QtTest>

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>

#include <chrono>
#include <thread>

#include <signal.h>

namespace {

// The state letter of a process ('T' while stopped), 0 when it cannot be read.
char processState(qint64 pid) {
    const QByteArray stat = e2e::fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');   // the name in parentheses may hold spaces
    return close >= 0 && stat.size() > close + 2 ? stat.at(close + 2) : 0;
}

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// Waits on the wall clock until the time given (in ms since the epoch), for a scenario's step
// that is due at a moment of the show, not for work to finish.
void waitUntilTime(qint64 at) {
    while (now() < at) QTest::qWait(int(std::min<qint64>(50, at - now())));
}

}  // namespace

class TestEndToEndStall : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};

    QString mainLog() const { return QString::fromUtf8(e2e::fileBytes(m_fx.home().dataDir() + QStringLiteral("/logs/log.txt"))); }

    // When the show timer of the current run began (ms since the epoch, from its log line's
    // stamp), 0 when it has not.
    qint64 timerStart() const {
        static const QRegularExpression line(
            QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) .*\\[PreciseTimer\\.RunTimerAsync\\]启动计时"),
            QRegularExpression::MultilineOption);
        qint64 last = 0;
        for (auto it = line.globalMatch(mainLog()); it.hasNext();)
            last = QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toMSecsSinceEpoch();
        return last;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("stall.pdf")), 2);
    }

    void cleanup() { m_fx.endCase(); }

    // An 8-second show; the program is stopped from its 5th second until 9.6 s after its
    // start, so neither second 8 (the time-up) nor 9 is ever delivered. A run whose stop came
    // too late (the test itself held up past the 8th second) proves nothing and is made again.
    void blackScreenComesAfterAStallAcrossTheTimeUp() {
        bool covered = false;
        for (int run = 1; run <= 3 && !covered; ++run) {
            m_fx.endCase();
            m_fx.freshHome(run);
            QVERIFY(m_fx.writeTimingSettings({{QStringLiteral("stall.pdf"), 8}},
                                             {{QStringLiteral("BlackScreenWhenTimingUp"), true},
                                              {QStringLiteral("ShowIntroWnd"), false},
                                              {QStringLiteral("LanguageSel"), QStringLiteral("en-US")}}));
            QVERIFY(m_fx.start());
            const qint64 pid = m_fx.program()->processId();
            const QString id = m_fx.startViewer(QStringLiteral("evince"),
                                                {QStringLiteral("--presentation"), m_fx.filePath(QStringLiteral("stall.pdf"))},
                                                QStringLiteral("^stall\\.pdf$"));
            QVERIFY(!id.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: stall.pdf, Preset Duration: 8 Seconds")),
                                     tvtest::scaled(30000));
            QTRY_VERIFY_WITH_TIMEOUT(timerStart() > 0, tvtest::scaled(10000));
            const qint64 start = timerStart();

            waitUntilTime(start + 5000);
            auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
            QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
            QVERIFY(QTest::qWaitFor([&] { return processState(pid) == 'T'; }, tvtest::scaled(5000)));
            const qint64 stoppedAt = now() - start;
            waitUntilTime(start + 9600);
            QVERIFY(!e2e::mappedWindow(QStringLiteral("^BlackScreen$")).has_value());
            ::kill(pid_t(pid), SIGCONT);
            resume.dismiss();
            covered = stoppedAt < 7800;
            if (!covered) {
                qInfo("run %d: the program stopped only %lld ms into the show; once more", run, stoppedAt);
                continue;
            }
            // The time-up is acted on at once when the program runs again: the slides go black.
            QTRY_VERIFY_WITH_TIMEOUT(e2e::mappedWindow(QStringLiteral("^BlackScreen$")).has_value(), tvtest::scaled(10000));
            QVERIFY(!m_fx.home().runLog().contains(QStringLiteral("End Show: stall.pdf")));
        }
        QVERIFY2(covered, "the program could not be stopped before the show's time-up in three runs");
    }

    // The X server stopped four times for 3 s (longer than the 2 s a look at the desktop
    // waits) during a timed evince show, while another window keeps changing: the show is
    // one show, with one start record and no end record until the viewer really closes.
    void aShowGoesOnThroughStalledLooks() {
        const pid_t server = pid_t(qEnvironmentVariableIntValue("TARNVEL_XVFB_PID"));
        if (server <= 0) QSKIP("needs the process of its X server (scripts/with-xvfb names it)");
        m_fx.freshHome(QStringLiteral("xstall"));
        QVERIFY(m_fx.writeTimingSettings({{QStringLiteral("stall.pdf"), 120}},
                                         {{QStringLiteral("ShowIntroWnd"), false}, {QStringLiteral("LanguageSel"), QStringLiteral("en-US")}}));
        QVERIFY(m_fx.start());
        tvtest::TickingWindow ticking;
        const QString id = m_fx.startViewer(QStringLiteral("evince"),
                                            {QStringLiteral("--presentation"), m_fx.filePath(QStringLiteral("stall.pdf"))},
                                            QStringLiteral("^stall\\.pdf$"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: stall.pdf, Preset Duration: 120 Seconds")),
                                 tvtest::scaled(30000));
        const auto unfinishedLooks = [&] { return mainLog().count(QStringLiteral("The window list could not be read in time")); };
        auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
        for (int stall = 1; stall <= 4; ++stall) {
            QCOMPARE(::kill(server, SIGSTOP), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // the stall itself
            QCOMPARE(::kill(server, SIGCONT), 0);
            // the program reads the desktop again before the next stall (a stall that met no
            // look in flight leaves no such line: then the wait runs out and the next one goes)
            const int readAgain = mainLog().count(QStringLiteral("The window list was read again"));
            if (!QTest::qWaitFor([&] { return mainLog().count(QStringLiteral("The window list was read again")) > readAgain; },
                                 tvtest::scaled(5000)))
                qInfo("stall %d met no look in flight", stall);
        }
        resume.dismiss();
        const QString during = m_fx.home().runLog();
        QCOMPARE(during.count(QStringLiteral("Start Show: stall.pdf")), 1);
        QVERIFY2(!during.contains(QStringLiteral("End Show")), qPrintable(during));
        QVERIFY(!mainLog().contains(QStringLiteral("M_Doc_CloseAllDoc")));
        QVERIFY2(unfinishedLooks() >= 1, "no look of the program ran into a stall");
        // The show ends when the viewer really closes, once.
        m_fx.stopViewer();
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("End Show: stall.pdf")), tvtest::scaled(20000));
        const QString after = m_fx.home().runLog();
        QCOMPARE(after.count(QStringLiteral("Start Show: stall.pdf")), 1);
        QCOMPARE(after.count(QStringLiteral("End Show: stall.pdf")), 1);
    }
};

QTEST_MAIN(TestEndToEndStall)
#include "test_e2e_stall.moc"
