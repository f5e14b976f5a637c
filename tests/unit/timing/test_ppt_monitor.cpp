// The slide-number monitor on a manual clock with a recording query, and the
// slide-number text.

#include "FakeClockWndHelper.h"
#include "TimingTestSupport.h"

#include "base/Clock.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/JsonTypes.h"
#include "timing/LongTask.h"
#include "timing/MissionCenter.h"
#include "timing/PPTPageInfo.h"
#include "timing/PreciseTimer.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <mutex>

using namespace std::chrono_literals;

namespace {

// Answers every query with the status set last and records which script was asked.
class FakeQuery {
public:
    // The script is recorded before the answer goes back, so a longer list proves the loop has
    // asked, not that it has handled the reply. round() therefore also waits for the loop to be
    // asleep again.
    PPTStatus operator()(const QString& script) {
        std::lock_guard lock(m_lock);
        m_scripts << script;
        return m_answer;
    }
    void answer(const PPTStatus& s) {
        std::lock_guard lock(m_lock);
        m_answer = s;
    }
    // Returns a copy made under the lock, so a test can index the list while the loop goes on
    // adding to it.
    QStringList scripts() {
        std::lock_guard lock(m_lock);
        return m_scripts;
    }

private:
    std::mutex m_lock;
    PPTStatus m_answer;
    QStringList m_scripts;
};

}  // namespace

// One manual clock serves every test, while the directory, the MissionCenter and the query are
// built anew in init(). Time moves only when a test or cleanup() advances the clock.
class TestPPTMonitor : public QObject {
    Q_OBJECT
    tv::ManualClock m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MissionCenter> m_mc;
    // Shared with the callback given to the monitor, so the query lives as long as either holder
    // needs it.
    std::shared_ptr<FakeQuery> m_query;

