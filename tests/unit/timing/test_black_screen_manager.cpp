// The black-screen list offscreen, with recording windows: one window per screen, closes
// that take the list over on the UI thread and close in a later turn, the skipped second
// close, failures of one window, and the engine's toggle.

#include "base/CommonFuns.h"
#include "base/Log.h"
#include "settings/AppConfigManager.h"
#include "timing/BlackScreenManager.h"
#include "timing/MissionCenter.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWindow>
#include <QtTest>

#include <stdexcept>
#include "../../tools/TimeScale.h"

namespace {

struct FakeWindow final : IBlackScreenWindow {
    bool alive = true;
    bool shown = false;
    bool failOnClose = false;
    int closes = 0;
    bool isAlive() const override { return alive; }
    bool isShown() const override { return shown; }
    void showWindow() override { shown = true; }
    void closeWindow() override {
        ++closes;
        if (failOnClose) throw std::runtime_error("window refused to close");
        alive = false;
        shown = false;
    }
};

QList<std::shared_ptr<FakeWindow>> g_made;

void useFakeWindows() {
    MissionCenter::BlackScreenManager::setWindowFactory([](QScreen*) {
        auto w = std::make_shared<FakeWindow>();
        g_made << w;
        return std::static_pointer_cast<IBlackScreenWindow>(w);
    });
}

}  // namespace

class TestBlackScreenManager : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QWindow m_main;

    QString log() {
        Log::CloseAndFlush();
        QFile f(m_dir->path() + QStringLiteral("/Tarnvel/logs/log.txt"));
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"));
        return text;
    }
    static int screens() { return int(QGuiApplication::screens().size()); }

