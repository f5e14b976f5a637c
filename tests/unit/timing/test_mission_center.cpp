// The timing engine on a manual clock, with the clock facade and the
// audio library replaced by recording stand-ins (the web server is real, on a loopback port): a 600-second show runs in milliseconds.

#include "FakeClockWndHelper.h"
#include "TimingTestSupport.h"
#include "../remote/RemoteTestSupport.h"

#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/PromptSettings.h"
#include "settings/TimingFilesCfg.h"
#include "base/Clock.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "timing/LongTask.h"
#include "timing/MissionCenter.h"
#include "timing/PreciseTimer.h"
#include "timing/music/MusicPlayer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The audio library: records which files were loaded.
std::mutex g_audioLock;
QStringList g_loaded;
int g_dummyPlayer;
const tv::AudioApi kFakeAudio{
    [] { return static_cast<void*>(&g_dummyPlayer); },
    [](void*) {},
    [](void*) { return 1; },
    [](void*, const char* path) {
        std::lock_guard lock(g_audioLock);
        g_loaded << QString::fromUtf8(path);
        return 1;
    },
    [](void*) { return 1; },
    [](void*) { return 1; },
    [](void*) { return 0; },
    [](void*, float) {},
    [](void*, int) {},
};
QStringList loadedSounds() {
    std::lock_guard lock(g_audioLock);
    return g_loaded;
}

const QString kFore = QStringLiteral("#111111");
const QString kBack = QStringLiteral("#222222");
const QString kAlertFore = QStringLiteral("#ff0000");
const QString kAlertBack = QStringLiteral("#333333");

}  // namespace

class TestMissionCenter : public QObject {
    Q_OBJECT
    tv::ManualClock m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MissionCenter> m_mc;
    QList<int> m_ticks;                          // seconds the show timer delivered
    tv::Clock::time_point m_runStart;            // the clock when second 0 came
    std::map<int, fakeclock::Render> m_shown;    // what each delivered second drew

    Config& cfg() { return AppConfigManager::RunConfig(); }

    // Advances the clock one second at a time until `second` has been delivered.
    bool deliverUpTo(int second) {
        while (m_ticks.isEmpty() || m_ticks.last() < second) {
            const int next = m_ticks.isEmpty() ? 0 : m_ticks.last() + 1;
            if (next > 0) m_clock.advance(1s);
            if (!tvtest::waitUntil([&] { return !m_ticks.isEmpty() && m_ticks.last() >= next; })) return false;
        }
        return true;
    }
    // Advances the clock by whole seconds while the show is held (ticks still arrive).
    bool advanceSeconds(int n) {
        return deliverUpTo((m_ticks.isEmpty() ? 0 : m_ticks.last()) + n);
    }
    // Advances the clock in 100 ms steps until pred holds, giving the woken threads time to
    // act at each step; then waits for the show timer to catch up.
    template <typename Pred>
    bool stepUntil(Pred pred, std::chrono::milliseconds limit = 3s) {
        bool held = false;
        for (auto t = 0ms; t <= limit && !held; t += 100ms) {
            held = tvtest::waitUntil(pred, 20);
            if (!held) m_clock.advance(100ms);
        }
        const int second = int((m_clock.now() - m_runStart) / 1s);
        return held && tvtest::waitUntil([&] { return m_ticks.last() == second; });
    }
    static bool rendered(bool (*test)(const fakeclock::Render&)) {
        const auto renders = fakeclock::snapshot().renders;
        return std::any_of(renders.begin(), renders.end(), test);
    }
    // The texts drawn since the first `from` renders.
    static QStringList textsSince(qsizetype from) {
        QStringList texts;
        for (const fakeclock::Render& r : fakeclock::snapshot().renders.mid(from)) texts << r.text;
        return texts;
    }

