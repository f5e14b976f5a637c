// Manual control of the timing engine: which hot key does what in each mode, the second
// instance's chord, and the three toggles with their semaphores and the pause queue.
// The engine runs on a manual clock with the recording clock facade of the timing tests.

#include "../timing/FakeClockWndHelper.h"
#include "../timing/TimingTestSupport.h"

#include "platform/KeyCodes.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "timing/LongTask.h"
#include "timing/MissionCenter.h"
#include "timing/MissionCenterKeys.h"
#include "timing/PreciseTimer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace std::chrono_literals;
using tv::HotKeyAction;

Q_DECLARE_METATYPE(tv::HotKeyAction)

class TestManualControl : public QObject {
    Q_OBJECT
    tv::ManualClock m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MissionCenter> m_mc;

    Config& cfg() { return AppConfigManager::RunConfig(); }

    QString log() const {
        QFile f(m_dir->path() + QStringLiteral("/Tarnvel/logs/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void press(quint16 k) { m_mc->OnKeyPressed(k); }
    void release(quint16 k) { m_mc->_pressedKeys.erase(k); }
    static bool waitFinished(const QFuture<void>& f) { return tvtest::waitUntil([&] { return f.isFinished(); }); }

private slots:
    void initTestCase() {
        QThreadPool::globalInstance()->setMaxThreadCount(16);
        tv::setClock(&m_clock);
    }
    void cleanupTestCase() { tv::setClock(nullptr); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Options quiet;
        quiet.console = false;
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"), quiet);
        Config& c = cfg();
        c.setTiming_Duration(600);
        c.setNotQuitTimingSec(0);
        c.setShowMachineTime(false);
        c.setHideWndWhenNoDocOpen(false);
        c.setHideWhenZero(false);
        c.setShowExClockWnd(false);
        c.setEnabelManualCtrol(true);
        c.setcleanManualCtrol(true);
        c.setStartStopKey(QStringLiteral("F2"));
        c.setToggleKey(QStringLiteral("F3"));
        c.setResetKey(QStringLiteral("F4"));
        c.setEnablePauseToggle(true);
        c.setEnableReset(true);
        c.setPauseSilently(false);
        fakeclock::reset();
        m_mc = std::make_unique<MissionCenter>();
    }

    void cleanup() {
        // Toggles fired by hot keys run on the global pool, and one may start the show (its
        // timer) or a blink: they finish first, so that none starts anything after the stop
        // below. They may wait for the UI thread: keep it serving them.
        QVERIFY(tvtest::waitUntil([] { return QThreadPool::globalInstance()->waitForDone(5); }));
        m_mc->showTimer().Stop();
        MissionCenter::cancelAndRelease(m_mc->_blinkCts);
        MissionCenter::cancelAndRelease(m_mc->_pauseCts);
        m_clock.advance(1000h);
        // Everything the stop and the cancels end, a pause's end on the global pool too; a
        // long task that outlives this wait was started after the stop: a leak.
        QVERIFY(tvtest::waitUntil([] {
            return tv::runningLongTasks() == 0 && QThreadPool::globalInstance()->waitForDone(5);
        }));
        QCoreApplication::processEvents();
        m_mc.reset();
        Log::CloseAndFlush();
    }

    void hotKeyTable_data() {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("startStopKey");
        QTest::addColumn<QString>("pauseKey");
        QTest::addColumn<QString>("resetKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<HotKeyAction>("action");
        QTest::addColumn<QString>("invalidName");  // found by the settings check when not empty

        const QString f2 = QStringLiteral("F2"), f3 = QStringLiteral("F3"), f4 = QStringLiteral("F4");
        QTest::newRow("off: start/stop key") << false << true << f2 << f3 << f4 << 0x71 << HotKeyAction::None << "";
        QTest::newRow("off: pause key") << false << false << f2 << f3 << f4 << 0x72 << HotKeyAction::None << "";
        QTest::newRow("semi: start/stop key") << true << false << f2 << f3 << f4 << 0x71 << HotKeyAction::None << "";
        QTest::newRow("semi: pause key") << true << false << f2 << f3 << f4 << 0x72 << HotKeyAction::Pause << "";
        QTest::newRow("semi: reset key") << true << false << f2 << f3 << f4 << 0x73 << HotKeyAction::Reset << "";
        QTest::newRow("full: start/stop key") << true << true << f2 << f3 << f4 << 0x71 << HotKeyAction::StartStop << "";
        QTest::newRow("full: pause key") << true << true << f2 << f3 << f4 << 0x72 << HotKeyAction::Pause << "";
        QTest::newRow("full: reset key") << true << true << f2 << f3 << f4 << 0x73 << HotKeyAction::Reset << "";
        QTest::newRow("full: other key") << true << true << f2 << f3 << f4 << 0x7B << HotKeyAction::None << "";
        QTest::newRow("semi: one key for start/stop and pause pauses")
            << true << false << "F5" << "F5" << f4 << 0x74 << HotKeyAction::Pause << "";
        QTest::newRow("full: one key for start/stop and pause starts")
            << true << true << "F5" << "F5" << f4 << 0x74 << HotKeyAction::StartStop << "";
        QTest::newRow("lower-case names are stored as the defaults")
            << true << true << "f6" << "f7" << "f8" << 0x73 << HotKeyAction::Reset << "";
        // a name outside F1-F12 is never stored: the key's default takes its place
        QTest::newRow("empty name is stored as the default")
            << true << true << "" << "F6" << f4 << 0x71 << HotKeyAction::StartStop << "";
        QTest::newRow("unknown name is stored as the default")
            << true << true << "Pause" << "F6" << f4 << 0x71 << HotKeyAction::StartStop << "";
        QTest::newRow("unknown pause name is stored as the default")
            << true << true << "F6" << "Nope" << f4 << 0x72 << HotKeyAction::Pause << "";
        QTest::newRow("unknown name in semi-manual mode")
            << true << false << "Nope" << "F6" << f4 << 0x71 << HotKeyAction::None << "";
    }
    void hotKeyTable() {
        QFETCH(bool, manual);
        QFETCH(bool, full);
        QFETCH(QString, startStopKey);
        QFETCH(QString, pauseKey);
        QFETCH(QString, resetKey);
        QFETCH(int, key);
        QFETCH(HotKeyAction, action);
        QFETCH(QString, invalidName);
        Config& c = cfg();
        c.setEnabelManualCtrol(manual);
        c.setcleanManualCtrol(full);
        c.setStartStopKey(startStopKey);
        c.setToggleKey(pauseKey);
        c.setResetKey(resetKey);
        // Keys typed anywhere never log: no Error (which would raise the error flag and the
        // report offer) and no line per key.
        for (int pressCount = 1; pressCount <= 3; ++pressCount) QCOMPARE(tv::hotKeyActionFor(c, quint16(key)), action);
        Log::CloseAndFlush();
        QVERIFY2(!log().contains(QStringLiteral("ConvertToKeyCode")) && !log().contains(QStringLiteral("[Error]")), qPrintable(log()));
        QVERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/Tarnvel/ErrorFlag.txt")));
        QCOMPARE(tv::checkHotKeyNames(c) > 0, !invalidName.isEmpty());
    }

    // A name outside F1-F12 never reaches the hook: the setting stores its default with one
    // Warning naming the key, and pressing keys logs nothing more.
    void unknownHotKeyNamesAreStoredAsTheirDefaults() {
        Config& c = cfg();
        c.setStartStopKey(QStringLiteral("F13"));
        c.setResetKey(QStringLiteral("Bogus"));
        QCOMPARE(c.StartStopKey(), QStringLiteral("F2"));
        QCOMPARE(c.ResetKey(), QStringLiteral("F4"));
        QCOMPARE(tv::checkHotKeyNames(c), 0);
        for (int i = 0; i < 5; ++i) press(0x71);
        Log::CloseAndFlush();
        const QString text = log();
        QCOMPARE(text.count(QStringLiteral("Setting StartStopKey out of range: \"F13\", stored as \"F2\"")), 1);
        QCOMPARE(text.count(QStringLiteral("Setting ResetKey out of range: \"Bogus\", stored as \"F4\"")), 1);
        QCOMPARE(text.count(QStringLiteral("[Warning]")), 2);
        QVERIFY(!text.contains(QStringLiteral("ConvertToKeyCode")));
        QVERIFY(!text.contains(QStringLiteral("[Error]")));
        QVERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/Tarnvel/ErrorFlag.txt")));
    }

    void convertToKeyCode_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("logged");
        QTest::newRow("F1") << "F1" << 0x70 << false;
        QTest::newRow("f12") << "f12" << 0x7B << false;
        QTest::newRow("other hook names") << "leftShift" << 0xA010 << false;
        QTest::newRow("null") << QString() << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("unknown") << "F13" << 0 << false;  // reported by checkHotKeyNames
    }
    void convertToKeyCode() {
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(bool, logged);
        QCOMPARE(int(MissionCenter::ConvertToKeyCode(name)), code);
        QCOMPARE(log().contains(QStringLiteral("ConvertToKeyCode Invalid key: F13")), logged);
    }

    void startStopKeyStartsAndStopsTheShow() {
        press(tv::keys::F2);
        QVERIFY(tvtest::waitUntil([&] { return m_mc->isTiming(); }));
        // A second press while the first toggle still runs would be dropped: let it finish.
        QVERIFY(tvtest::waitUntil([&] {
            if (!m_mc->_startStopSemaphore.try_acquire()) return false;
            m_mc->_startStopSemaphore.release();
            return true;
        }));
        release(tv::keys::F2);
        QVERIFY(m_mc->_pressedKeys.empty());
        press(tv::keys::F2);
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isTiming(); }));
    }