    void start() {
        // The local copy lets the lambda own the query instead of capturing this and reading a
        // member that init() replaces.
        auto q = m_query;
        m_mc->startPPTMonitorWith([q](const QString& s) { return (*q)(s); });
    }
    // Moves the clock in 200 ms steps until the loop has asked once more (or, with no
    // program known yet, has slept again) and is asleep again.
    bool round() {
        const auto before = m_query->scripts().size();
        // With no program set and nothing asked so far, no query can be expected, so being asleep
        // is enough. After the first query, each round must add another.
        const bool scripted = !MissionCenter::APP_BoundleID().isEmpty() || before > 0;
        for (int step = 0; step < 25; ++step) {
            // Advance only once the loop sleeps on the clock; a step taken earlier would pass
            // before there is a sleeper to wake.
            if (!m_clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5)))) return false;
            m_clock.advance(200ms);
            // The sleeper count alone can't show progress, since it is also 1 when the step was
            // too short to wake the loop. The grown script list tells the two apart. At most 25
            // steps of 200 ms, 5 s of manual time, are tried.
            if (tvtest::waitUntil(
                    [&] { return m_clock.sleepers() == 1 && (!scripted || m_query->scripts().size() > before); },
                    100))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase() {
        QThreadPool::globalInstance()->setMaxThreadCount(16);
        tv::setClock(&m_clock);
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
    }
    void cleanupTestCase() { tv::setClock(nullptr); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"));
        fakeclock::reset();
        // The program and the document path are static, so values from the previous test would
        // outlive its MissionCenter.
        MissionCenter::setAPP_BoundleID(QString());
        MissionCenter::setCurDocPath(QString());
        m_mc = std::make_unique<MissionCenter>();
        m_query = std::make_shared<FakeQuery>();
    }
    void cleanup() {
        m_mc->StopPPTMonitor();
        m_mc->showTimer().Stop();
        // Sleeping tasks wait on the manual clock, so each poll advances it by 1 s to let them
        // wake and finish. The MissionCenter is destroyed only after no task is left running.
        QVERIFY(tvtest::waitUntil([&] {
            m_clock.advance(1s);
            return tv::runningLongTasks() == 0 && m_clock.sleepers() == 0;
        }));
        m_mc.reset();
        Log::CloseAndFlush();
    }

    void pageText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("1/X") << "en-US" << 0 << 3 << 12 << "3/12";
        QTest::newRow("Page 1 of X") << "en-US" << 5 << 3 << 12 << "Page 3 of 12";
        // Style 7 shows the slides remaining: 12 - 3 = 9. On the last slide 12 - 12 gives 0, which
        // is still shown, whereas a current slide or total of 0 gives empty text.
        QTest::newRow("x left") << "en-US" << 7 << 3 << 12 << "9 left";
        QTest::newRow("last slide") << "en-US" << 7 << 12 << 12 << "0 left";
        QTest::newRow("slide 0") << "en-US" << 0 << 0 << 12 << "";
        QTest::newRow("no slides") << "en-US" << 0 << 3 << 0 << "";
        QTest::newRow("style past the list is stored as the default") << "en-US" << 9 << 3 << 12 << "3/12";
        QTest::newRow("simplified Chinese") << "zh-CN" << 5 << 3 << 12 << "第3页，共12页";
        QTest::newRow("traditional Chinese") << "zh-TW" << 8 << 3 << 12 << "剩9頁";
    }
    void pageText() {
        QFETCH(QString, language);
        QFETCH(int, style);
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QString, text);
        QVERIFY(Localizer::Instance().LoadLanguage(language));
        AppConfigManager::RunConfig().setPageShowStyle(style);
        const QString got = m_mc->getPageInfoStrAccordingTemp(current, total);
        // English is restored before the comparison because a failing QCOMPARE returns at once and
        // would leave the language changed for later tests.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        QCOMPARE(got, text);
    }

    void scriptFollowsTheProgram() {
        start();
        // No program yet: no script, nothing asked.
        QVERIFY(round());
        QVERIFY(m_query->scripts().isEmpty());
        // Upper case here, mixed case in the other tests: the program must be recognised whatever
        // the case of its identifier.
        MissionCenter::setAPP_BoundleID(QStringLiteral("COM.APPLE.IWORK.KEYNOTE"));
        QVERIFY(round());
        // WPS reports through its add-in: the Keynote script stays.
        MissionCenter::setAPP_BoundleID(QStringLiteral("com.kingsoft.wpsoffice.mac"));
        QVERIFY(round());
        MissionCenter::setAPP_BoundleID(QStringLiteral("com.microsoft.powerpoint"));
        QVERIFY(round());
        const QStringList scripts = m_query->scripts();
        // A lower bound, as only the first and the last two entries matter below.
        QVERIFY(scripts.size() >= 3);
        QCOMPARE(scripts.first(), PPTPageInfo::kKeynoteScript);
        // The last entry comes from the PowerPoint round, so the one before it shows what was
        // asked while WPS was set.
        QCOMPARE(scripts.at(scripts.size() - 2), PPTPageInfo::kKeynoteScript);
        QCOMPARE(scripts.last(), PPTPageInfo::kPowerPointScript);
    }

    void changesReachTheClock() {
        Config& c = AppConfigManager::RunConfig();
        c.setbTiming_OnePage(true);
        m_mc->loadTimingFor(QString());
        m_mc->setIsTiming(true);
        m_mc->setSecTickCount(40);
        MissionCenter::setAPP_BoundleID(QStringLiteral("com.apple.iWork.Keynote"));
        // Not running: nothing changes.
        m_query->answer(PPTStatus{"/talks/a.key", true, 3, 12, false, ""});
        start();
        QVERIFY(round());
        QVERIFY(round());
        QCOMPARE(MissionCenter::CurDocPath(), QString());
        QCOMPARE(m_mc->curPage(), 0);
        QCOMPARE(m_mc->secTickCount(), 40);
        const auto rendersBefore = fakeclock::snapshot().renders.size();

        m_query->answer(PPTStatus{"/talks/a.key", true, 3, 12, true, ""});
        QVERIFY(round());
        QCOMPARE(MissionCenter::CurDocPath(), QStringLiteral("/talks/a.key"));
        QCOMPARE(m_mc->curPage(), 3);
        QCOMPARE(m_mc->totalPage(), 12);
        QCOMPARE(m_mc->secTickCount(), 1);  // the per-slide show starts again
        // The 40 seconds already counted move into the offset as the slide's own count restarts at
        // 1.
        QCOMPARE(m_mc->secTickCount_Offset(), 40);
        // Drawing may lag behind the round, so the new render is waited for, not checked at once.
        QVERIFY(tvtest::waitUntil([&] { return fakeclock::snapshot().renders.size() > rendersBefore; }));

        // The same status again is no change: no further reset.
        m_mc->setSecTickCount(7);
        QVERIFY(round());
        QCOMPARE(m_mc->secTickCount(), 7);
        m_query->answer(PPTStatus{"/talks/a.key", true, 4, 12, true, ""});
        QVERIFY(round());
        QCOMPARE(m_mc->curPage(), 4);
        QCOMPARE(m_mc->secTickCount(), 1);
        m_mc->setIsTiming(false);
    }

    void oneLoopAtATime() {
        MissionCenter::setAPP_BoundleID(QStringLiteral("com.apple.iWork.Keynote"));
        start();
        // Makes sure the first loop is really running and asleep before the second start.
        QVERIFY(m_clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        start();
        QVERIFY(tvtest::waitUntil([&] { return m_clock.sleepers() == 1 && tv::runningLongTasks() == 1; }));
        const auto before = m_query->scripts().size();
        QVERIFY(round());
        // Two live loops would both ask in the round and add more than one script.
        QCOMPARE(m_query->scripts().size(), before + 1);
        m_mc->StopPPTMonitor();
        // The clock isn't advanced here, so stopping has to end the sleeping loop without time
        // passing.
        QVERIFY(tvtest::waitUntil([&] { return tv::runningLongTasks() == 0; }));
    }

    // The ordinary start, without an injected query, must leave no cancellation source and no task
    // even with Keynote set. The stop that follows runs with no monitor active.
    void realStartDoesNothingHere() {
        MissionCenter::setAPP_BoundleID(QStringLiteral("com.apple.iWork.Keynote"));
        m_mc->StartPPTMonitor();
        QVERIFY(!m_mc->_pptMonitorCts.load());
        QCOMPARE(tv::runningLongTasks(), 0);
        m_mc->StopPPTMonitor();
    }
};

QTEST_MAIN(TestPPTMonitor)
#include "test_ppt_monitor.moc"