    QStringList runLog() {
        Log::CloseAndFlush();
        QStringList lines;
        const QDir folder(m_dir->path() + QStringLiteral("/Tarnvel/runlog"));
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile f(folder.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return lines;
    }
    static int countEnding(const QStringList& lines, const QString& record) {
        int n = 0;
        for (const QString& l : lines)
            if (l.trimmed().endsWith(record)) ++n;
        return n;
    }
    // The show records of the timing log, in order, without their time stamps.
    static QStringList records(const QStringList& lines) {
        QStringList out;
        for (const QString& l : lines) {
            const QString record = l.mid(l.indexOf(QLatin1Char(']')) + 1).trimmed();
            if (record.contains(QStringLiteral("Show: "))) out << record;
        }
        return out;
    }
    static int countContaining(const QStringList& lines, const QString& piece) {
        int n = 0;
        for (const QString& l : lines)
            if (l.contains(piece)) ++n;
        return n;
    }
    QString writeSoundFile(const QString& name) {
        const QString path = m_dir->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("RIFF");
        return path;
    }

    // Moves the clock in 100 ms steps (the blink loops sleep on it) until pred holds.
    template <typename Pred>
    bool stepClockUntil(Pred pred, std::chrono::milliseconds limit = 5s) {
        for (auto t = 0ms; t <= limit; t += 100ms) {
            if (tvtest::waitUntil(pred, 20)) return true;
            m_clock.advance(100ms);
        }
        return tvtest::waitUntil(pred, 20);
    }
    // The blink showing now draws a hidden-text phase within a second of the clock.
    bool textBlinksNow() {
        const qsizetype before = fakeclock::snapshot().renders.size();
        return stepClockUntil([&] {
            const auto renders = fakeclock::snapshot().renders.mid(before);
            return std::any_of(renders.begin(), renders.end(), [](const fakeclock::Render& r) { return r.text.isEmpty(); });
        }, 1s);
    }
    // A paused show, or one whose time-up stopped the timer ("stop timing and blink"), blinking
    // the text; returns the source of that blink.
    MissionCenter::CancelSource showBlinkingItsState(bool timeUp, QFuture<void>* pause) {
        Config& c = cfg();
        c.setTiming_Duration(10);
        c.setBlinkPromptWhenTimingUp(true);
        c.setBlinkTextTimingUp(true);
        c.setBlinkWndTimingUp(false);
        c.setPauseSilently(false);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        if (timeUp) {
            if (!deliverUpTo(10)) return nullptr;
            if (!tvtest::waitUntil([&] { return !m_mc->showTimer().isRunning(); })) return nullptr;
        } else {
            if (!deliverUpTo(3)) return nullptr;
            *pause = m_mc->TogglePauseManaual();
        }
        return m_mc->_blinkCts.load();
    }

private slots:
    void initTestCase() {
        // Stand-ins that wait on the manual clock must not hold up the short tasks.
        QThreadPool::globalInstance()->setMaxThreadCount(16);
        tv::setClock(&m_clock);
        tv::music::setNativeApiForTesting(&kFakeAudio);
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
    }

    void cleanupTestCase() { tv::setClock(nullptr); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"));
        Config& c = cfg();
        c.setTiming_Duration(600);
        c.setTiming_Down(true);
        c.setNotQuitTimingSec(0);
        c.setOverTimePrefix(QStringLiteral("+"));
        c.setWndForeColor(kFore);
        c.setWndBackColor(kBack);
        c.setAlertForeColor(kAlertFore);
        c.setAlertBackColor(kAlertBack);
        c.setBlinkPromptWhenTimingUp(false);
        c.setExitPresentationWhenTimingUp(false);
        c.setBlackScreenWhenTimingUp(false);
        c.setPlayEndMusicWhenTimingUp(false);
        c.setHideBeforePrompt(false);
        c.setHideWhenZero(false);
        c.setShowMachineTime(false);
        c.setHideWndWhenNoDocOpen(false);
        c.setEnabelManualCtrol(false);
        c.setShowExClockWnd(false);
        c.Prompt1()->setEnabled(false);
        c.Prompt2()->setEnabled(false);
        fakeclock::reset();
        {
            std::lock_guard lock(g_audioLock);
            g_loaded.clear();
        }
        m_ticks.clear();
        m_shown.clear();
        m_mc = std::make_unique<MissionCenter>();
        connect(&m_mc->showTimer(), &PreciseTimer::TimerElapsed, this, [this](int s) {
            m_ticks << s;
            if (s == 0) m_runStart = m_clock.now();
            const auto renders = fakeclock::snapshot().renders;
            if (!renders.isEmpty()) m_shown[s] = renders.last();
        });
    }

    void cleanup() {
        m_mc->showTimer().Stop();
        MissionCenter::cancelAndRelease(m_mc->_blinkCts);
        MissionCenter::cancelAndRelease(m_mc->_notQuitCts);
        MissionCenter::cancelAndRelease(m_mc->_pauseCts);
        // Let every wait that was left (sound fades, a blink left to run out) end.
        QVERIFY(tvtest::waitUntil([&] {
            m_clock.advance(1h);
            return tv::runningLongTasks() == 0 && m_clock.sleepers() == 0 &&
                   QThreadPool::globalInstance()->activeThreadCount() == 0;
        }));
        QCoreApplication::processEvents();
        m_mc.reset();
        Log::CloseAndFlush();
    }

    void clockText_data() {
        QTest::addColumn<int>("formRef");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("short form") << 600 << 599 << "09:59";
        QTest::newRow("long form") << 3600 << 3599 << "00:59:59";
        QTest::newRow("one hour") << 3600 << 3600 << "01:00:00";
        QTest::newRow("overtime gets the prefix") << 600 << -75 << "+01:15";
        QTest::newRow("short form keeps the hours") << 600 << 3700 << "61:40";
        QTest::newRow("overtime past an hour") << 600 << -3700 << "+61:40";
        QTest::newRow("zero, short") << 600 << 0 << "00:00";
        QTest::newRow("zero, long") << 7200 << 0 << "00:00:00";
    }
    void clockText() {
        QFETCH(int, formRef);
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(MissionCenter::getTimingStr(formRef, value, QStringLiteral("+")), text);
    }

    void showCountsToTheEndAndIntoOvertime_data() {
        QTest::addColumn<bool>("down");
        QTest::addColumn<QStringList>("texts");  // at seconds 0, 1, 600, 601
        QTest::newRow("count down") << true << QStringList{"10:00", "09:59", "00:00", "+00:01"};
        QTest::newRow("count up") << false << QStringList{"00:00", "00:01", "10:00", "10:01"};
    }
    void showCountsToTheEndAndIntoOvertime() {
        QFETCH(bool, down);
        QFETCH(QStringList, texts);
        cfg().setTiming_Down(down);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 7);
        QVERIFY(m_mc->isTiming());
        QVERIFY(m_mc->IsFullScreen());
        QVERIFY(deliverUpTo(601));
        QCOMPARE(m_ticks.size(), 602);
        QCOMPARE(m_shown[0].text, texts[0]);
        QCOMPARE(m_shown[1].text, texts[1]);
        QCOMPARE(m_shown[600].text, texts[2]);
        QCOMPARE(m_shown[601].text, texts[3]);
        QCOMPARE(m_shown[600].front, kFore);
        QCOMPARE(m_shown[600].back, kBack);
        QCOMPARE(m_shown[601].front, kAlertFore);
        QCOMPARE(m_shown[601].back, kAlertBack);
        QCOMPARE(m_mc->CurWndId(), qint64(7));
    }