    // The keys the program takes while a show is timed: those that act in the mode, each
    // once; none outside a show or with manual control off. Settings changes count at once.
    void hotKeysTakenWhileAShowIsTimed() {
        // Shared with the engine's connections, which outlive this function until cleanup().
        auto list = std::make_shared<QList<std::vector<quint16>>>();
        QList<std::vector<quint16>>& taken = *list;
        tv::takeHotKeysDuringShows(*m_mc, [list](std::vector<quint16> keys) { *list << keys; });
        QCOMPARE(taken.size(), 1);
        QVERIFY(taken.last().empty());   // idle
        m_mc->setIsTiming(true);
        QVERIFY(tvtest::waitUntil([&] { return taken.size() == 2; }));
        QCOMPARE(taken.last(), (std::vector<quint16>{0x71, 0x72, 0x73}));   // fully manual: F2, F3, F4
        cfg().setcleanManualCtrol(false);
        QCOMPARE(taken.last(), (std::vector<quint16>{0x72, 0x73}));   // semi-manual: no start/stop key
        cfg().setResetKey(QStringLiteral("F3"));
        QCOMPARE(taken.last(), (std::vector<quint16>{0x72}));   // one key for pause and reset
        cfg().setEnablePauseToggle(false);
        QCOMPARE(taken.last(), (std::vector<quint16>{0x72}));   // the reset key is still F3
        cfg().setEnableReset(false);
        QVERIFY(taken.last().empty());
        cfg().setEnableReset(true);
        cfg().setEnabelManualCtrol(false);
        QVERIFY(taken.last().empty());
        cfg().setEnabelManualCtrol(true);
        QCOMPARE(taken.last(), (std::vector<quint16>{0x72}));
        m_mc->setIsTiming(false);
        QVERIFY(tvtest::waitUntil([&] { return taken.last().empty(); }));
    }

