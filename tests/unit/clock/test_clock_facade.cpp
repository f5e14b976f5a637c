// The clock facade: size and opacity defaults, the hand-over to the UI thread, the
// fade steps on the program's clock, the caller log of an interrupted fade, the
// visible flag, the tray tick and the quit click.
#include "ClockTestSupport.h"

#include "clock/ClockWndHelper.h"
#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/WaitPool.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <thread>

#include "../../tools/TimeScale.h"

using namespace std::chrono_literals;

namespace {

// Lives longer than any thread that sleeps on it (the tray tick keeps sleeping until exit).
tv::ManualClock g_clock;

struct SimCall {
    QString what;
    int a = 0, b = 0;
    qint64 atMs = 0;
};

class RecordingSimulator final : public IClockInputSimulator {
public:
    void movePointer(std::int16_t x, std::int16_t y) override { add("move", x, y); }
    void pressPrimaryButton() override { add("press"); }
    void releasePrimaryButton() override { add("release"); }
    void pressKey(std::uint16_t k) override { add("keyDown", k); }
    void releaseKey(std::uint16_t k) override { add("keyUp", k); }
    bool activateWindow(std::uint64_t w) override {
        add("activate", int(w));
        return true;
    }
    std::vector<SimCall> calls() {
        std::lock_guard lock(m);
        return c;
    }

private:
    void add(const char* w, int a = 0, int b = 0) {
        std::lock_guard lock(m);
        const qint64 ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(g_clock.now().time_since_epoch()).count();
        c.push_back({QString::fromLatin1(w), a, b, ms});
    }
    std::mutex m;
    std::vector<SimCall> c;
};

}  // namespace

class TestClockFacade : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void showClockWndClampsSizeAndOpacity();
    void callsFromOtherThreadsRunOnUiThread();
    void fadeTakesElevenStepsThenHides();
    void fadeWaitsForItsDelay();
    void fadeFromZeroHidesAtOnce();
    void showNowInterruptsFadeAndLogsCallerOnce();
    void showNowWithoutTagLogsCallingFunction();
    void secondFadeCancelsFirst();
    void hideThenShowFromAnotherThreadLeavesClockVisible();
    void trayTickFollowsVisibleFlag();
    void quitDocFullScreenClicksBesideClockThenEscape();
    void quitDocFullScreenActivatesTheShowThenEscape();
    void quitDocFullScreenWithoutSimulatorLogsAndCompletes();
    void nullProviderRectanglesAreZero();

private:
    // Moves the program's clock on in 50 ms steps, each once the fade sleeps, until the
    // back end has seen n opacity calls.
    void fadeUntil(int n);

    std::shared_ptr<RecordingProvider> m_provider;
};