    void promptFiresOnItsSecond_data() {
        QTest::addColumn<int>("advance");
        QTest::addColumn<int>("fires");
        QTest::newRow("60 s before the end") << 60 << 1;
        QTest::newRow("advance 0 is the time-up") << 0 << 0;
    }
    void promptFiresOnItsSecond() {
        QFETCH(int, advance);
        QFETCH(int, fires);
        const QString sound = writeSoundFile(QStringLiteral("prompt.wav"));
        auto p = cfg().Prompt1();
        p->setEnabled(true);
        p->setAdvanceSeconds(advance);
        p->setChangePromptFontColor(true);
        p->setPromptFontColor(QStringLiteral("#00ff00"));
        p->setBlinkWnd(true);
        p->setBlinkWndSecond(2);
        p->setBlinkText(true);
        p->setBlinkBackground(false);
        p->setPlayMusic(true);
        p->setMusicFile(sound);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(540));
        if (fires) {
            // The blink's hidden phase draws the empty text.
            QVERIFY(stepUntil([] { return rendered([](const fakeclock::Render& r) { return r.text.isEmpty(); }); }));
        }
        QVERIFY(deliverUpTo(601));
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.onSecondTick1")), fires);
        if (fires) {
            QCOMPARE(m_shown[539].front, kFore);
            QCOMPARE(m_shown[540].front, QStringLiteral("#00ff00"));
            QCOMPARE(m_shown[599].front, QStringLiteral("#00ff00"));
            QVERIFY(tvtest::waitUntil([&] { return loadedSounds().count(sound) == 1; }));
        } else {
            QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
            QCOMPARE(loadedSounds().count(sound), 0);
        }
    }

    void bothPromptsOnOneSecond() {
        const QString sound1 = writeSoundFile(QStringLiteral("one.wav"));
        const QString sound2 = writeSoundFile(QStringLiteral("two.wav"));
        auto p1 = cfg().Prompt1();
        auto p2 = cfg().Prompt2();
        for (const auto& p : {p1, p2}) {
            p->setEnabled(true);
            p->setAdvanceSeconds(60);
            p->setBlinkWnd(true);
            p->setBlinkWndSecond(5);
            p->setPlayMusic(true);
        }
        p1->setBlinkText(true);
        p1->setBlinkBackground(false);
        p1->setMusicFile(sound1);
        p2->setBlinkText(false);
        p2->setBlinkBackground(true);
        p2->setMusicFile(sound2);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(540));
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.onSecondTick1")), 1);
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.onSecondTick2")), 1);
        QVERIFY(tvtest::waitUntil([&] { return loadedSounds().contains(sound1) && loadedSounds().contains(sound2); }));
        // Prompt 1's blink was replaced at once; prompt 2's goes on with a blinking background.
        QVERIFY(tvtest::waitUntil([] { return fakeclock::showTagCount(QStringLiteral("MissionCenter.IF_BlinkWnd")) == 1; }));
        const auto blink = m_mc->_blinkCts.load();
        QVERIFY(blink && !blink->stop_requested());
        QVERIFY(stepUntil([] { return rendered([](const fakeclock::Render& r) { return r.blinkBorder; }); }));
    }

    // A program held up across seconds (a loaded machine, a stopped process) gets only the
    // current second from the timer; what the seconds in between were to do still happens,
    // once each: one jump over both prompts and the time-up.
    void secondsPassedUnseenAreActedOn_data() {
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("stopsAtTimeUp");
        QTest::addColumn<QString>("atJump");  // drawn by the second after the jump
        QTest::addColumn<QString>("after");   // one second later ("" when the timer stopped)
        QTest::newRow("count down, the time-up stops the timer") << true << true << "00:00" << "";
        QTest::newRow("count up, the overtime follows") << false << false << "10:00" << "10:06";
    }
    void secondsPassedUnseenAreActedOn() {
        QFETCH(bool, down);
        QFETCH(bool, stopsAtTimeUp);
        QFETCH(QString, atJump);
        QFETCH(QString, after);
        Config& c = cfg();
        c.setTiming_Down(down);
        c.setBlinkPromptWhenTimingUp(stopsAtTimeUp);
        const QString endSound = writeSoundFile(QStringLiteral("end.wav"));
        c.setPlayEndMusicWhenTimingUp(true);
        c.setEndMusicMusicFile(endSound);
        c.setPlayEndMusicSeconds(3);
        const QStringList sounds{writeSoundFile(QStringLiteral("one.wav")), writeSoundFile(QStringLiteral("two.wav")), endSound};
        const auto prompts = {c.Prompt1(), c.Prompt2()};
        int i = 0;
        for (const auto& p : prompts) {
            p->setEnabled(true);
            p->setAdvanceSeconds(i == 0 ? 60 : 30);   // seconds 540 and 570
            p->setBlinkWnd(false);
            p->setPlayMusic(true);
            p->setMusicFile(sounds[i++]);
        }
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(530));
        m_clock.advance(75s);   // 531 to 604 pass unseen
        QVERIFY(tvtest::waitUntil([&] { return m_ticks.last() == 605; }));
        QCOMPARE(m_ticks.size(), 532);
        QCOMPARE(m_shown[605].text, atJump);
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.onSecondTick1")), 1);
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.onSecondTick2")), 1);
        QVERIFY(tvtest::waitUntil([&] {
            return std::all_of(sounds.begin(), sounds.end(), [](const QString& s) { return loadedSounds().contains(s); });
        }));
        if (stopsAtTimeUp) {
            QVERIFY(!m_mc->showTimer().isRunning());
            QVERIFY(m_mc->_blinkCts.load());
        } else {
            QVERIFY(deliverUpTo(620));
            QCOMPARE(m_shown[606].text, after);
            QCOMPARE(m_shown[606].front, kAlertFore);
        }
        for (const QString& s : sounds) QCOMPARE(loadedSounds().count(s), 1);
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.onSecondTick1")), 1);
        QCOMPARE(fakeclock::showTagCount(QStringLiteral("MissionCenter.onSecondTick2")), 1);
    }

    // Seconds that pass unseen while the show is held stay held: after the resume the count
    // goes on from the second it stopped at.
    void aPauseHoldsTheSecondsThatPassedUnseen() {
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(10));
        QCOMPARE(m_shown[10].text, QStringLiteral("09:50"));
        const QFuture<void> pause = m_mc->TogglePauseManaual();
        m_clock.advance(5s);
        QVERIFY(tvtest::waitUntil([&] { return m_ticks.last() == 15; }));
        m_mc->TogglePauseManaual();
        QVERIFY(tvtest::waitUntil([&] { return pause.isFinished(); }));
        QVERIFY(deliverUpTo(16));
        QCOMPARE(m_shown[16].text, QStringLiteral("09:49"));
    }

    void timingLogRecordsAShow() {
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(9));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(!m_mc->isTiming());
        QVERIFY(!m_mc->IsFullScreen());
        const QStringList log = runLog();
        QCOMPARE(countEnding(log, QStringLiteral("Start Show: deck.pdf, Preset Duration: 600 Seconds")), 1);
        QCOMPARE(countEnding(log, QStringLiteral("End Show: deck.pdf, Actual Duration: 10 Seconds")), 1);
    }

    void sameDocumentReturnsWithinTheGraceTime() {
        cfg().setNotQuitTimingSec(5);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(10));
        QCOMPARE(m_shown[10].text, QStringLiteral("09:50"));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(m_mc->isTiming());
        QVERIFY(m_mc->_notQuitCts.load());
        QVERIFY(advanceSeconds(3));  // held: the count does not move
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(!m_mc->_notQuitCts.load());
        // Back in full screen, and the clock knows it.
        QVERIFY(m_mc->IsFullScreen());
        QCOMPARE(fakeclock::snapshot().fullScreen.last(), true);
        QVERIFY(advanceSeconds(1));
        QCOMPARE(m_shown[m_ticks.last()].text, QStringLiteral("09:49"));
        // The show ends when the grace time runs out after the next exit (half a second
        // after a tick, so the end does not fall on one).
        m_clock.advance(500ms);
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        // The timer, the new blink and the new wait all asleep, and the first wait and its blink
        // gone: a woken thread counts as a sleeper until it runs, so a count alone could let
        // the clock move before the new wait has taken its start time.
        QVERIFY(tvtest::waitUntil([&] { return tv::runningLongTasks() == 3 && m_clock.sleepers() == 3; }));
        QVERIFY(advanceSeconds(4));
        m_clock.advance(500ms);  // one more held second, still inside the grace time
        QVERIFY(tvtest::waitUntil([&] { return m_ticks.last() == 19; }));
        QVERIFY(m_mc->isTiming());
        m_clock.advance(500ms);
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isTiming(); }));
        const QStringList log = runLog();
        QCOMPARE(countContaining(log, QStringLiteral("Start Show: ")), 1);
        QCOMPARE(countContaining(log, QStringLiteral("End Show: ")), 1);
        QVERIFY2(countEnding(log, QStringLiteral("End Show: deck.pdf, Actual Duration: 12 Seconds")) == 1,
                 qPrintable(log.join(QLatin1Char('\n'))));
    }

    // Paused, the show left and back within the grace time: the pause shows again (its blink)
    // instead of a solid, frozen clock, and its blink ends with the resume.
    void aPauseShowsAgainWhenTheShowComesBack() {
        cfg().setNotQuitTimingSec(5);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(10));
        const QFuture<void> pause = m_mc->TogglePauseManaual();
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(advanceSeconds(2));
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(!m_mc->_notQuitCts.load());
        QVERIFY(m_mc->_pauseCts.load());
        const auto blink = m_mc->_blinkCts.load();
        QVERIFY(blink && !blink->stop_requested());
        const qsizetype before = fakeclock::snapshot().renders.size();
        QVERIFY(stepUntil([&] {
            const QStringList texts = textsSince(before);
            return texts.contains(QString()) && texts.contains(QStringLiteral("09:50"));
        }));
        m_mc->TogglePauseManaual();
        QVERIFY(tvtest::waitUntil([&] { return pause.isFinished(); }));
        QVERIFY(blink->stop_requested());
        QVERIFY(!m_mc->_blinkCts.load());
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isBlinking(); }));
        QVERIFY(advanceSeconds(1));
        QCOMPARE(m_shown[m_ticks.last()].text, QStringLiteral("09:49"));
    }

    void anotherDocumentDuringTheGraceTimeStartsANewShow() {
        cfg().setNotQuitTimingSec(5);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(5));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(advanceSeconds(2));
        m_ticks.clear();
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("other.pdf"), 2);
        QVERIFY(tvtest::waitUntil([&] { return m_ticks == QList<int>{0}; }));  // a new run from 0
        QCOMPARE(m_shown[0].text, QStringLiteral("10:00"));
        QVERIFY(m_mc->IsFullScreen());
        m_clock.advance(10s);  // the old wait is gone: nothing ends the new show
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(m_mc->isTiming());
        // The replaced show has its one end record, before the new show's start record.
        const QStringList log = runLog();
        QCOMPARE(records(log), (QStringList{"Start Show: deck.pdf, Preset Duration: 600 Seconds",
                                            "End Show: deck.pdf, Actual Duration: 6 Seconds",
                                            "Start Show: other.pdf, Preset Duration: 600 Seconds"}));
    }

    // Every start record gets exactly one end record, also when another document's full
    // screen replaces a show without leaving it first.
    void replacedShowGetsItsEndRecord() {
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(4));
        m_ticks.clear();
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("talk.odp"), 2);
        QVERIFY(deliverUpTo(2));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("talk.odp"), 2);
        QCOMPARE(records(runLog()), (QStringList{"Start Show: deck.pdf, Preset Duration: 600 Seconds",
                                                 "End Show: deck.pdf, Actual Duration: 5 Seconds",
                                                 "Start Show: talk.odp, Preset Duration: 600 Seconds",
                                                 "End Show: talk.odp, Actual Duration: 3 Seconds"}));
    }

    // Leave the show, close the viewer, start another show inside the grace time: the
    // closed viewer's show ends at once with its counted seconds, and its wait neither holds
    // the new show's count nor ends that show when it would have run out.
    void closingTheViewerEndsTheGraceWait() {
        cfg().setNotQuitTimingSec(15);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(5));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(m_mc->_notQuitCts.load());
        QVERIFY(advanceSeconds(3));
        m_mc->DoMission(QStringLiteral("M_Doc_CloseAllDoc"), QString(), 0);
        QVERIFY(!m_mc->_notQuitCts.load());
        QVERIFY(!m_mc->_blinkCts.load());
        QVERIFY(!m_mc->isTiming());
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isBlinking(); }));

        m_ticks.clear();
        m_clock.advance(1s);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("other.pdf"), 2);
        QVERIFY(deliverUpTo(20));  // well past the end of the old wait
        QVERIFY(m_mc->isTiming());
        QCOMPARE(m_shown[3].text, QStringLiteral("09:57"));
        QCOMPARE(m_shown[20].text, QStringLiteral("09:40"));
        m_mc->DoMission(QStringLiteral("M_Doc_CloseAllDoc"), QString(), 0);
        QCOMPARE(records(runLog()), (QStringList{"Start Show: deck.pdf, Preset Duration: 600 Seconds",
                                                 "End Show: deck.pdf, Actual Duration: 6 Seconds",
                                                 "Start Show: other.pdf, Preset Duration: 600 Seconds",
                                                 "End Show: other.pdf, Actual Duration: 21 Seconds"}));
    }

    void endingBlinkLeavesANewerBlinkAlone() {
        auto first = MissionCenter::install(m_mc->_blinkCts);
        m_mc->IF_BlinkWnd(1, true, false, 100, 100);
        QVERIFY(tvtest::waitUntil([&] { return m_clock.sleepers() == 1; }));
        // A newer blink takes over without stopping the first, which then runs out.
        auto second = MissionCenter::install(m_mc->_blinkCts);
        m_mc->IF_BlinkWnd(60, true, false, 100, 100);
        QVERIFY(tvtest::waitUntil([&] { return m_clock.sleepers() == 2; }));
        QVERIFY(tvtest::waitUntil([&] {
            m_clock.advance(100ms);
            return fakeclock::showTagCount(QStringLiteral("MissionCenter.IF_BlinkWnd")) == 1;
        }));
        QCOMPARE(m_mc->_blinkCts.load(), second);
        QVERIFY(!second->stop_requested());
        m_mc->IF_StopBlinkWnd();
        QVERIFY(second->stop_requested());
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isBlinking(); }));
    }

    void remoteClientsHearTheCurrentDocument() {
        const int port = tvtest::freePort();
        QCOMPARE(tvtest::startServer(port, [this] { m_clock.advance(50ms); }), 0);
        auto stop = qScopeGuard([] { WebServer::Stop(); });
        tvtest::LoopbackClient client(port);
        QVERIFY(client.waitConnected());
        QVERIFY(tvtest::waitUntil([] { return WebServer::ClientCount() == 1; }));
        auto played = [&] { return client.frames().filter(QRegularExpression(QStringLiteral("^cmdd=Play"))); };
        m_mc->DoMission(QStringLiteral("M_Doc_OpenDoc"), QStringLiteral("deck.pdf"), 1);
        m_mc->DoMission(QStringLiteral("M_Doc_SwitchDoc"), QStringLiteral("talk.odp"), 2);
        QVERIFY(tvtest::waitUntil([&] { return played().size() == 2; }));
        m_mc->DoMission(QStringLiteral("M_Doc_CloseAllDoc"), QString(), 0);
        QVERIFY(tvtest::waitUntil([&] { return played().size() == 3; }));
        QStringList frames = played();
        QCOMPARE(frames.takeLast(), QStringLiteral("cmdd=Play0"));
        frames.sort();
        QCOMPARE(frames, (QStringList{"cmdd=Playdeck.pdf", "cmdd=Playtalk.odp"}));
    }

    // A program that quits with its show closes every document in one pass.
    void closingAllDocumentsEndsTheShowWithItsRecord() {
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(3));
        m_mc->DoMission(QStringLiteral("M_Doc_CloseAllDoc"), QString(), 0);
        QVERIFY(!m_mc->isTiming());
        QVERIFY(!m_mc->IsFullScreen());
        QVERIFY(!m_mc->showTimer().isRunning());
        QCOMPARE(countContaining(runLog(), QStringLiteral("End Show: deck.pdf, Actual Duration: 4 Seconds")), 1);
        // Nothing is timed any more: a second close writes nothing.
        m_mc->DoMission(QStringLiteral("M_Doc_CloseAllDoc"), QString(), 0);
        QCOMPARE(countContaining(runLog(), QStringLiteral("End Show: ")), 1);
    }

    void fullyManualModeOnlyLoadsTheDocument() {
        cfg().setEnabelManualCtrol(true);
        cfg().setcleanManualCtrol(true);
        cfg().setTiming_Duration(300);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(!m_mc->isTiming());
        QCOMPARE(m_mc->CurTiming_Duration(), 300);
        QCOMPARE(fakeclock::snapshot().renders.last().text, QStringLiteral("05:00"));
        // Started by hand, the show ignores the detection messages.
        m_mc->IF_SwitchPlayState();
        QVERIFY(deliverUpTo(2));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("talk.odp"), 2);
        QVERIFY(m_mc->isTiming());
        QCOMPARE(m_mc->CurWndTitleForUse(), QStringLiteral("talk.odp"));
        QCOMPARE(MissionCenter::CurWndTitleForSet(), QStringLiteral("talk.odp"));
        m_mc->IF_SwitchPlayState();
        QVERIFY(!m_mc->isTiming());
        QCOMPARE(countContaining(runLog(), QStringLiteral("Show: ")), 0);
    }

    // A detected show, switched to fully manual mode from the phone and then stopped by
    // hand, gets its one end record; the detection's later exit adds none.
    // The current show is read whole: while documents of different timings are loaded one
    // after the other, a reader never sees the duration of one with the direction of another.
    void currentShowIsReadWhole() {
        const MissionCenter::ShowTiming up{90, false, true};
        const MissionCenter::ShowTiming down{300, true, false};
        for (const auto& [title, t] : {std::pair{QStringLiteral("up.pdf"), up}, {QStringLiteral("down.pdf"), down}}) {
            auto e = std::make_shared<TimingFilesCfg>();
            e->setFileTitle(title);
            e->setTiming_Duration(t.duration);
            e->setbTiming_Down(t.down);
            e->setbTiming_OnePage(t.onePage);
            cfg().Timing_Files()->append(e);
        }
        QVERIFY(m_mc->loadTimingFor(QStringLiteral("up.pdf")) == up);
        QVERIFY(m_mc->curTiming() == up);
        // A document opened during a show changes the duration alone.
        m_mc->setCurTiming_Duration(120);
        QVERIFY((m_mc->curTiming() == MissionCenter::ShowTiming{120, false, true}));

        std::atomic<bool> stop{false};
        std::atomic<int> writes{0};
        std::thread writer([&] {
            for (int i = 0; !stop.load(); ++i) {
                m_mc->loadTimingFor(i % 2 ? QStringLiteral("up.pdf") : QStringLiteral("down.pdf"));
                ++writes;
            }
        });
        QVERIFY(tvtest::waitUntil([&] { return writes.load() > 0; }));
        QStringList mixed;
        for (int reads = 0; reads < 50000; ++reads) {
            const MissionCenter::ShowTiming t = m_mc->curTiming();
            if (!(t == up || t == down) && mixed.size() < 5)
                mixed << QStringLiteral("%1 s, down %2, per slide %3").arg(t.duration).arg(t.down).arg(t.onePage);
        }
        stop = true;
        writer.join();
        QVERIFY2(mixed.isEmpty(), qPrintable(QStringLiteral("after %1 loads: ").arg(writes.load()) +
                                             mixed.join(QStringLiteral("; "))));
    }

    void manualStopEndsADetectedShowWithItsRecord() {
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(4));
        cfg().setEnabelManualCtrol(true);
        m_mc->DoRemoteCommand(QStringLiteral("CtrlFullHand"));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(m_mc->isTiming());   // fully manual: the exit does not end the show
        m_mc->IF_SwitchPlayState();
        QVERIFY(!m_mc->isTiming());
        m_mc->DoMission(QStringLiteral("M_Doc_CloseAllDoc"), QString(), 0);
        m_mc->IF_SwitchPlayState();   // started and stopped by hand: no records
        QVERIFY(m_mc->isTiming());
        m_mc->IF_SwitchPlayState();
        QCOMPARE(records(runLog()), (QStringList{"Start Show: deck.pdf, Preset Duration: 600 Seconds",
                                                 "End Show: deck.pdf, Actual Duration: 5 Seconds"}));
    }

    // A show stopped by hand in its grace and started again by hand is on its full screen
    // while the old grace's wait still runs: the hand's reset and pause act on it, and the
    // wait's end leaves it alone.
    void aShowStartedByHandInAnOldGraceTakesThePauseAndTheReset() {
        cfg().setNotQuitTimingSec(5);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(4));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        const auto graceWait = m_mc->_notQuitCts.load();
        QVERIFY(graceWait);
        // The timer, the grace's wait and its blink asleep before the clock moves.
        QVERIFY(tvtest::waitUntil([&] { return tv::runningLongTasks() == 3 && m_clock.sleepers() == 3; }));
        cfg().setEnabelManualCtrol(true);
        m_mc->DoRemoteCommand(QStringLiteral("CtrlFullHand"));
        m_mc->ToggleStartStopManaual();
        QVERIFY(!m_mc->isTiming());
        m_ticks.clear();
        m_mc->ToggleStartStopManaual();
        QVERIFY(m_mc->isTiming());
        QVERIFY(deliverUpTo(3));
        QCOMPARE(m_mc->_notQuitCts.load(), graceWait);  // not run out yet
        QVERIFY(!graceWait->stop_requested());
        QVERIFY(m_mc->ToggleResetManaual().isFinished());
        QCOMPARE(m_mc->secTickCount(), 1);
        const QFuture<void> pause = m_mc->TogglePauseManaual();
        QVERIFY(!pause.isFinished());
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::Pause);
        QVERIFY(advanceSeconds(3));  // the old grace runs out
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->_notQuitCts.load(); }));
        QVERIFY(m_mc->isTiming());
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::Pause);
        m_mc->TogglePauseManaual();
        QVERIFY(tvtest::waitUntil([&] { return pause.isFinished(); }));
        QVERIFY(advanceSeconds(1));
        QCOMPARE(m_shown[m_ticks.last()].text, QStringLiteral("10:00"));  // counted from the reset
        QVERIFY(advanceSeconds(1));
        QCOMPARE(m_shown[m_ticks.last()].text, QStringLiteral("09:59"));
        // Stopped by hand: the detected show's one record.
        m_mc->ToggleStartStopManaual();
        QCOMPARE(records(runLog()), (QStringList{"Start Show: deck.pdf, Preset Duration: 600 Seconds",
                                                 "End Show: deck.pdf, Actual Duration: 5 Seconds"}));
    }

    // Between a show's end in its state and the engine's (a grace that ran out, every document
    // closed) the hand's pause finds the show still timed: the state, which has no show, has
    // the last word, and no pause, pause wait or pause blink begins.
    void aPauseMeetingTheShowsEndIsNotKept() {
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(2));
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(!m_mc->isTiming());
        m_mc->setIsTiming(true);  // the moment before the engine takes the end in
        const QFuture<void> pause = m_mc->TogglePauseManaual();
        QVERIFY(pause.isFinished());
        QVERIFY(!m_mc->_pauseCts.load());
        QVERIFY(!m_mc->_blinkCts.load());
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::None);
        m_mc->setIsTiming(false);
    }

    void resetRestartsTheCount() {
        m_mc->IF_ResetWnd();  // idle: nothing
        QCOMPARE(m_mc->secTickCount_Offset(), 0);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(5));
        m_mc->IF_ResetWnd();
        QVERIFY(deliverUpTo(6));
        QCOMPARE(m_shown[6].text, QStringLiteral("10:00"));
        QVERIFY(deliverUpTo(7));
        QCOMPARE(m_shown[7].text, QStringLiteral("09:59"));
    }

    // Reset while paused: the clock shows at once where the show starts again and still shows
    // the pause (its blink, unless the pause is silent) until the resume.
    void resetWhilePausedShowsTheBeginning_data() {
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("silently");
        QTest::addColumn<QStringList>("texts");  // at the reset, then the first two seconds after the resume
        QTest::newRow("count down") << true << false << QStringList{"10:00", "10:00", "09:59"};
        QTest::newRow("count up, silent pause") << false << true << QStringList{"00:00", "00:00", "00:01"};
    }
    void resetWhilePausedShowsTheBeginning() {
        QFETCH(bool, down);
        QFETCH(bool, silently);
        QFETCH(QStringList, texts);
        cfg().setTiming_Down(down);
        cfg().setPauseSilently(silently);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(10));
        const QFuture<void> pause = m_mc->TogglePauseManaual();
        QVERIFY(advanceSeconds(2));
        const qsizetype before = fakeclock::snapshot().renders.size();
        const QFuture<void> reset = m_mc->ToggleResetManaual();
        QVERIFY(tvtest::waitUntil([&] { return reset.isFinished(); }));
        QVERIFY(m_mc->_pauseCts.load());
        QVERIFY(stepUntil([&] {
            const QStringList drawn = textsSince(before);
            return drawn.contains(texts[0]) && (silently || drawn.contains(QString()));
        }));
        QStringList drawn = textsSince(before);
        drawn.removeAll(QString());
        QCOMPARE(drawn.last(), texts[0]);
        QCOMPARE(fakeclock::snapshot().renders.last().front, kFore);
        if (silently) QVERIFY(!textsSince(before).contains(QString()));
        QVERIFY(m_mc->_blinkCts.load());   // the pause's own (with no blink loop when silent)

        m_mc->TogglePauseManaual();
        QVERIFY(tvtest::waitUntil([&] { return pause.isFinished(); }));
        QVERIFY(!m_mc->_blinkCts.load());
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isBlinking(); }));
        QVERIFY(advanceSeconds(2));
        QCOMPARE(m_shown[m_ticks.last() - 1].text, texts[1]);
        QCOMPARE(m_shown[m_ticks.last()].text, texts[2]);
    }

    // A time-up that stops the timer and blinks: a reset (hot key and clock menu through the
    // toggle, or the phone) starts the two minutes again with the timer running, and the
    // show's record counts from the reset.
    void resetAfterAStoppingTimeUpRestartsTheShow_data() {
        QTest::addColumn<bool>("fromPhone");
        QTest::newRow("hot key or clock menu") << false;
        QTest::newRow("phone") << true;
    }
    void resetAfterAStoppingTimeUpRestartsTheShow() {
        QFETCH(bool, fromPhone);
        cfg().setTiming_Duration(120);
        cfg().setBlinkPromptWhenTimingUp(true);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("talk.odp"), 1);
        QVERIFY(deliverUpTo(120));
        QCOMPARE(m_shown[120].text, QStringLiteral("00:00"));
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->showTimer().isRunning(); }));
        QVERIFY(m_mc->_blinkCts.load());

        m_ticks.clear();   // the restarted timer counts its own seconds from 0
        m_shown.clear();
        if (fromPhone) {
            m_mc->DoRemoteCommand(QStringLiteral("Reset"));
        } else {
            const QFuture<void> reset = m_mc->ToggleResetManaual();
            QVERIFY(tvtest::waitUntil([&] { return reset.isFinished(); }));
        }
        QVERIFY(m_mc->showTimer().isRunning());
        QVERIFY(m_mc->isTiming());
        QVERIFY(deliverUpTo(0));
        QCOMPARE(m_shown[0].text, QStringLiteral("02:00"));
        QVERIFY(!m_mc->_blinkCts.load());   // the time-up blink has ended
        QVERIFY(deliverUpTo(30));
        QCOMPARE(m_shown[30].text, QStringLiteral("01:30"));
        QCOMPARE(m_shown[30].front, kFore);
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("talk.odp"), 1);
        QVERIFY(!m_mc->isTiming());
        QCOMPARE(records(runLog()), (QStringList{"Start Show: talk.odp, Preset Duration: 120 Seconds",
                                                 "End Show: talk.odp, Actual Duration: 31 Seconds"}));
    }

    // What the time-up and grace blinks blink, as drawn on the clock: the text (its hidden
    // phase draws the clock without its text) or the window (the blink colour's border in
    // its shown phase), and only that. The time-up follows its two settings; the grace after
    // leaving a show always blinks the text alone, whatever the time-up settings say.
    void blinksBlinkWhatTheSettingsSay_data() {
        QTest::addColumn<bool>("grace");        // the grace after leaving the show, else the time-up
        QTest::addColumn<bool>("textSetting");  // BlinkTextTimingUp
        QTest::addColumn<bool>("wndSetting");   // BlinkWndTimingUp
        QTest::addColumn<bool>("textBlinks");
        QTest::addColumn<bool>("wndBlinks");
        QTest::newRow("time-up, text only") << false << true << false << true << false;
        QTest::newRow("time-up, window only") << false << false << true << false << true;
        QTest::newRow("grace, time-up set to text only") << true << true << false << true << false;
        QTest::newRow("grace, time-up set to window only") << true << false << true << true << false;
    }
    void blinksBlinkWhatTheSettingsSay() {
        QFETCH(bool, grace);
        QFETCH(bool, textSetting);
        QFETCH(bool, wndSetting);
        QFETCH(bool, textBlinks);
        QFETCH(bool, wndBlinks);
        Config& c = cfg();
        c.setTiming_Duration(10);
        c.setBlinkPromptWhenTimingUp(!grace);
        c.setBlinkTextTimingUp(textSetting);
        c.setBlinkWndTimingUp(wndSetting);
        c.setBlinkShowMS(200);
        c.setBlinkHideMS(200);
        c.setBlinkBackColor(QStringLiteral("#ff9500"));
        c.setNotQuitTimingSec(grace ? 30 : 0);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(deliverUpTo(grace ? 3 : 10));
        if (grace) m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        else QVERIFY(tvtest::waitUntil([&] { return !m_mc->showTimer().isRunning(); }));
        QVERIFY(m_mc->_blinkCts.load());
        const qsizetype before = fakeclock::snapshot().renders.size();

        // Six seconds of the blink on the manual clock in steps of 200 ms; each step gives
        // the blink a moment to draw the phase it woke to before the clock moves on.
        for (int step = 0; step < 30; ++step) {
            const qsizetype drawn = fakeclock::snapshot().renders.size();
            m_clock.advance(200ms);
            tvtest::waitUntil([&] { return fakeclock::snapshot().renders.size() > drawn; }, 50);
        }
        const auto renders = fakeclock::snapshot().renders.mid(before);
        QVERIFY2(renders.size() >= 8, qPrintable(QString::number(renders.size())));
        bool textHidden = false, border = false;
        for (const fakeclock::Render& r : renders) {
            textHidden |= r.text.isEmpty();
            if (r.blinkBorder) {
                border = true;
                QCOMPARE(r.blinkColour, QStringLiteral("#ff9500"));
            }
        }
        QCOMPARE(textHidden, textBlinks);
        QCOMPARE(border, wndBlinks);
        // A blink that blinks also shows: the text drawn, or the phase without the border.
        QVERIFY(std::any_of(renders.begin(), renders.end(), [](const fakeclock::Render& r) { return !r.text.isEmpty(); }));
        if (wndBlinks)
            QVERIFY(std::any_of(renders.begin(), renders.end(), [](const fakeclock::Render& r) { return !r.blinkBorder; }));
    }

    // The time-up that stopped a show's timer is that show's: after the show has ended, a
    // reset in a show with no timing (0 s) starts no timer and brings no time-up.
    void resetInALaterShowBringsNoTimeUp_data() {
        QTest::addColumn<bool>("fromPhone");
        QTest::newRow("hot key or clock menu") << false;
        QTest::newRow("phone") << true;
    }
    void resetInALaterShowBringsNoTimeUp() {
        QFETCH(bool, fromPhone);
        Config& c = cfg();
        c.setTiming_Duration(5);
        c.setBlinkPromptWhenTimingUp(true);
        c.setExitPresentationWhenTimingUp(true);
        auto zero = std::make_shared<TimingFilesCfg>();
        zero->setFileTitle(QStringLiteral("zero.pdf"));
        zero->setTiming_Duration(0);
        c.Timing_Files()->append(zero);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("talk.odp"), 1);
        QVERIFY(deliverUpTo(5));
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->showTimer().isRunning(); }));   // stopped by the time-up
        QCOMPARE(fakeclock::snapshot().quitDocFullScreen, 1);
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("talk.odp"), 1);
        QVERIFY(!m_mc->isTiming());

        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("zero.pdf"), 2);
        QVERIFY(m_mc->isTiming());
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->isBlinking(); }));
        if (fromPhone) {
            m_mc->DoRemoteCommand(QStringLiteral("Reset"));
        } else {
            const QFuture<void> reset = m_mc->ToggleResetManaual();
            QVERIFY(tvtest::waitUntil([&] { return reset.isFinished(); }));
        }
        QVERIFY(!m_mc->showTimer().isRunning());
        QCoreApplication::processEvents();
        QVERIFY(!m_mc->_blinkCts.load());
        QCOMPARE(fakeclock::snapshot().quitDocFullScreen, 1);
    }

    // A short blink (the phone's Blink, a second start of the program) shows over the blink of
    // the show's state and gives it back when it has run its time.
    void aShortBlinkGivesTheStatesBlinkBack_data() {
        QTest::addColumn<bool>("timeUp");     // stopped at the time-up, else paused
        QTest::addColumn<bool>("fromPhone");  // the phone's Blink, else a second start
        QTest::newRow("paused, the phone's Blink") << false << true;
        QTest::newRow("paused, a second start") << false << false;
        QTest::newRow("time up, the phone's Blink") << true << true;
        QTest::newRow("time up, a second start") << true << false;
    }
    void aShortBlinkGivesTheStatesBlinkBack() {
        QFETCH(bool, timeUp);
        QFETCH(bool, fromPhone);
        QFuture<void> pause;
        const MissionCenter::CancelSource stateBlink = showBlinkingItsState(timeUp, &pause);
        QVERIFY(stateBlink);
        QCOMPARE(m_mc->currentLongBlink(), timeUp ? tv::timing::LongBlink::TimeUp : tv::timing::LongBlink::Pause);
        QVERIFY(textBlinksNow());

        if (fromPhone) m_mc->DoRemoteCommand(QStringLiteral("Shine"));
        else m_mc->ShowAndBlink();
        const MissionCenter::CancelSource shortBlink = m_mc->_blinkCts.load();
        QVERIFY(shortBlink && shortBlink != stateBlink);
        QVERIFY(stateBlink->stop_requested());
        // The short blink runs its time (1 s, 3 s); the state's blink is back and blinks.
        QVERIFY(stepClockUntil([&] {
            const MissionCenter::CancelSource now = m_mc->_blinkCts.load();
            return now && now != shortBlink && !now->stop_requested();
        }));
        QVERIFY(textBlinksNow());
        QCOMPARE(m_mc->currentLongBlink(), timeUp ? tv::timing::LongBlink::TimeUp : tv::timing::LongBlink::Pause);
        if (!timeUp) {
            // The resume ends the pause's blink, the one given back included.
            m_mc->TogglePauseManaual();
            QVERIFY(tvtest::waitUntil([&] { return pause.isFinished(); }));
            QVERIFY(!m_mc->_blinkCts.load());
        }
    }

    // A pause after "stop timing and blink" shows the pause; the resume blinks the time-up
    // again, and the clock stands at 00:00.
    void aResumeAfterAStoppingTimeUpBlinksItAgain() {
        QFuture<void> unused;
        const MissionCenter::CancelSource timeUpBlink = showBlinkingItsState(true, &unused);
        QVERIFY(timeUpBlink);
        const QFuture<void> pause = m_mc->TogglePauseManaual();
        QVERIFY(timeUpBlink->stop_requested());
        const MissionCenter::CancelSource pauseBlink = m_mc->_blinkCts.load();
        QVERIFY(pauseBlink && pauseBlink != timeUpBlink);
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::Pause);
        QVERIFY(textBlinksNow());
        m_mc->TogglePauseManaual();
        QVERIFY(tvtest::waitUntil([&] { return pause.isFinished(); }));
        QVERIFY(pauseBlink->stop_requested());
        const MissionCenter::CancelSource again = m_mc->_blinkCts.load();
        QVERIFY(again && again != pauseBlink && !again->stop_requested());
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::TimeUp);
        QVERIFY(textBlinksNow());
        QVERIFY(!m_mc->showTimer().isRunning());
        QCOMPARE(m_mc->curWndText(), QStringLiteral("00:00"));
    }

    // The End Show record in the month file gives the seconds the show was on screen, its
    // overtime included, whether or not the time-up stops the timer; a show with no timing
    // keeps its record.
    void theRecordCountsTheOvertime_data() {
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("stops");  // "stop timing and blink"
        QTest::addColumn<QString>("record");
        QTest::newRow("the overtime counts on") << 8 << false << "Actual Duration: 14 Seconds";
        QTest::newRow("stop timing and blink") << 8 << true << "Actual Duration: 14 Seconds";
        QTest::newRow("no timing") << 0 << true << "Actual Duration: 0 Seconds";
    }
    void theRecordCountsTheOvertime() {
        QFETCH(int, duration);
        QFETCH(bool, stops);
        QFETCH(QString, record);
        cfg().setTiming_Duration(duration);
        cfg().setBlinkPromptWhenTimingUp(stops);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 1);
        if (duration == 0) {
            m_clock.advance(13s);
        } else if (stops) {
            QVERIFY(deliverUpTo(8));
            QVERIFY(tvtest::waitUntil([&] { return !m_mc->showTimer().isRunning(); }));
            QVERIFY(stepClockUntil([&] { return m_clock.now() - m_runStart >= 13s; }, 6s));
        } else {
            QVERIFY(deliverUpTo(13));
        }
        m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), QStringLiteral("deck.pdf"), 1);
        QVERIFY(!m_mc->isTiming());
        QCOMPARE(records(runLog()), (QStringList{QStringLiteral("Start Show: deck.pdf, Preset Duration: %1 Seconds").arg(duration),
                                                 QStringLiteral("End Show: deck.pdf, ") + record}));
    }

    // Exit at time-up with "stop timing and blink" and a grace: the show leaves its full screen
    // at the time-up, before or after the rest of the time-up (the timer's stop) comes. Away,
    // the count and the overtime hold; the overtime runs from the show's return, so the record
    // gives the seconds the show was on screen: 12 begun by the time-up, 1.5 after the return.
    void aStoppingTimeUpAtTheExitCountsTheOvertimeFromTheReturn_data() {
        QTest::addColumn<bool>("leavesFirst");
        QTest::newRow("the show leaves before the timer stops") << true;
        QTest::newRow("the show leaves after the timer stopped") << false;
    }
    void aStoppingTimeUpAtTheExitCountsTheOvertimeFromTheReturn() {
        QFETCH(bool, leavesFirst);
        Config& c = cfg();
        c.setTiming_Duration(11);
        c.setBlinkPromptWhenTimingUp(true);
        c.setExitPresentationWhenTimingUp(true);
        c.setNotQuitTimingSec(15);
        const QString deck = QStringLiteral("deck.pdf");
        auto leave = [this, deck] { m_mc->DoMission(QStringLiteral("M_Doc_ExitFullScreen"), deck, 1); };
        if (leavesFirst) fakeclock::setOnQuitDocFullScreen(leave);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), deck, 1);
        QVERIFY(deliverUpTo(11));
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->showTimer().isRunning(); }));
        if (!leavesFirst) leave();
        QCOMPARE(fakeclock::snapshot().quitDocFullScreen, 1);
        QVERIFY(m_mc->isTiming());
        QVERIFY(!m_mc->IsFullScreen());
        QCOMPARE(m_mc->lastExitedTitle(), deck);
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::TimeUp);

        m_clock.advance(10s);  // away, inside the grace
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), deck, 1);
        QVERIFY(m_mc->IsFullScreen());
        QVERIFY(!m_mc->_notQuitCts.load());
        QCOMPARE(m_mc->lastExitedTitle(), QString());
        QCOMPARE(m_mc->currentLongBlink(), tv::timing::LongBlink::TimeUp);
        m_clock.advance(1500ms);
        c.setNotQuitTimingSec(0);
        leave();
        QVERIFY(!m_mc->isTiming());
        QCOMPARE(records(runLog()), (QStringList{"Start Show: deck.pdf, Preset Duration: 11 Seconds",
                                                 "End Show: deck.pdf, Actual Duration: 13 Seconds"}));
    }

    void timeUpActions() {
        Config& c = cfg();
        c.setTiming_Duration(10);
        c.setBlinkPromptWhenTimingUp(true);
        c.setBlackScreenWhenTimingUp(true);
        c.setExitPresentationWhenTimingUp(true);
        c.setPlayEndMusicWhenTimingUp(true);
        const QString sound = writeSoundFile(QStringLiteral("end.wav"));
        c.setEndMusicMusicFile(sound);
        c.setPlayEndMusicSeconds(3);
        m_mc->DoMission(QStringLiteral("M_Doc_FullScreen"), QStringLiteral("deck.pdf"), 0x2a00007);
        QVERIFY(deliverUpTo(10));
        QCOMPARE(m_shown[10].text, QStringLiteral("00:00"));
        QCOMPARE(fakeclock::snapshot().quitDocFullScreen, 1);
        QCOMPARE(fakeclock::snapshot().quitWindow, qint64(0x2a00007));  // the show's window gets the Escape
        // The rest follows once the slide show was left: the timer stops, the clock blinks.
        QVERIFY(tvtest::waitUntil([&] { return !m_mc->showTimer().isRunning(); }));
        QVERIFY(m_mc->_blinkCts.load());
        QVERIFY(tvtest::waitUntil([&] { return loadedSounds().contains(sound); }));
        QVERIFY(m_mc->isTiming());
    }
};

QTEST_MAIN(TestMissionCenter)
#include "test_mission_center.moc"
