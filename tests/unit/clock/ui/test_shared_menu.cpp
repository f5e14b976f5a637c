// The clock menu offscreen: which rows are enabled and shown in each state, where the menu
// opens near the screen's edges, what the per-document timing dialog's answer changes in
// the settings, and where each row leads.

#include "clock/ClockWndHelper.h"
#include "clock/IClockWndProvider.h"
#include "clock/ui/SharedMenuWnd.h"
#include "controls/WindowRegistry.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/TimingFilesCfg.h"
#include "settings/WindowRect.h"
#include "setwnd/SetWnd.h"
#include "timing/MissionCenter.h"

#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <barrier>
#include <thread>

#include "../../../tools/TimeScale.h"

namespace {

// A clock back end that only counts the images it is given.
class CountingProvider final : public IClockWndProvider {
public:
    // Atomic, so that a test can read the count while SetImage runs on another thread.
    // adjustUpdatesOrAddsTheEntry takes one reading before its change and then waits for a higher
    // one.
    std::atomic<int> images{0};
    void showClockWnd(int, int, int, int, double, double) override {}
    void showClockWndEx(int, int, int, int, double, double) override {}
    void SetImage(const QImage&) override { ++images; }
    void closeClockWnd() override {}
    void closeClockWndEx() override {}
    // Hands out a fresh default rectangle on each call, never null, so a caller can read it
    // straight away. Changes made to it are not seen by the next call.
    std::shared_ptr<WindowRect> getClockRect() override { return std::make_shared<WindowRect>(); }
    std::shared_ptr<WindowRect> getClockRectEx() override { return std::make_shared<WindowRect>(); }
    void EnterOrQuitFS(bool) override {}
    void setWndOpacity(double) override {}
    void ShowWndNow(double, const QString&, const QString&) override {}
};

// Walks a snapshot of the list and returns the first entry whose title matches exactly, letter
// case and extension included. It gives null when there is none, and the tests dereference the
// result unchecked, so use it only where the entry must exist.
TimingFilesCfgPtr entryFor(const QString& title) {
    for (const auto& e : AppConfigManager::RunConfig().Timing_Files()->snapshot())
        if (e->FileTitle() == title) return e;
    return nullptr;
}

// Adds the result of each comparison, 1 or 0, to the total. It shows duplicates, which entryFor
// would hide by stopping at the first match.
int entriesTitled(const QString& title) {
    int n = 0;
    for (const auto& e : AppConfigManager::RunConfig().Timing_Files()->snapshot()) n += e->FileTitle() == title;
    return n;
}

}  // namespace