void TestClockFacade::initTestCase() {
    tv::setClock(&g_clock);
    // Start the tray tick once, so that from now on exactly one thread sleeps besides a fade.
    init();
    ClockWndHelper::HideWndGradually(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    QTRY_COMPARE_WITH_TIMEOUT(g_clock.sleepers(), size_t(1), tvtest::scaled(5000));
    cleanup();
}

void TestClockFacade::init() {
    m_provider = std::make_shared<RecordingProvider>();
    ClockWndHelper::setProviderForTesting(m_provider);
}

void TestClockFacade::cleanup() {
    ClockWndHelper::ShowWndNow(1.0, QStringLiteral("cleanup"));  // ends any fade
    QThreadPool::globalInstance()->waitForDone(tvtest::scaled(5000));
    tv::waitPool().waitForDone(tvtest::scaled(5000));  // where fades run
    QCoreApplication::processEvents();
    ClockWndHelper::setProviderForTesting(nullptr);
    ClockWndHelper::setTrayIconToggle({});
    ClockWndHelper::setInputSimulator(nullptr);
    ClockWndHelper::setQuitByClickForTesting(std::nullopt);
}

void TestClockFacade::cleanupTestCase() {
    // The tray tick sleeps on g_clock until the process ends; g_clock outlives it.
}

void TestClockFacade::fadeUntil(int n) {
    for (int i = 0; i < 100 && m_provider->count("setWndOpacity") < n; ++i) {
        const int before = m_provider->count("setWndOpacity");
        QTRY_VERIFY_WITH_TIMEOUT(g_clock.sleepers() >= 2, tvtest::scaled(5000));  // the fade sleeps beside the tray tick
        g_clock.advance(50ms);
        QTRY_VERIFY_WITH_TIMEOUT(m_provider->count("setWndOpacity") > before, tvtest::scaled(5000));
    }
    QCOMPARE(m_provider->count("setWndOpacity"), n);
}

void TestClockFacade::showClockWndClampsSizeAndOpacity() {
    ClockWndHelper::ShowClockWnd(10, 10, 20, 5, 0, 0);
    ClockWndHelper::ShowClockWndEx(1, 2, 200, 100, 0.5, -1);
    // On the UI thread the back end is called at once.
    const auto calls = m_provider->calls();
    QCOMPARE(calls.size(), size_t(2));
    QCOMPARE(calls[0].op, QStringLiteral("showClockWnd"));
    QCOMPARE(calls[0].args, (QVariantList{10, 10, 30, 30, 0.8, 1.0}));
    QCOMPARE(calls[1].op, QStringLiteral("showClockWndEx"));
    QCOMPARE(calls[1].args, (QVariantList{1, 2, 200, 100, 0.5, 1.0}));
    // No side larger than the largest screen (a settings file may hold any size).
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ClockWndHelper::ShowClockWnd(0, 0, 2147483647, 2147483647, 0.8, 1.0);
    ClockWndHelper::ShowClockWndEx(0, 0, 40000, 50, 0.8, 1.0);
    const auto big = m_provider->calls();
    QCOMPARE(big.size(), size_t(4));
    QCOMPARE(big[2].args, (QVariantList{0, 0, screen.width(), screen.height(), 0.8, 1.0}));
    QCOMPARE(big[3].args, (QVariantList{0, 0, screen.width(), 50, 0.8, 1.0}));
}

void TestClockFacade::callsFromOtherThreadsRunOnUiThread() {
    QThread* callerThread = nullptr;
    std::thread worker([&] {
        ClockWndHelper::ShowClockWnd(5, 6, 183, 82, 0.8, 1.0);
        ClockWndHelper::EnterOrQuitFS(true);
        ClockWndHelper::CloseClockWndEx();
        ClockWndHelper::CloseClockWnd();
        ClockWndHelper::getClockRect();  // on the caller's thread
        callerThread = QThread::currentThread();
    });
    worker.join();
    QCOMPARE(m_provider->count("getClockRect"), 1);
    QCOMPARE(m_provider->calls("getClockRect")[0].thread, callerThread);
    QCOMPARE(m_provider->count("showClockWnd"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("closeClockWnd"), 1, tvtest::scaled(5000));
    const auto calls = m_provider->calls();
    QStringList order;
    for (const auto& c : calls) {
        order << c.op;
        if (c.op != QStringLiteral("getClockRect")) QCOMPARE(c.thread, QThread::currentThread());
    }
    QCOMPARE(order, (QStringList{"getClockRect", "showClockWnd", "EnterOrQuitFS", "closeClockWndEx", "closeClockWnd"}));
}

void TestClockFacade::fadeTakesElevenStepsThenHides() {
    ClockWndHelper::HideWndGradually(100, 0);
    QVERIFY(!ClockWndHelper::IsVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    fadeUntil(12);
    const auto o = m_provider->opacities();
    for (int i = 0; i < 9; ++i) QVERIFY2(qAbs(o[i] - (0.9 - 0.1 * i)) < 1e-9, QByteArray::number(o[i]));
    // Binary floating point leaves a tiny positive rest after ten subtractions.
    QVERIFY(o[9] > 0 && o[9] < 1e-9);
    QCOMPARE(o[10], 0.0);
    QCOMPARE(o[11], 0.0);  // the final hide
    for (const auto& c : m_provider->calls("setWndOpacity")) QCOMPARE(c.thread, QThread::currentThread());
    QVERIFY(!ClockWndHelper::IsVisible());
}

void TestClockFacade::fadeWaitsForItsDelay() {
    ClockWndHelper::HideWndGradually(20, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(g_clock.sleepers() >= 2, tvtest::scaled(5000));
    g_clock.advance(999ms);
    QTest::qWait(tvtest::scaled(20));  // nothing is due: no step may arrive
    QCOMPARE(m_provider->count("setWndOpacity"), 0);
    g_clock.advance(1ms);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    fadeUntil(3);  // 0.1, 0, the final 0
    QCOMPARE(m_provider->opacities().back(), 0.0);
}

void TestClockFacade::fadeFromZeroHidesAtOnce() {
    ClockWndHelper::HideWndGradually(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    QCOMPARE(m_provider->opacities()[0], 0.0);
}

void TestClockFacade::showNowInterruptsFadeAndLogsCallerOnce() {
    LogCapture log;
    ClockWndHelper::HideWndGradually(100, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    fadeUntil(5);  // 200 ms of fading
    QTRY_VERIFY_WITH_TIMEOUT(g_clock.sleepers() >= 2, tvtest::scaled(5000));
    const int line = __LINE__ + 1;
    ClockWndHelper::ShowWndNow(1.0, QStringLiteral("MissionCenter.IF_ShowDefault1"));
    QVERIFY(ClockWndHelper::IsVisible());
    ClockWndHelper::ShowWndNow(0.5, QStringLiteral("second"));  // no fade stored any more: no log
    g_clock.advance(1s);
    QThreadPool::globalInstance()->waitForDone(tvtest::scaled(5000));
    tv::waitPool().waitForDone(tvtest::scaled(5000));  // where fades run
    QCoreApplication::processEvents();
    QCOMPARE(m_provider->count("setWndOpacity"), 5);  // the fade stopped
    const auto shows = m_provider->calls("ShowWndNow");
    QCOMPARE(shows.size(), size_t(2));
    QCOMPARE(shows[0].args, (QVariantList{1.0, "MissionCenter.IF_ShowDefault1", "ShowWndNow"}));
    QCOMPARE(shows[0].thread, QThread::currentThread());

    const QString text = log.text();
    const QString expected = QStringLiteral("[ClockWndHelper.ShowWndNow] 调用来自 test_clock_facade.cpp -> "
                                            "MissionCenter.IF_ShowDefault1() 第%1行")
                                 .arg(line);
    QCOMPARE(text.count(QStringLiteral("[ClockWndHelper.ShowWndNow]")), 1);
    QVERIFY2(text.contains(expected), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("[HideWndGradually] Hide operation cancelled.")), 1);
}

void TestClockFacade::showNowWithoutTagLogsCallingFunction() {
    LogCapture log;
    ClockWndHelper::HideWndGradually(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    // A fade that ran to its end still leaves its source: the next show logs its caller.
    ClockWndHelper::ShowWndNow();
    QVERIFY(log.text().contains(QStringLiteral("-> showNowWithoutTagLogsCallingFunction() 第")));
    QCOMPARE(m_provider->calls("ShowWndNow")[0].args[1].toString(),
             QStringLiteral("showNowWithoutTagLogsCallingFunction"));
}

void TestClockFacade::secondFadeCancelsFirst() {
    LogCapture log;
    ClockWndHelper::HideWndGradually(100, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    QTRY_VERIFY_WITH_TIMEOUT(g_clock.sleepers() >= 2, tvtest::scaled(5000));  // the first fade waits in its 50 ms pause
    ClockWndHelper::HideWndGradually(50, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 2, tvtest::scaled(5000));
    fadeUntil(8);
    const auto o = m_provider->opacities();
    QVERIFY(qAbs(o[0] - 0.9) < 1e-9);
    QVERIFY(qAbs(o[1] - 0.4) < 1e-9);  // started over from the new opacity
    QCOMPARE(o.back(), 0.0);
    QCOMPARE(log.text().count(QStringLiteral("[HideWndGradually] Hide operation cancelled.")), 1);
}

void TestClockFacade::hideThenShowFromAnotherThreadLeavesClockVisible() {
    std::thread worker([] {
        ClockWndHelper::HideWndGradually(100, 0);
        ClockWndHelper::ShowWndNow(1.0, QStringLiteral("remote"));
    });
    worker.join();
    QVERIFY(ClockWndHelper::IsVisible());
    QThreadPool::globalInstance()->waitForDone(tvtest::scaled(5000));
    tv::waitPool().waitForDone(tvtest::scaled(5000));  // where fades run
    QCoreApplication::processEvents();
    QVERIFY(ClockWndHelper::IsVisible());
    // Whatever step the cancelled fade had in flight, the show is the last word.
    const auto calls = m_provider->calls();
    QVERIFY(!calls.empty());
    QCOMPARE(calls.back().op, QStringLiteral("ShowWndNow"));
}

void TestClockFacade::trayTickFollowsVisibleFlag() {
    std::vector<bool> ticks;
    ClockWndHelper::setTrayIconToggle([&](bool normal) { ticks.push_back(normal); });
    ClockWndHelper::HideWndGradually(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->count("setWndOpacity"), 1, tvtest::scaled(5000));
    // The tray tick now runs: each whole second on the program's clock.
    g_clock.advance(1s);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), size_t(1), tvtest::scaled(5000));
    QCOMPARE(ticks.back(), false);  // hidden: the icon alternates
    ClockWndHelper::ShowWndNow(1.0, QStringLiteral("tray"));
    QTRY_VERIFY_WITH_TIMEOUT(g_clock.sleepers() >= 1, tvtest::scaled(5000));
    g_clock.advance(1s);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), size_t(2), tvtest::scaled(5000));
    QCOMPARE(ticks.back(), true);  // visible: the normal icon
    ClockWndHelper::setTrayIconToggle({});
    ClockWndHelper::OnToggleTrayIcon();  // without a tray service nothing happens
    QCOMPARE(ticks.size(), size_t(2));
}

void TestClockFacade::quitDocFullScreenClicksBesideClockThenEscape() {
    QWindow main;  // the screens are read through the program's main window
    commonFuns::SetMainWindow(&main);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre(screen.x() + screen.width() / 2, screen.y() + screen.height() / 2);
    m_provider->rect = QRect(centre.x() - 91, centre.y() - 41, 183, 82);
    auto sim = std::make_shared<RecordingSimulator>();
    ClockWndHelper::setInputSimulator(sim);
    ClockWndHelper::setQuitByClickForTesting(true);  // systems whose clock may hold the focus
    bool doneOnUi = false;
    const qint64 t0 = std::chrono::duration_cast<std::chrono::milliseconds>(g_clock.now().time_since_epoch()).count();
    auto done = ClockWndHelper::QuitDocFullScreen([&] { doneOnUi = QThread::currentThread() == qApp->thread(); });
    QTRY_COMPARE_WITH_TIMEOUT(sim->calls().size(), size_t(1), tvtest::scaled(5000));
    const std::pair<std::chrono::milliseconds, size_t> waits[] = {{50ms, 2}, {20ms, 3}, {100ms, 5}};
    for (auto [ms, calls] : waits) {
        QTRY_VERIFY_WITH_TIMEOUT(g_clock.sleepers() >= 2, tvtest::scaled(5000));
        g_clock.advance(ms);
        QTRY_COMPARE_WITH_TIMEOUT(sim->calls().size(), calls, tvtest::scaled(5000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(doneOnUi, tvtest::scaled(5000));
    QCOMPARE(done.wait_for(0s), std::future_status::ready);
    const auto c = sim->calls();
    QCOMPARE(c[0].what, QStringLiteral("move"));
    QCOMPARE(QPoint(c[0].a, c[0].b), centre + QPoint(183, 82));
    QCOMPARE(c[1].what, QStringLiteral("press"));
    QCOMPARE(c[1].atMs - t0, 50);
    QCOMPARE(c[2].what, QStringLiteral("release"));
    QCOMPARE(c[2].atMs - t0, 70);
    QCOMPARE(c[3].what, QStringLiteral("keyDown"));
    QCOMPARE(c[3].a, 27);
    QCOMPARE(c[3].atMs - t0, 170);
    QCOMPARE(c[4].what, QStringLiteral("keyUp"));
    commonFuns::SetMainWindow(nullptr);
}

// X11: no click (it would turn the slide); the show's window is activated and gets Escape.
void TestClockFacade::quitDocFullScreenActivatesTheShowThenEscape() {
    for (const qint64 window : {qint64(0x1c00005), qint64(0)}) {
        auto sim = std::make_shared<RecordingSimulator>();
        ClockWndHelper::setInputSimulator(sim);
        const qint64 t0 =
            std::chrono::duration_cast<std::chrono::milliseconds>(g_clock.now().time_since_epoch()).count();
        auto done = ClockWndHelper::QuitDocFullScreen({}, window);
        if (window != 0) {
            QTRY_COMPARE_WITH_TIMEOUT(sim->calls().size(), size_t(1), tvtest::scaled(5000));
            QTRY_VERIFY_WITH_TIMEOUT(g_clock.sleepers() >= 2, tvtest::scaled(5000));
            g_clock.advance(100ms);
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.wait_for(0s), std::future_status::ready, tvtest::scaled(5000));
        QStringList what;
        for (const SimCall& c : sim->calls()) what << c.what;
        const auto c = sim->calls();
        if (window != 0) {
            QCOMPARE(what, (QStringList{"activate", "keyDown", "keyUp"}));
            QCOMPARE(c[0].a, int(window));
            QCOMPARE(c[1].atMs - t0, 100);
        } else {
            QCOMPARE(what, (QStringList{"keyDown", "keyUp"}));  // the focus is already on the show
        }
        QCOMPARE(c[c.size() - 2].a, 27);
    }
}

void TestClockFacade::quitDocFullScreenWithoutSimulatorLogsAndCompletes() {
    LogCapture log;
    ClockWndHelper::setInputSimulator(nullptr);
    auto done = ClockWndHelper::QuitDocFullScreen();
    QTRY_COMPARE_WITH_TIMEOUT(done.wait_for(0s), std::future_status::ready, tvtest::scaled(5000));
    QVERIFY(log.text().contains(QStringLiteral("QuitDocFullScreen 执行失败: ")));
}

void TestClockFacade::nullProviderRectanglesAreZero() {
    NullClockWndProvider null;
    for (const auto& r : {null.getClockRect(), null.getClockRectEx()}) {
        QVERIFY(r);
        QCOMPARE(QRect(r->X(), r->Y(), r->Width(), r->Height()), QRect(0, 0, 0, 0));
    }
    null.ShowWndNow(1.0, QString(), QString());
    null.SetImage(QImage(4, 4, QImage::Format_ARGB32));
}

QTEST_MAIN(TestClockFacade)
#include "test_clock_facade.moc"