    void resetKeyRestartsTheCount() {
        m_mc->setIsTiming(true);  // a show is timed (no timer runs that could move the count)
        m_mc->setSecTickCount(42);
        press(tv::keys::F4);
        QVERIFY(tvtest::waitUntil([&] { return m_mc->secTickCount() == 1; }));
        QCOMPARE(m_mc->secTickCount_Offset(), 42);
    }

    void chordOfBothShiftsAndF5ShowsAndBlinksTheClock_data() {
        QTest::addColumn<bool>("manual");
        QTest::newRow("manual control off") << false;
        QTest::newRow("semi-manual, F5 also pauses") << true;
    }
    void chordOfBothShiftsAndF5ShowsAndBlinksTheClock() {
        QFETCH(bool, manual);
        cfg().setEnabelManualCtrol(manual);
        cfg().setcleanManualCtrol(false);
        cfg().setToggleKey(QStringLiteral("F5"));
        if (manual) m_mc->IF_SwitchPlayState();  // a show is timed
        press(tv::keys::LeftShift);
        press(tv::keys::F5);  // F5 before the right shift is no chord
        if (!manual) QVERIFY(!m_mc->_blinkCts.load());
        release(tv::keys::F5);
        press(tv::keys::RightShift);
        if (manual) {
            // The first F5 paused; the chord's F5 also reaches the pause key and resumes.
            QVERIFY(tvtest::waitUntil([&] { return log().count(QStringLiteral("TogglePauseManaual invoked.")) == 1; }));
            QVERIFY(tvtest::waitUntil([&] { return m_mc->_pauseCts.load() != nullptr; }));
        }
        press(tv::keys::F5);
        QVERIFY(fakeclock::showTagCount(QStringLiteral("MissionCenter.IF_ShowDefault2")) >= 1);
        if (manual) {
            QVERIFY(tvtest::waitUntil([&] { return log().count(QStringLiteral("Resuming from pause.")) == 1; }));
            return;
        }
        QVERIFY(m_mc->_blinkCts.load());
        // Text and background blink: shown with the blink background, then hidden, every 100 ms.
        auto drawn = [](bool textShown) {
            const auto renders = fakeclock::snapshot().renders;
            return std::any_of(renders.begin(), renders.end(), [&](const fakeclock::Render& r) {
                return r.text.isEmpty() != textShown && r.blinkBorder == textShown;
            });
        };
        QVERIFY(tvtest::waitUntil([&] { return drawn(true); }));
        QVERIFY(tvtest::waitUntil([&] { return m_clock.sleepers() == 1; }));
        m_clock.advance(100ms);
        QVERIFY(tvtest::waitUntil([&] { return drawn(false); }));
        QVERIFY(m_mc->isBlinking());
        // After 3 seconds the blink ends with a normal render and the clock shown.
        QVERIFY(tvtest::waitUntil([&] { return m_clock.sleepers() == 1; }));
        m_clock.advance(3s);
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isBlinking(); }));
        QVERIFY(!m_mc->_blinkCts.load());
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.IF_BlinkWnd")), 1);
    }

    void blinkPhasesOfZeroOrLessNeverSpin() {
        cfg().setBlinkShowMS(0);
        cfg().setBlinkHideMS(-5);
        // the settings store their floor of 100 ms in place of such values
        QCOMPARE(cfg().BlinkShowMS(), 100);
        QCOMPARE(cfg().BlinkHideMS(), 100);
        MissionCenter::install(m_mc->_blinkCts);
        m_mc->IF_BlinkWnd(3, true, false, 0, 0);
        // the first phase sleeps on the (stopped) manual clock instead of looping at once
        QVERIFY(tvtest::waitUntil([&] { return m_clock.sleepers() == 1; }));
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(fakeclock::snapshot().renders.size() <= 2);
        m_clock.advance(99ms);
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        const auto before = fakeclock::snapshot().renders.size();
        m_clock.advance(1ms);  // 100 ms per phase
        QVERIFY(tvtest::waitUntil([&] { return fakeclock::snapshot().renders.size() == before + 1; }));
        MissionCenter::cancelAndRelease(m_mc->_blinkCts);
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isBlinking(); }));
    }

    void pausePressedTwiceResumesAndEndsTheFirstPause() {
        m_mc->IF_SwitchPlayState();
        QFuture<void> first = m_mc->TogglePauseManaual();
        QVERIFY(m_mc->_pauseCts.load());
        const auto pauseBlink = m_mc->_blinkCts.load();
        QVERIFY(pauseBlink);
        QVERIFY(!first.isFinished());
        QFuture<void> second = m_mc->TogglePauseManaual();
        QVERIFY(second.isFinished());
        QVERIFY(!m_mc->_pauseCts.load());
        QVERIFY(waitFinished(first));
        QVERIFY(pauseBlink->stop_requested());  // the pause blink was stopped
        QVERIFY(!m_mc->_blinkCts.load());
        const QString text = log();
        for (const char* line : {"TogglePauseManaual invoked.", "Current state: Running", "PauseSilently state: false",
                                 "Current state: Paused", "Resuming from pause.", "Pause delay was canceled as expected."})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    }

    void pauseWhileIdleDoesNothing() {
        QFuture<void> f = m_mc->TogglePauseManaual();
        QVERIFY(f.isFinished());
        QVERIFY(!m_mc->_pauseCts.load());
        QVERIFY(!log().contains(QStringLiteral("TogglePauseManaual")));
    }

    void silentPauseDoesNotBlink() {
        cfg().setPauseSilently(true);
        m_mc->IF_SwitchPlayState();
        QFuture<void> f = m_mc->TogglePauseManaual();
        QVERIFY(m_mc->_pauseCts.load());
        QCOMPARE(tv::runningLongTasks(), 1);  // the show timer only, no blink loop
        QVERIFY(log().contains(QStringLiteral("PauseSilently state: true")));
        m_mc->TogglePauseManaual();
        QVERIFY(waitFinished(f));
    }

    void stoppingTheShowEndsAPause() {
        m_mc->IF_SwitchPlayState();
        QFuture<void> pause = m_mc->TogglePauseManaual();
        QVERIFY(!pause.isFinished());
        m_mc->ToggleStartStopManaual();
        QVERIFY(!m_mc->isTiming());
        QVERIFY(waitFinished(pause));
        QVERIFY(!m_mc->_pauseCts.load());
    }

    void aPauseBegunWhileTheLastOneEndsIsKept() {
        m_mc->IF_SwitchPlayState();
        QFuture<void> first = m_mc->TogglePauseManaual();
        m_mc->TogglePauseManaual();                       // resume
        QFuture<void> third = m_mc->TogglePauseManaual();  // pause again at once
        QVERIFY(waitFinished(first));
        QVERIFY(m_mc->_pauseCts.load());
        QVERIFY(m_mc->_blinkCts.load());
        QVERIFY(!third.isFinished());
        m_mc->TogglePauseManaual();
        QVERIFY(waitFinished(third));
    }

    void startStopAndResetAreDroppedWhileOneRuns() {
        // Start/stop: the engine's own semaphore is held by a running toggle.
        QVERIFY(m_mc->_startStopSemaphore.try_acquire());
        QVERIFY(m_mc->ToggleStartStopManaual().isFinished());
        QVERIFY(!m_mc->isTiming());
        m_mc->_startStopSemaphore.release();
        m_mc->ToggleStartStopManaual();
        QVERIFY(m_mc->isTiming());

        // Reset: the process-wide semaphore.
        m_mc->setSecTickCount(10);
        QVERIFY(MissionCenter::_resetSemaphore.try_acquire());
        QVERIFY(m_mc->ToggleResetManaual().isFinished());
        QCOMPARE(m_mc->secTickCount(), 10);
        MissionCenter::_resetSemaphore.release();
        m_mc->ToggleResetManaual();
        QCOMPARE(m_mc->secTickCount(), 1);
    }

    // Idle, or away in the grace after a detected show left its full screen, the reset and the
    // pause do nothing: no count starts again, no pause begins, the grace's blink goes on. Back
    // on its full screen within the grace, the show takes both again.
    void resetWhileIdleOrInTheKeepTimingWaitDoesNothing() {
        m_mc->setSecTickCount(5);
        m_mc->ToggleResetManaual();
        QCOMPARE(m_mc->secTickCount(), 5);

        Config& c = cfg();
        c.setcleanManualCtrol(false);  // semi-manual: the show is detected, its exit begins the grace
        c.setNotQuitTimingSec(5);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(tvtest::waitUntil([&] { return m_mc->secTickCount() == 1; }));  // second 0
        for (int count = 2; count <= 4; ++count) {
            m_clock.advance(1s);
            QVERIFY(tvtest::waitUntil([&] { return m_mc->secTickCount() == count; }));
        }
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(m_mc->isTiming());
        QCOMPARE(m_mc->lastExitedTitle(), QStringLiteral("deck.pdf"));
        const auto graceBlink = m_mc->_blinkCts.load();
        QVERIFY(graceBlink);
        // The timer, the grace's wait and its blink asleep before the clock moves.
        QVERIFY(tvtest::waitUntil([&] { return tv::runningLongTasks() == 3 && m_clock.sleepers() == 3; }));
        m_clock.advance(1s);  // a held second
        QVERIFY(tvtest::waitUntil([&] { return m_mc->secTickCount_Offset() == 1; }));

        QVERIFY(m_mc->ToggleResetManaual().isFinished());
        QVERIFY(m_mc->TogglePauseManaual().isFinished());
        QCOMPARE(m_mc->secTickCount(), 4);
        QCOMPARE(m_mc->secTickCount_Offset(), 1);
        QVERIFY(!m_mc->_pauseCts.load());
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::None);
        QVERIFY(!log().contains(QStringLiteral("TogglePauseManaual invoked.")));
        QCOMPARE(m_mc->_blinkCts.load(), graceBlink);
        QVERIFY(!graceBlink->stop_requested());
        QVERIFY(m_mc->isTiming());

        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(m_mc->lastExitedTitle().isEmpty());
        m_mc->ToggleResetManaual();
        QCOMPARE(m_mc->secTickCount(), 1);
        QCOMPARE(m_mc->secTickCount_Offset(), 5);
        const QFuture<void> pause = m_mc->TogglePauseManaual();
        QVERIFY(!pause.isFinished());
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::Pause);
        m_mc->TogglePauseManaual();
        QVERIFY(waitFinished(pause));
    }

    void pauseRequestsQueueInOrder() {
        tv::FifoSemaphore s;
        std::vector<int> order;
        std::mutex m;
        s.acquire();
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&, i] {
                s.acquire();
                {
                    std::lock_guard l(m);
                    order.push_back(i);
                }
                s.release();
            });
            // each waiter takes its ticket before the next one starts
            QVERIFY(tvtest::waitUntil([&] { return s.queued() == std::uint64_t(i + 2); }));
        }
        QVERIFY(!s.try_acquire());
        s.release();
        for (auto& t : waiters) t.join();
        QCOMPARE(order, (std::vector<int>{0, 1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestManualControl)
#include "test_manual_control.moc"