// Qt Test runs init and cleanup around every test function, and around each row of those with a
// _data partner. The running settings, the current title and path, the window registry and the
// language are process-wide, so init resets all of these but the language.
class TestSharedMenu : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    // Reads the settings file on disk, not the running settings, so it shows what was really
    // saved. A file that cannot be opened gives an empty string, and a contains check on it then
    // simply fails.
    QString settingsText() {
        QFile f(AppConfigManager::ConfigFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    // Loaded once for the whole run, because the checks compare English row texts. init does not
    // load it again, so a test that switches the language has to switch it back.
    void initTestCase() { QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US"))); }

    void init() {
        // Replacing the pointer deletes the previous QTemporaryDir, and its folder with it, so
        // each test and each data row starts with an empty one.
        m_dir = std::make_unique<QTemporaryDir>();
        // Set ahead of the reset and of the log's set-up, so that settings loaded afterwards come
        // from the new folder and not from the user's own configuration.
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"));
        // Handlers registered by an earlier test hold references to that test's local variables;
        // calling one after the test has ended would touch dead objects.
        // missingWindowsAreLoggedNotFatal also counts on an empty registry.
        tv::windows::clearWindows();
        // A null title stands for "no current document", the state rowsOpenTheirWindowsByName
        // starts from.
        MissionCenter::setCurWndTitleForSet(QString());
        MissionCenter::setCurDocPath(QString());
    }

    // Runs after a failed check too, so the fake provider never stays behind for the next test.
    // Two tests close the log themselves, so closing it a second time has to be harmless.
    void cleanup() {
        Log::CloseAndFlush();
        ClockWndHelper::setProviderForTesting(nullptr);
    }

    // The rows pin down these rules: settings and quit are enabled unless full screen; adjust
    // needs an engine, a title and no running timing; the manual look and start/stop need both
    // manual and clean; pause and reset need manual alone; intoMenu decides whether the operating
    // rows show.
    void rowsFollowTheState_data() {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("timing");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("clean");
        QTest::addColumn<bool>("intoMenu");
        // expected: settings+quit enabled, adjust enabled, manual look, rows shown,
        // start/stop enabled, pause+reset enabled
        QTest::addColumn<QString>("expected");
        const QString doc = QStringLiteral("talk.odp");
        QTest::newRow("no engine") << false << false << false << doc << false << false << false << "S--h--";
        QTest::newRow("idle with a document") << true << false << false << doc << false << false << false << "SA-h--";
        QTest::newRow("full screen") << true << true << false << doc << false << false << false << "-A-h--";
        QTest::newRow("full screen, timed") << true << true << true << doc << false << false << false << "---h--";
        QTest::newRow("timed, not full screen") << true << false << true << doc << false << false << false << "S--h--";
        QTest::newRow("no document") << true << false << false << QString() << false << false << false << "S--h--";
        // The manual look does not depend on intoMenu: the mode row reads Manual while the
        // operating rows stay hidden.
        QTest::newRow("fully manual, rows off") << true << false << false << doc << true << true << false << "SAMh--";
        QTest::newRow("fully manual, rows on") << true << false << false << doc << true << true << true << "SAMvsp";
        QTest::newRow("semi-manual, rows on") << true << false << false << doc << true << false << true << "SA-v-p";
        // The clean flag counts only together with manual. Alone it gives the same result as the
        // automatic row below.
        QTest::newRow("clean without manual, rows on") << true << false << false << doc << false << true << true << "SA-v--";
        QTest::newRow("automatic, rows on") << true << false << false << doc << false << false << true << "SA-v--";
    }

    void rowsFollowTheState() {
        QFETCH(bool, engine);
        QFETCH(bool, fullScreen);
        QFETCH(bool, timing);
        QFETCH(QString, title);
        QFETCH(bool, manual);
        QFETCH(bool, clean);
        QFETCH(bool, intoMenu);
        QFETCH(QString, expected);
        SharedMenuWnd menu;
        // isVisible() is true only when the parents are visible as well, so without this call the
        // rows expected to show would fail their check.
        menu.show();
        SharedMenuWnd::UiInputs in;
        in.hasEngine = engine;
        in.fullScreen = fullScreen;
        in.timing = timing;
        in.titleForSet = title;
        in.manual = manual;
        in.cleanManual = clean;
        in.intoMenu = intoMenu;
        menu.applyState(in);
        // Each position of the six-character code has its own letter, with '-' for off. "SA-v-p"
        // reads: settings and quit on, adjust on, automatic look, rows shown, start/stop off,
        // pause and reset on.
        const bool manualLook = expected[2] == QLatin1Char('M');
        QCOMPARE(menu.setButton->isEnabled(), expected[0] == QLatin1Char('S'));
        QCOMPARE(menu.quitButton->isEnabled(), expected[0] == QLatin1Char('S'));
        QCOMPARE(menu.adjustTimeButton->isEnabled(), expected[1] == QLatin1Char('A'));
        QCOMPARE(menu.CtrlMode->text(), manualLook ? QStringLiteral("Mode: Manual") : QStringLiteral("Mode: Auto"));
        QVERIFY(menu.CtrlMode->styleSheet().contains(manualLook ? QStringLiteral("#C46210") : QStringLiteral("#0070BB")));
        const bool shown = expected[3] == QLatin1Char('v');
        // The casts give the braced list a single element type, which the loop needs in order to
        // deduce it.
        for (QWidget* w : {static_cast<QWidget*>(menu.StartStopButton), static_cast<QWidget*>(menu.PauseToggleButton),
                           static_cast<QWidget*>(menu.ResetButton), menu.OperatorSplit})
            QCOMPARE(w->isVisible(), shown);
        // For hidden rows the last two characters are only filler, so their enabled state is not
        // checked.
        if (shown) {
            QCOMPARE(menu.StartStopButton->isEnabled(), expected[4] == QLatin1Char('s'));
            QCOMPARE(menu.PauseToggleButton->isEnabled(), expected[5] == QLatin1Char('p'));
            QCOMPARE(menu.ResetButton->isEnabled(), expected[5] == QLatin1Char('p'));
        }
        // the other rows always work
        for (QPushButton* b : {menu.CtrlMode, menu.remoteButton, menu.aboutButton, menu.issueReportButton, menu.runInfoLogButton})
            QVERIFY(b->isEnabled());
    }

    // Here the state comes from the settings and not from applyState: they change while the menu
    // is hidden, and the next showAt has to pick them up. Manual stays on throughout, so turning
    // clean off is enough to bring the mode back to Auto.
    void openingReadsTheRunningSettings() {
        Config& c = AppConfigManager::RunConfig();
        c.setEnabelManualCtrol(true);
        c.setcleanManualCtrol(true);
        c.setEnableIntoMenu(true);
        SharedMenuWnd menu;
        menu.showAt(10, 10);
        QCOMPARE(menu.CtrlMode->text(), QStringLiteral("Mode: Manual"));
        QVERIFY(menu.StartStopButton->isVisible());
        menu.hideMenu();
        c.setEnableIntoMenu(false);
        c.setcleanManualCtrol(false);
        menu.showAt(10, 10);
        QCOMPARE(menu.CtrlMode->text(), QStringLiteral("Mode: Auto"));
        QVERIFY(!menu.StartStopButton->isVisible());
        // a language change reaches the rows
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("zh-CN")));
        // No showAt comes between the language change and this check, so the existing rows must
        // take the new text by themselves.
        QVERIFY(menu.quitButton->text() != QStringLiteral("Quit"));
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        QCOMPARE(menu.quitButton->text(), QStringLiteral("Quit"));
    }

    // The menu's top-left goes to the clock's lower-left corner if it fits. At the bottom edge 690
    // + 300 passes 690, so it moves above the clock: 690 - 100 - 300 = 290. With no room there
    // either (450 - 300 - 300 = -150) it is pushed up to 690 - 300 = 390. Sideways it is held
    // between 0 and 1280 - 150 = 1130.
    void menuStaysInsideTheWorkArea_data() {
        QTest::addColumn<QPoint>("corner");  // the clock's lower-left corner
        QTest::addColumn<int>("clockHeight");
        QTest::addColumn<QPoint>("expected");
        const QSize menu(150, 300);
        Q_UNUSED(menu);
        // work area 0,0 1280x690 (a 30-pixel panel at the bottom)
        QTest::newRow("room below") << QPoint(100, 150) << 100 << QPoint(100, 150);
        QTest::newRow("exactly fits") << QPoint(100, 390) << 100 << QPoint(100, 390);
        QTest::newRow("bottom edge: above the clock") << QPoint(100, 690) << 100 << QPoint(100, 290);
        QTest::newRow("right edge") << QPoint(1200, 150) << 100 << QPoint(1130, 150);
        QTest::newRow("bottom right") << QPoint(1200, 600) << 100 << QPoint(1130, 200);
        QTest::newRow("no room above either") << QPoint(0, 450) << 300 << QPoint(0, 390);
        QTest::newRow("left of the area") << QPoint(-40, 100) << 50 << QPoint(0, 100);
    }

    void menuStaysInsideTheWorkArea() {
        QFETCH(QPoint, corner);
        QFETCH(int, clockHeight);
        QFETCH(QPoint, expected);
        // QRect::right() is 1279 for this area, one less than its width. A placement worked out
        // from it without adding one would give 1129 in the right-edge rows.
        QCOMPARE(SharedMenuWnd::placeMenu(corner, clockHeight, QSize(150, 300), QRect(0, 0, 1280, 690)), expected);
    }

    // The answer has the form title|seconds|down|one page. Empty pieces are dropped before
    // counting, so stray bars do no harm, but exactly four pieces must remain: a fifth makes the
    // whole text invalid and is not ignored.
    void adjustResultsAreParsed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("four pieces") << "Intro.pptx|600|True|False" << true;
        QTest::newRow("any letter case") << "Intro.pptx|600|TRUE|false" << true;
        QTest::newRow("empty pieces dropped") << "|Intro.pptx||600|True|False|" << true;
        QTest::newRow("one word") << "TRUE" << false;
        QTest::newRow("three pieces") << "Intro.pptx|600|True" << false;
        QTest::newRow("five pieces") << "Intro.pptx|600|True|False|x" << false;
        QTest::newRow("not a number") << "Intro.pptx|ten|True|False" << false;
        QTest::newRow("not a flag") << "Intro.pptx|600|yes|False" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("none") << QString() << false;
    }

    void adjustResultsAreParsed() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto r = SharedMenuWnd::parseAdjustResult(text);
        // A failing QCOMPARE leaves the test function, so r is dereferenced below only when it
        // holds a value.
        QCOMPARE(r.has_value(), valid);
        if (valid) {
            QCOMPARE(r->title, QStringLiteral("Intro.pptx"));
            QCOMPARE(r->seconds, 600);
            QVERIFY(r->down);
            QVERIFY(!r->onePage);
        }
        // nothing that does not parse reaches the settings
        if (!valid) {
            QVERIFY(!SharedMenuWnd::applyAdjustResult(text));
            QCOMPARE(AppConfigManager::RunConfig().Timing_Files()->count(), 0);
        }
    }

    // The dialog's answer for the current document: its entry is updated or added with the
    // document's path, the settings are saved and the clock redrawn.
    void adjustUpdatesOrAddsTheEntry_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("existingTitle");
        QTest::newRow("no entry yet") << false << QString();
        QTest::newRow("entry with the same name") << true << QStringLiteral("Intro.pptx");
        QTest::newRow("entry without extension") << true << QStringLiteral("Intro");
    }

    // The existing entry starts with values that all differ from the answer (60 against 600, both
    // flags reversed, another path), so each check below proves a write.
    void adjustUpdatesOrAddsTheEntry() {
        QFETCH(bool, existing);
        QFETCH(QString, existingTitle);
        auto provider = std::make_shared<CountingProvider>();
        ClockWndHelper::setProviderForTesting(provider);
        Config& c = AppConfigManager::RunConfig();
        if (existing) {
            auto e = std::make_shared<TimingFilesCfg>();
            e->setFileTitle(existingTitle);
            e->setTiming_Duration(60);
            e->setbTiming_Down(false);
            e->setbTiming_OnePage(true);
            e->setDocPath(QStringLiteral("/old/path"));
            // The lock is released at the end of this block. applyAdjustResult works under the
            // list's lock as well, so it must not be called while this one is held.
            std::lock_guard lock(c.Timing_FilesLock);
            c.Timing_Files()->append(e);
        }
        MissionCenter::setCurWndTitleForSet(QStringLiteral("Intro.pptx"));
        MissionCenter::setCurDocPath(QStringLiteral("/talks/Intro.pptx"));
        MissionCenter engine;
        // Read after the engine has been made, so that images already counted by then do not pass
        // for the redraw.
        const int before = provider->images.load();

        QVERIFY(SharedMenuWnd::applyAdjustResult(QStringLiteral("Intro.pptx|600|True|False")));
        QCOMPARE(c.Timing_Files()->count(), 1);
        const auto e = c.Timing_Files()->at(0);
        // An entry found without its extension keeps its own title: "Intro" is matched by
        // "Intro.pptx" but not renamed to it.
        QCOMPARE(e->FileTitle(), existing ? existingTitle : QStringLiteral("Intro.pptx"));
        QCOMPARE(e->Timing_Duration(), 600);
        QVERIFY(e->bTiming_Down());
        QVERIFY(!e->bTiming_OnePage());
        QCOMPARE(e->DocPath(), QStringLiteral("/talks/Intro.pptx"));
        // There is no waiting here: the file must already be written when applyAdjustResult
        // returns.
        QVERIFY(settingsText().contains(QStringLiteral("/talks/Intro.pptx")));
        // The redraw may come later than the call. The macro keeps running the event loop while it
        // polls, and stops as soon as a new image has been counted.
        QTRY_VERIFY_WITH_TIMEOUT(provider->images.load() > before, tvtest::scaled(5000));
        QCoreApplication::processEvents();
    }

    // The current document's path belongs only to an answer with that document's title. Neither
    // title here is Intro.pptx, so /talks/Intro.pptx must not end up in either entry.
    void adjustForAnotherTitleHasNoPath() {
        MissionCenter::setCurWndTitleForSet(QStringLiteral("Intro.pptx"));
        MissionCenter::setCurDocPath(QStringLiteral("/talks/Intro.pptx"));
        auto old = std::make_shared<TimingFilesCfg>();
        old->setFileTitle(QStringLiteral("Other.pptx"));
        old->setDocPath(QStringLiteral("/old/Other.pptx"));
        Config& c = AppConfigManager::RunConfig();
        c.Timing_Files()->append(old);
        QVERIFY(SharedMenuWnd::applyAdjustResult(QStringLiteral("Other.pptx|30|false|true")));
        QVERIFY(SharedMenuWnd::applyAdjustResult(QStringLiteral("New.pptx|45|false|false")));
        // an existing entry's path is overwritten, also with nothing; a new one gets none
        QCOMPARE(entryFor(QStringLiteral("Other.pptx"))->DocPath(), QString());
        QCOMPARE(entryFor(QStringLiteral("Other.pptx"))->Timing_Duration(), 30);
        QCOMPARE(entryFor(QStringLiteral("New.pptx"))->DocPath(), QString());
        QCOMPARE(entryFor(QStringLiteral("New.pptx"))->Timing_Duration(), 45);
    }

    // Answers for one new title arriving at once (the menu and a remote change) leave one
    // entry: the look-up and the addition are one step under the list's lock.
    void concurrentAdjustsLeaveOneEntry() {
        Log::CloseAndFlush();  // keep the many saves quick and quiet
        constexpr int kThreads = 4;
        // A race shows only now and then, hence ten rounds. Each uses a new title, so every round
        // starts without an entry and all its threads could try to add one.
        for (int round = 0; round < 10; ++round) {
            const QString title = QStringLiteral("Race%1.pptx").arg(round);
            std::barrier start(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    // The barrier lets go of the threads only when all four have arrived, which
                    // makes their look-ups overlap as far as possible.
                    start.arrive_and_wait();
                    SharedMenuWnd::applyAdjustResult(QStringLiteral("%1|%2|true|false").arg(title).arg(100 + t));
                });
            // The threads use title and start by reference, so they must end before the round
            // does. Any of the durations 100 to 103 may win; only the number of entries is
            // checked.
            for (auto& th : threads) th.join();
            QCOMPARE(entriesTitled(title), 1);
        }
    }

    void rowsOpenTheirWindowsByName() {
        QStringList opened;
        QList<QVariantList> argsSeen;
        for (const char* name : {"RemoteDialog", "About", "IssueReport", "RunInfoWnd", "TimingFilesOptionWnd"}) {
            const QString n = QString::fromLatin1(name);
            // The name is captured by value because the handler outlives the loop step; the two
            // lists are shared by reference to collect every call.
            tv::windows::registerWindow(n, [&opened, &argsSeen, n](const QVariantList& args, tv::windows::ResultHandler done) {
                opened << n;
                argsSeen << args;
                // A window can be opened without wanting an answer, so done is tested first. The
                // answer is given inside the opening call, which lets the test check the settings
                // right after the click.
                if (done) done(QStringLiteral("Intro.pptx|300|false|true"));
            });
        }
        SharedMenuWnd menu;
        for (auto click : {&SharedMenuWnd::MenuItem_Click_Remote, &SharedMenuWnd::About_Click,
                           &SharedMenuWnd::IssueReport_Click, &SharedMenuWnd::RunInfoLog_Click}) {
            menu.showAt(0, 0);
            (menu.*click)();
            QVERIFY(!menu.isVisible());
        }
        QCOMPARE(opened, QStringList({"RemoteDialog", "About", "IssueReport", "RunInfoWnd"}));

        // adjust: nothing without a current document, else the dialog with its values
        menu.adjustTimeButton_Click();
        // Still the four windows from the loop: without a title the click opened nothing.
        QCOMPARE(opened.size(), 4);
        MissionCenter::setCurWndTitleForSet(QStringLiteral("Intro.pptx"));
        menu.adjustTimeButton_Click();
        QCOMPARE(opened.last(), QStringLiteral("TimingFilesOptionWnd"));
        QCOMPARE(argsSeen.last().value(0).toString(), QStringLiteral("Intro.pptx"));
        QCOMPARE(argsSeen.last().size(), 4);
        // No entry existed before the click, so this one was added from the handler's answer, 300
        // seconds and one page, and not from the values passed to the dialog.
        QCOMPARE(entryFor(QStringLiteral("Intro.pptx"))->Timing_Duration(), 300);
        QVERIFY(entryFor(QStringLiteral("Intro.pptx"))->bTiming_OnePage());
    }

    void missingWindowsAreLoggedNotFatal() {
        SharedMenuWnd menu;
        menu.About_Click();
        menu.RunInfoLog_Click();
        // Closing writes out what is still buffered; the file could otherwise be read before the
        // messages are in it.
        Log::CloseAndFlush();
        QFile f(m_dir->path() + QStringLiteral("/Tarnvel/logs/log.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        QVERIFY2(log.contains(QStringLiteral("[Information]")) && log.contains(QStringLiteral("About")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("RunInfoWnd")));
    }

    void controlModeOpensTheSettingsAtTheControlTab() {
        SharedMenuWnd menu;
        menu.showAt(40, 60);
        // Taken before the click, because choosing a row may hide the menu, and the settings
        // window is expected at this very point.
        const QPoint corner = menu.mapToGlobal(QPoint(0, 0));
        menu.MenuItem_Click_Set(QStringLiteral("CtrlMode"));
        SetWnd* wnd = SetWnd::Current();
        QVERIFY(wnd);
        QVERIFY(wnd->isVisible());
        QCOMPARE(wnd->pos(), corner);
        QCOMPARE(wnd->tabs()->currentIndex(), 3);
        // the settings row opens it at the tab it last showed
        wnd->tabs()->setCurrentIndex(1);
        // The window is hidden and not destroyed, so wnd stays valid and the next opening can
        // return to tab 1.
        wnd->hide();
        menu.MenuItem_Click_Set(QStringLiteral("setButton"));
        QCOMPARE(wnd->tabs()->currentIndex(), 1);
        wnd->hide();
        // with a registered settings window, the tab goes by name
        QVariantList args;
        // From here on the registered handler is used in place of the built-in window. It refers
        // to the local args, so it must not be called after this test; init clears it before the
        // next one.
        tv::windows::registerWindow(QStringLiteral("SetWnd"), [&args](const QVariantList& a, tv::windows::ResultHandler) { args = a; });
        menu.MenuItem_Click_Set(QStringLiteral("CtrlMode"));
        QCOMPARE(args.value(0).toString(), QStringLiteral("CtrlMode"));
    }

    void quitClosesTheMenuAndQuits() {
        int quits = 0;
        // The handler stands in for really quitting, which would end the test run. It refers to
        // the local counter and is therefore removed again at the end.
        SharedMenuWnd::setQuitHandler([&quits] { ++quits; });
        SharedMenuWnd menu;
        menu.showAt(0, 0);
        // a click outside (the pop-up's close) only hides the menu
        menu.close();
        QVERIFY(!menu.isVisible());
        // Hidden and closed are separate states: only the quit row sets isClosed, and the facade
        // relies on it to decide when a new menu is due.
        QVERIFY(!menu.isClosed());
        menu.showAt(0, 0);
        menu.MenuItem_Click_quit();
        QCOMPARE(quits, 1);
        QVERIFY(menu.isClosed());
        SharedMenuWnd::setQuitHandler({});
    }

    // The facade keeps one menu and makes a new one once the quit closed it.
    void theFacadeReplacesAClosedMenu() {
        // Installs the factory that makes SharedMenuWnd objects, which is why the static_cast
        // below is valid.
        SharedMenuWnd::registerWithClock();
        const auto first = ClockWndHelper::sharedMenu();
        QVERIFY(first);
        QCOMPARE(ClockWndHelper::sharedMenu(), first);
        static_cast<SharedMenuWnd*>(first.get())->MenuItem_Click_quit();
        const auto second = ClockWndHelper::sharedMenu();
        // first still owns the old menu here, so the new one cannot land at the same address and
        // the comparison is reliable.
        QVERIFY(second != first);
        ClockWndHelper::setClockMenuFactory({});
    }
};

// The menu and the settings window are widgets, which need a QApplication; QTEST_MAIN creates one,
// while the guiless variant would not.
QTEST_MAIN(TestSharedMenu)
#include "test_shared_menu.moc"
