// Real key events through the hook service into the timing engine: a key pressed on the
// X server reaches MissionCenter::OnKeyPressed on the hook's worker, and the engine acts.

#include "../../unit/timing/FakeClockWndHelper.h"
#include "../../unit/timing/TimingTestSupport.h"

#include "platform/HookService.h"
#include "platform/KeyCodes.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "timing/LongTask.h"
#include "timing/MissionCenter.h"
#include "timing/MissionCenterKeys.h"
#include "timing/PreciseTimer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// One slot covers the whole path: xdotool sends a key to the X server, the hook's thread calls the
// wrapped handlers, and the test thread polls MissionCenter until the effect shows. The engine
// runs on a manual clock, which only the test advances, so the clock must stay installed until the
// engine is gone.
class TestX11EngineKeys : public QObject {
    Q_OBJECT
    tv::ManualClock m_clock;

private slots:
    void keysReachTheEngine() {
        QThreadPool::globalInstance()->setMaxThreadCount(16);
        tv::setClock(&m_clock);
        QTemporaryDir dir;
        // Set before the config is reset and loaded, so that settings resolve inside the temporary
        // directory and not in the user's own.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        AppConfigManager::resetForTests();
        Config& c = AppConfigManager::RunConfig();
        c.setEnabelManualCtrol(true);
        c.setcleanManualCtrol(true);
        c.setStartStopKey(QStringLiteral("F2"));
        c.setShowMachineTime(false);
        c.setHideWndWhenNoDocOpen(false);
        c.setShowExClockWnd(false);
        auto mc = std::make_unique<MissionCenter>();

        // The engine's handlers, watched on their way in.
        std::mutex mutex;
        std::vector<std::pair<bool, quint16>> seen;
        std::vector<std::thread::id> threads;
        const HookService::Handlers engine = tv::missionCenterHookHandlers();
        // Runs on the hook's thread while the test thread polls, hence the lock. Both vectors grow
        // together, so one index names the same event in each.
        auto watch = [&](bool pressed, quint16 code) {
            std::lock_guard lock(mutex);
            seen.emplace_back(pressed, code);
            threads.push_back(std::this_thread::get_id());
        };
        // Recording comes before the engine call: once isTiming() turns true the press is already
        // in the list, though the release may still be on its way.
        HookService service({[&](quint16 k) { watch(true, k); engine.keyPressed(k); },
                             [&](quint16 k) { watch(false, k); engine.keyReleased(k); }});
        service.StartHook();
        // A key sent before the hook reads would be missed, and the waits below would time out.
        QVERIFY(service.globalHook()->waitUntilReading(tvtest::scaled(5s)));

        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F2")}), 0);
        QVERIFY(tvtest::waitUntil([&] { return mc->isTiming(); }));
        QVERIFY(tvtest::waitUntil([&] {
            std::lock_guard lock(mutex);
            return seen.size() == 2;
        }));
        {
            std::lock_guard lock(mutex);
            QCOMPARE(seen[0], std::make_pair(true, quint16(0x71)));
            QCOMPARE(seen[1], std::make_pair(false, quint16(0x71)));
            QCOMPARE(threads[0], threads[1]);
            QVERIFY(threads[0] != std::this_thread::get_id());
        }

        // The presenter's chord: both shift keys and F5.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Shift_L+Shift_R+F5")}), 0);
        QVERIFY(tvtest::waitUntil([&] { return mc->isBlinking(); }));

        // The hook stops first, so that no further key can start engine work during the teardown.
        service.StopHook();
        mc->showTimer().Stop();
        MissionCenter::cancelAndRelease(mc->_blinkCts);
        // Jumps far ahead so that waits on the manual clock run out and their tasks can end.
        m_clock.advance(1000h);
        QVERIFY(tvtest::waitUntil([] { return tv::runningLongTasks() == 0; }));
        // Each try waits at most 5 ms; waitUntil repeats it. The engine is destroyed only after
        // the pool has drained.
        QVERIFY(tvtest::waitUntil([] { return QThreadPool::globalInstance()->waitForDone(5); }));
        mc.reset();
        tv::setClock(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestX11EngineKeys)
#include "test_x11_engine_keys.moc"