private slots:
    void initTestCase() {
        m_main.show();
        commonFuns::SetMainWindow(&m_main);
        QVERIFY(screens() >= 1);
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"));
        g_made.clear();
        useFakeWindows();
    }

    void cleanup() { Log::CloseAndFlush(); }

    void showCoversEveryScreenAndReplacesTheLastSet() {
        MissionCenter::BlackScreenManager m;
        m.ShowOnAllScreens();
        QCOMPARE(m.windowCount(), screens());
        QVERIFY(m.HasVisibleWindows());
        const auto first = g_made;
        QCoreApplication::processEvents();  // the show's own close of the empty list
        // time-up while black windows are shown: a new set, the old one closes in a later turn
        m.ShowOnAllScreens();
        QCOMPARE(m.windowCount(), screens());
        QVERIFY(first.first()->alive);
        QTRY_VERIFY_WITH_TIMEOUT(!first.first()->alive, tvtest::scaled(5000));
        QCOMPARE(first.first()->closes, 1);
        QVERIFY(g_made.last()->alive);
        QVERIFY(m.HasVisibleWindows());
    }

    void hiddenWindowsStayListedButDoNotCount() {
        MissionCenter::BlackScreenManager m;
        m.ShowOnAllScreens();
        QCoreApplication::processEvents();
        for (const auto& w : g_made) w->shown = false;  // a click or key on each
        QVERIFY(!m.HasVisibleWindows());
        QCOMPARE(m.windowCount(), screens());
        // the close takes the hidden ones too
        QFuture<void> done = m.CloseAllWindows();
        QCOMPARE(m.windowCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), tvtest::scaled(5000));
        QVERIFY(!g_made.first()->alive);
    }

    // A close called on a pool thread takes the list on the UI thread, in order with the
    // shows that follow: the windows of a later show are never the ones it closes.
    void closeFromAPoolThreadNeverTakesALaterSet() {
        MissionCenter::BlackScreenManager m;
        m.ShowOnAllScreens();
        const auto first = g_made;
        QFuture<void> closing;
        QThreadPool::globalInstance()->start([&m, &closing] { closing = m.CloseAllWindows(); });
        QThreadPool::globalInstance()->waitForDone();
        // the pool thread did not touch the list
        QCOMPARE(m.windowCount(), screens());
        QTRY_VERIFY_WITH_TIMEOUT(closing.isFinished(), tvtest::scaled(5000));
        QCOMPARE(m.windowCount(), 0);
        QVERIFY(!first.first()->alive);
        m.ShowOnAllScreens();
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(g_made.last()->alive);
        QVERIFY(m.HasVisibleWindows());
    }

    void aSecondCloseWhileOneRunsIsSkipped() {
        MissionCenter::BlackScreenManager m;
        m.ShowOnAllScreens();
        QCoreApplication::processEvents();  // the show's own close of the empty list is over
        QFuture<void> first = m.CloseAllWindows();
        QVERIFY(!first.isFinished());  // its windows close in a later turn
        QFuture<void> second = m.CloseAllWindows();
        QVERIFY(second.isFinished());
        QVERIFY(log().contains(QStringLiteral("CloseAllWindows is already running. Skipping this call.")));
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), tvtest::scaled(5000));
        QVERIFY(!g_made.first()->alive);
        // a show whose close is skipped leaves the old set listed for the next close
        m.ShowOnAllScreens();
        m.ShowOnAllScreens();
        QCOMPARE(m.windowCount(), 2 * screens());
        QCoreApplication::processEvents();
        QFuture<void> last = m.CloseAllWindows();
        QCOMPARE(m.windowCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(last.isFinished(), tvtest::scaled(5000));
        for (const auto& w : g_made) QVERIFY(!w->alive);
    }

    void aWindowThatFailsToCloseDoesNotStopTheOthers() {
        if (screens() < 2) {
            // two windows from one screen: show twice without letting the close run between
            MissionCenter::BlackScreenManager m;
            m.ShowOnAllScreens();
            m.ShowOnAllScreens();  // its close is skipped: both sets stay listed
            QCOMPARE(m.windowCount(), 2);
            g_made[g_made.size() - 2]->failOnClose = true;
            QTest::qWait(tvtest::scaled(20));  // lets the work the two shows posted run first (scaled)
            {
                QFuture<void> closing = m.CloseAllWindows();
                QTRY_VERIFY_WITH_TIMEOUT(closing.isFinished(), tvtest::scaled(5000));
            }
            QVERIFY(!g_made.last()->alive);
            QCOMPARE(g_made[g_made.size() - 2]->closes, 1);
            QVERIFY(log().contains(QStringLiteral("Error closing BlackScreenWindow: window refused to close")));
            return;
        }
        MissionCenter::BlackScreenManager m;
        m.ShowOnAllScreens();
        QCoreApplication::processEvents();
        g_made.first()->failOnClose = true;
        {
            QFuture<void> closing = m.CloseAllWindows();
            QTRY_VERIFY_WITH_TIMEOUT(closing.isFinished(), tvtest::scaled(5000));
        }
        QVERIFY(!g_made.last()->alive);
        QVERIFY(log().contains(QStringLiteral("Error closing BlackScreenWindow: window refused to close")));
    }

    void withoutAMainWindowOnlyTheOldSetCloses() {
        MissionCenter::BlackScreenManager m;
        m.ShowOnAllScreens();
        const auto first = g_made;
        QCoreApplication::processEvents();
        commonFuns::SetMainWindow(nullptr);
        m.ShowOnAllScreens();
        commonFuns::SetMainWindow(&m_main);
        QCOMPARE(m.windowCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!first.first()->alive, tvtest::scaled(5000));
        QCOMPARE(g_made.size(), first.size());
    }

    // The engine's toggle: show, close, and after a click a fresh set.
    void toggleShowsClosesAndShowsAgain() {
        MissionCenter engine;
        engine.IF_ToggleBlackScreen();
        QTRY_COMPARE_WITH_TIMEOUT(g_made.size(), screens(), tvtest::scaled(5000));
        const auto first = g_made;
        engine.IF_ToggleBlackScreen();
        QTRY_VERIFY_WITH_TIMEOUT(!first.first()->alive, tvtest::scaled(5000));
        engine.IF_ToggleBlackScreen();
        QTRY_COMPARE_WITH_TIMEOUT(g_made.size(), 2 * screens(), tvtest::scaled(5000));
        for (int i = screens(); i < g_made.size(); ++i) g_made[i]->shown = false;  // hidden by a click
        engine.IF_ToggleBlackScreen();
        QTRY_COMPARE_WITH_TIMEOUT(g_made.size(), 3 * screens(), tvtest::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!g_made[screens()]->alive, tvtest::scaled(5000));
        QVERIFY(g_made.last()->alive);
    }
};

QTEST_MAIN(TestBlackScreenManager)
#include "test_black_screen_manager.moc"
