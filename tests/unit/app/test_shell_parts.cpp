// Single-instance lock, reset marker, dependency check, running-time text and the error
// report window.

#include "clock/ClockWndHelper.h"
#include "controls/MessageBox.h"
#include "settings/WindowRect.h"
#include "settings/AppConfigManager.h"
#include "setwnd/SetWnd.h"
#include "app/MenuIconService.h"
#include "base/Localizer.h"
#include "app/App.h"
#include "app/LibraryDependencyChecker.h"
#include "app/ScreenService.h"
#include "app/SingleInstance.h"
#include "dialogs/ErrorReport.h"
#include "../../tools/ReportReceiver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "../../tools/TimeScale.h"

// Makes the screen type known to Qt's meta-type system, so that the data tables below can hold a
// list of screens in a column and QFETCH can read it back by type.
Q_DECLARE_METATYPE(ScreenService::Screen)

namespace {
// A clock back end that records what it is asked to do.
class RecordingProvider final : public IClockWndProvider {
public:
    // One text per recorded call, in call order. The tests compare the whole list, so a call too
    // many fails as surely as a missing one. The opacity arguments of the two show calls are left
    // out of the text, and SetImage, EnterOrQuitFS and ShowWndNow leave no trace.
    QStringList calls;
    void showClockWnd(int x, int y, int w, int h, double, double) override { calls << QStringLiteral("show %1 %2 %3 %4").arg(x).arg(y).arg(w).arg(h); }
    void showClockWndEx(int x, int y, int w, int h, double, double) override { calls << QStringLiteral("showEx %1 %2 %3 %4").arg(x).arg(y).arg(w).arg(h); }
    void SetImage(const QImage&) override {}
    void closeClockWnd() override { calls << QStringLiteral("close"); }
    void closeClockWndEx() override { calls << QStringLiteral("closeEx"); }
    QPoint mainAt;  // where the main clock window is (the presenter may have dragged it)
    // Builds a new 200 by 80 rectangle at mainAt on each call. A test can thus put the window
    // somewhere other than the place in the settings, as after a drag, and see which of the two
    // the code goes by.
    std::shared_ptr<WindowRect> getClockRect() override {
        auto r = std::make_shared<WindowRect>();
        r->setX(mainAt.x());
        r->setY(mainAt.y());
        r->setWidth(200);
        r->setHeight(80);
        return r;
    }
    // A default-made rectangle. The quit test compares against another default-made WindowRect, so
    // it needs no numbers of its own.
    std::shared_ptr<WindowRect> getClockRectEx() override { return std::make_shared<WindowRect>(); }
    void EnterOrQuitFS(bool) override {}
    void setWndOpacity(double opacity) override { calls << QStringLiteral("opacity %1").arg(opacity); }
    void ShowWndNow(double, const QString&, const QString&) override {}
};

// Creates missing parent folders first, so callers can name paths such as "sub/app.pid" directly,
// and replaces what the file held. A failed QVERIFY here marks the test as failed but returns from
// this helper alone; the calling test goes on.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// A file that cannot be opened reads as empty, so a comparison with non-empty text also proves
// that the file is there.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

// Checks the parts around the clock window: start-up lock and reset, screen changes, tray,
// settings backup and error reports. Qt Test runs the private slots in the order they are
// declared, in one process, and calls each _data slot before the test of the same name. The tests
// therefore share the environment set in initTestCase, the running configuration and the state
// ClockWndHelper keeps, so a test sets the values it depends on and puts back the provider,
// address or windows it changed.
class TestShellParts : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    // Qt Test calls this once before the other slots and runs none of them if it fails. The
    // environment is set before the configuration is reset, so that settings and flag files are
    // looked for under m_home and not in the user's own folders.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        // reports go to a closed local port (refused at once) and leave their archives here
        qputenv("TARNVEL_REPORT_URL", "http://127.0.0.1:9/upInfoKWX.php");
        // QTemporaryDir takes its place from TMPDIR too, so the folders the tests make from here
        // on lie inside m_home. m_home itself was created earlier, with the test object.
        qputenv("TMPDIR", m_home.path().toUtf8());
        AppConfigManager::resetForTests();
        // Several tests compare window titles with English literals, so the language must not
        // depend on the machine's locale.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
    }

    // The lock on the file decides, not the number written in it. Both halves start with a foreign
    // id in the file; acquire succeeds in the first and is refused in the second, where the file
    // is also locked.
    void instanceLockTakesStaleFilesAndGivesWayToAHolder() {
        QTemporaryDir dir;
        const QString pid = dir.filePath(QStringLiteral("sub/app.pid"));
        // a stale id (a live process, here 1) with nobody holding the lock never blocks
        writeFile(pid, "1");
        QVERIFY(tv::InstanceLock::acquire(pid));
        // The old "1" must be gone completely, and the id stands alone with no line feed after it.
        QCOMPARE(readFile(pid), QByteArray::number(::getpid()));
        tv::InstanceLock::release();
        QVERIFY(!QFile::exists(pid));

        // somebody holds the lock: the new copy gives way and leaves the file alone
        writeFile(pid, "999999");
        // flock locks belong to the open file description, so a second open in this same process
        // conflicts with the one made by acquire just as another process would. No helper program
        // is needed.
        const int fd = ::open(QFile::encodeName(pid).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QVERIFY(!tv::InstanceLock::acquire(pid));
        QCOMPARE(readFile(pid), QByteArray("999999"));
        ::close(fd);
        // Closing the descriptor dropped the lock. What remains is a stale file holding 999999,
        // which is taken over like the one at the start.
        QVERIFY(tv::InstanceLock::acquire(pid));
        tv::InstanceLock::release();
    }

    // acquire has three outcomes: true when the lock is held, false when another copy holds it,
    // and an exception when the file cannot be used at all. Were the last one reported as false,
    // the program would give way to a copy that does not exist.
    void instanceLockFailureIsReportedNotTakenForAnotherCopy() {
        QTemporaryDir dir;
        const QString pid = dir.filePath(QStringLiteral("app.pid"));
        // The inner folder keeps the outer one from being empty, so a plain unlink or rmdir cannot
        // clear the way for the file.
        QVERIFY(QDir().mkpath(pid + QStringLiteral("/inside")));  // a folder where the file should be
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, tv::InstanceLock::acquire(pid));
        QVERIFY(!tv::InstanceLock::held());
        QVERIFY(QFileInfo(pid).isDir());
    }

    // The three parts reuse one path. QFile::link and mkfifo both fail when the name is taken, so
    // each part relies on release having removed the file before it.
    void instanceLockNeverWritesThroughALink() {
        QTemporaryDir data, outside;
        const QString pid = data.filePath(QStringLiteral("app.pid"));
        // a link to a user's file: the file keeps its bytes, the link becomes our own file
        const QString precious = outside.filePath(QStringLiteral("thesis.txt"));
        writeFile(precious, "years of work");
        QVERIFY(QFile::link(precious, pid));
        QVERIFY(tv::InstanceLock::acquire(pid));
        QCOMPARE(readFile(precious), QByteArray("years of work"));
        // isFile follows links and would be true for a link to a regular file as well, so the link
        // has to be ruled out separately.
        QVERIFY(!QFileInfo(pid).isSymLink() && QFileInfo(pid).isFile());
        QCOMPARE(readFile(pid), QByteArray::number(::getpid()));
        tv::InstanceLock::release();

        // a dangling link: nothing is created where it points
        const QString target = outside.filePath(QStringLiteral("created-outside"));
        // Opening a dangling link with the create flag would make the file it points to, which is
        // what the check on the target rules out.
        QVERIFY(QFile::link(target, pid));
        QVERIFY(tv::InstanceLock::acquire(pid));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo(pid).isSymLink());
        tv::InstanceLock::release();

        // a pipe is replaced by a regular file too
        QCOMPARE(::mkfifo(QFile::encodeName(pid).constData(), 0644), 0);
        // Opening a FIFO just for reading blocks until a writer turns up, so acquire has to deal
        // with one without hanging at start-up.
        QVERIFY(tv::InstanceLock::acquire(pid));
        QVERIFY(QFileInfo(pid).isFile());
        QCOMPARE(readFile(pid), QByteArray::number(::getpid()));
        tv::InstanceLock::release();
    }

    // Sets up a data folder with a marker, plain files, a folder and two links that lead outside,
    // then checks what goes and what stays. A missing item must not stop the items after it.
    void resetMarkerWipesEachItemAndNeverFollowsLinks() {
        QTemporaryDir data, outside;
        const QString keep = outside.filePath(QStringLiteral("precious.txt"));
        writeFile(keep, "keep me");
        writeFile(data.filePath(QStringLiteral("resetflag")), "");
        writeFile(data.filePath(QStringLiteral("tqsettings.json")), "{}");
        // NetPort.cfg missing: the other items still go
        writeFile(data.filePath(QStringLiteral("runlog/runinfo202401.txt")), "old");
        // Two different cases: a link inside a folder that is wiped, and below it an item that is
        // itself a link. In both the link has to go while the folder it leads to keeps its
        // content.
        QVERIFY(QFile::link(outside.path(), data.filePath(QStringLiteral("runlog/linked"))));
        QVERIFY(QFile::link(outside.path(), data.filePath(QStringLiteral("WebRoot"))));
        writeFile(data.filePath(QStringLiteral("logs/log.txt")), "log");

        QVERIFY(tv::applyResetMarker(data.path()));
        // exists follows links and says false for a dangling one, so a link left behind could pass
        // as gone. The second condition catches that.
        for (const char* gone : {"resetflag", "tqsettings.json", "runlog", "WebRoot"})
            QVERIFY2(!QFileInfo::exists(data.filePath(QString::fromLatin1(gone))) &&
                         !QFileInfo(data.filePath(QString::fromLatin1(gone))).isSymLink(),
                     gone);
        QCOMPARE(readFile(keep), QByteArray("keep me"));
        // The logs folder is not among the wiped items, so a reset leaves the log in place.
        QVERIFY(QFile::exists(data.filePath(QStringLiteral("logs/log.txt"))));
        // The first call removed the marker along with the rest, so a reset happens once and not
        // at every start.
        QVERIFY(!tv::applyResetMarker(data.path()));  // no marker: nothing happens
    }

    void dependencyCheckReportsEachFileInOrder() {
        QTemporaryDir dir;
        // The file exists but is plain text, so it gets past the check for a missing file and
        // fails at loading, which gives an [Error] line and not a [Missing] one.
        writeFile(dir.filePath(QStringLiteral("broken.so")), "this is no library");
        const auto report = LibraryDependencyChecker::CheckLibraries(
            {QStringLiteral("a.so"), QStringLiteral("broken.so"), QStringLiteral("b.so")}, dir.path());
        QVERIFY(!report.success);
        const QStringList lines = report.text.split(QLatin1Char('\n'));
        // The text ends in a line feed, so the split yields an empty fourth piece. The order of
        // the lines is that of the names passed in, and the failures of the first two do not end
        // the check.
        QCOMPARE(lines.size(), 4);  // three entries, each ending in a line feed
        QCOMPARE(lines[0], QStringLiteral("[Missing] a.so: File not found in the execution directory."));
        QVERIFY2(lines[1].startsWith(QStringLiteral("[Error] broken.so: ")) && lines[1].contains(QStringLiteral("broken.so")),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("[Missing] b.so: File not found in the execution directory."));

        // The opposite case with the real list and the folder the build names: success goes with
        // an empty text. When it fails, QVERIFY2 prints the report, which names the libraries at
        // fault.
        const auto ok = LibraryDependencyChecker::CheckLibraries(LibraryDependencyChecker::LibrariesOfThisSystem(),
                                                                 QStringLiteral(TARNVEL_BIN_DIR));
        QVERIFY2(ok.success, qPrintable(ok.text));
        QVERIFY(ok.text.isEmpty());
    }

    // Halves go to the even neighbour. 2.5 gives 2, where rounding halves up would give 3; 3.5
    // gives 4, where cutting off the fraction would give 3. 2.51 is no longer a half and goes up
    // to 3.
    void runningSecondsRoundHalfToEven_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.5") << 2.5 << "Program Running Seconds:2";
        QTest::newRow("3.5") << 3.5 << "Program Running Seconds:4";
        QTest::newRow("2.51") << 2.51 << "Program Running Seconds:3";
        QTest::newRow("0.4") << 0.4 << "Program Running Seconds:0";
    }
    void runningSecondsRoundHalfToEven() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(App::RunningSecondsText(seconds), text);
    }

    // The clock's tray tick: the normal look while the clock is meant to be visible,
    // alternating with the red one while it is hidden.
    void trayIconFollowsTheTicks() {
        // Before StartTrayIcon there is no icon to change, and a tick must not alter the
        // remembered look either, or the first real tick would start from red.
        MenuIconService tray;
        tray.ToggleTrayIcon(false);  // no tray icon yet: nothing
        QVERIFY(tray.showsNormalIcon());
        tray.StartTrayIcon();
        // The cache key identifies the icon's shared content, so comparing it at the end shows
        // that the very same icon is back, not just that the flag says so.
        const qint64 normalKey = tray.trayIcon()->icon().cacheKey();
        QString looks;
        // false flips the look and true sets the normal one. Three times false gives R, N, R; two
        // times true gives N, N; then false gives R and true gives N, which together is RNRNNRN.
        for (bool normal : {false, false, false, true, true, false, true})
            tray.ToggleTrayIcon(normal), looks += tray.showsNormalIcon() ? u'N' : u'R';
        QCOMPARE(looks, QStringLiteral("RNRNNRN"));
        QCOMPARE(tray.trayIcon()->icon().cacheKey(), normalKey);
    }

    // Follows one value, the net port, through the settings window's life. The backup is the state
    // to go back to, so it must be taken on a show from hidden and not on a click while the window
    // is open.
    void settingsBackupIsTakenOnlyWhenOpeningFromHidden() {
        MenuIconService tray;
        Config& run = AppConfigManager::RunConfig();
        run.setNetPort(40001);
        tray.OnSet();
        QTRY_VERIFY_WITH_TIMEOUT(SetWnd::Current() && SetWnd::Current()->isVisible(), tvtest::scaled(5000));
        QCOMPARE(AppConfigManager::BakConfig().NetPort(), 40001);

        run.setNetPort(40002);  // an edit in the open window
        tray.OnSet();           // a second click: same window, backup kept
        QTest::qWait(tvtest::scaled(10));  // quiet time (scaled): what the check below rules out would come within it
        // A backup taken on the second click would read 40002 here, and closing the window could
        // then no longer undo the edit.
        QCOMPARE(AppConfigManager::BakConfig().NetPort(), 40001);
        SetWnd* first = SetWnd::Current();

        // QWidget::close sends the close event a window manager would cause. The window has to
        // refuse it, and the edit to 40002 has to survive.
        first->close();  // a close asked by the system changes nothing
        QVERIFY(first->isVisible());
        QCOMPARE(run.NetPort(), 40002);
        first->CloseButton_Click();  // the frame's close button hides and goes back to the backup
        QVERIFY(!first->isVisible());
        // The window is hidden and not destroyed, so the next OnSet shows this same object again
        // and first stays usable until the end of the test.
        QCOMPARE(SetWnd::Current(), first);
        // run is still the reference taken at the start, so the restored value has to arrive in
        // that same Config object.
        QCOMPARE(run.NetPort(), 40001);

        run.setNetPort(40003);
        tray.OnSet();  // opened from hidden: a fresh backup
        QTRY_VERIFY_WITH_TIMEOUT(first->isVisible(), tvtest::scaled(5000));
        QCOMPARE(AppConfigManager::BakConfig().NetPort(), 40003);
        QCOMPARE(SetWnd::Current(), first);
        first->hide();
    }

    void screenChangePlacesTheExtraClock_data() {
        using S = ScreenService::Screen;
        QTest::addColumn<QList<S>>("screens");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<QPoint>("mainAt");   // the main clock's corner; it is 200 by 80
        QTest::addColumn<QPoint>("exStored");
        QTest::addColumn<QString>("call");
        const S a{QRect(0, 0, 1920, 1080), 1.0, true};
        const S b{QRect(1920, 0, 1920, 1080), 1.0, false};
        // The rectangle is already in X11 pixels and reaches to x = 5760. Were it divided by its
        // scaling of 2, it would end at x = 3840 and the stored spot (5000, 2000) below would
        // wrongly count as off the screen.
        const S b2{QRect(1920, 0, 3840, 2160), 2.0, false};  // X11 pixels at scaling 2
        const QPoint main(100, 60);
        // The expected text is the single call the provider should get; an empty one means no
        // call. The main clock at (100, 60) has its middle near (199, 99), on screen a, so the
        // extra clock belongs on the other screen.
        QTest::newRow("one screen closes it") << QList<S>{a} << true << main << QPoint(2000, 100) << "closeEx";
        QTest::newRow("not wanted") << QList<S>{a, b} << false << main << QPoint(2000, 100) << "";
        QTest::newRow("stored spot on the other screen kept") << QList<S>{a, b} << true << main << QPoint(2000, 100) << "showEx 2000 100 300 100";
        // (50, 50) is on the main clock's own screen, so the extra clock moves to 100 right of and
        // 60 below the other screen's corner: 1920 + 100 = 2020 and 0 + 60 = 60. Its size of 300
        // by 100 is kept.
        QTest::newRow("stored spot on the main clock's screen moves") << QList<S>{a, b} << true << main << QPoint(50, 50) << "showEx 2020 60 300 100";
        QTest::newRow("scaled screen: its own spot kept") << QList<S>{a, b2} << true << main << QPoint(5000, 2000) << "showEx 5000 2000 300 100";
        QTest::newRow("scaled screen: moved in X11 pixels") << QList<S>{a, b2} << true << main << QPoint(50, 50) << "showEx 2020 60 300 100";
        // The two screens overlap at the origin and both hold the main clock's middle. With no
        // other screen to move to, the stored spot is used as it is.
        QTest::newRow("every screen holds the main clock: kept") << QList<S>{a, S{QRect(0, 0, 800, 600), 1.0, false}} << true
                                                                 << main << QPoint(50, 50) << "showEx 50 50 300 100";
        // The main clock's screen is the one that holds its middle: a clock on the
        // projector's left edge with its corner 70 px inside the primary screen is on the
        // projector, and the extra clock belongs on the primary.
        const QPoint onTheSeam(1850, 100);
        // The middle is at x = 1850 + 99 = 1949, beyond 1920 and so on screen b. The extra clock
        // stored at (2000, 100) would share that screen and goes to (100, 60) on screen a.
        QTest::newRow("main clock's middle on the projector: the extra one leaves it")
            << QList<S>{a, b} << true << onTheSeam << QPoint(2000, 100) << "showEx 100 60 300 100";
        QTest::newRow("main clock's middle on the projector: the extra one on the primary kept")
            << QList<S>{a, b} << true << onTheSeam << QPoint(500, 500) << "showEx 500 500 300 100";
    }
    // Gives the settings and the provider the same main clock position, so that just the extra
    // clock's placing is under test. The provider has to be in place before HandleScreenChange,
    // since the call is read from its list.
    void screenChangePlacesTheExtraClock() {
        QFETCH(QList<ScreenService::Screen>, screens);
        QFETCH(bool, wanted);
        QFETCH(QPoint, mainAt);
        QFETCH(QPoint, exStored);
        QFETCH(QString, call);
        auto provider = std::make_shared<RecordingProvider>();
        provider->mainAt = mainAt;
        ClockWndHelper::setProviderForTesting(provider);
        Config& run = AppConfigManager::RunConfig();
        run.setShowExClockWnd(wanted);
        run.WndRect()->setX(mainAt.x());
        run.WndRect()->setY(mainAt.y());
        run.WndRect()->setWidth(200);
        run.WndRect()->setHeight(80);
        run.WndExRect()->setX(exStored.x());
        run.WndExRect()->setY(exStored.y());
        run.WndExRect()->setWidth(300);
        run.WndExRect()->setHeight(100);
        ScreenService().HandleScreenChange(screens);
        if (call.isEmpty()) {
            QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
            QVERIFY(provider->calls.isEmpty());
        } else {
            // The call may come after HandleScreenChange has returned, so the list is polled until
            // it matches or the time runs out.
            QTRY_COMPARE_WITH_TIMEOUT(provider->calls, QStringList{call}, tvtest::scaled(5000));
        }
        // the new spot is not written back into the settings here
        QCOMPARE(QPoint(run.WndExRect()->X(), run.WndExRect()->Y()), exStored);
        ClockWndHelper::setProviderForTesting(nullptr);
    }

    // The stored column is (7, 7) where the settings must stay untouched and (100, 60) where the
    // clock was brought back, as the new place is then written to WndRect.
    void screenChangeBringsTheMainClockBack_data() {
        using S = ScreenService::Screen;
        QTest::addColumn<QList<S>>("screens");
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QPoint>("stored");  // WndRect afterwards
        const S a{QRect(0, 0, 1920, 1080), 1.0, true};
        const S b{QRect(1920, 0, 1280, 1024), 1.0, false};
        // The middle, near x = 2599, is on no remaining screen, so the clock goes to the primary's
        // corner plus (100, 60). closeEx follows because a single screen has no room for the extra
        // clock; the rows with two screens do not have it.
        QTest::newRow("its monitor went away") << QList<S>{a} << QPoint(2500, 400) << false
                                               << QStringList{"show 100 60 200 80", "closeEx"} << QPoint(100, 60);
        QTest::newRow("on a monitor still there") << QList<S>{a, b} << QPoint(2500, 400) << false << QStringList{}
                                                  << QPoint(7, 7);
        // Screen b ends at x = 1920 + 1280 = 3200, so a corner at 3300 is off both screens
        // although both are still attached.
        QTest::newRow("beyond every screen") << QList<S>{a, b} << QPoint(3300, 400) << false
                                             << QStringList{"show 100 60 200 80"} << QPoint(100, 60);
        // Showing the window at its new place would make it visible, so an opacity of 0 has to
        // follow the show at once.
        QTest::newRow("hidden: moved, stays hidden") << QList<S>{a} << QPoint(2500, 400) << true
                                                     << QStringList{"show 100 60 200 80", "opacity 0", "closeEx"}
                                                     << QPoint(100, 60);
        // A clock on the projector's left edge: its corner on the seam, or 20 px inside the
        // laptop's screen; either way it was on the projector and comes back.
        QTest::newRow("corner on the seam, its monitor went away") << QList<S>{a} << QPoint(1920, 400) << false
                                                                   << QStringList{"show 100 60 200 80", "closeEx"} << QPoint(100, 60);
        QTest::newRow("20 px on the primary, its monitor went away") << QList<S>{a} << QPoint(1900, 400) << false
                                                                     << QStringList{"show 100 60 200 80", "closeEx"} << QPoint(100, 60);
        // The middle is at x = 1740 + 99 = 1839, still on the primary, so the clock is not moved
        // although its right end at 1940 hung over the edge.
        QTest::newRow("20 px on the projector, the projector went away") << QList<S>{a} << QPoint(1740, 400) << false
                                                                         << QStringList{"closeEx"} << QPoint(7, 7);
        QTest::newRow("corner on the seam, both monitors there") << QList<S>{a, b} << QPoint(1920, 400) << false
                                                                 << QStringList{} << QPoint(7, 7);
    }
    void screenChangeBringsTheMainClockBack() {
        QFETCH(QList<ScreenService::Screen>, screens);
        QFETCH(QPoint, mainAt);
        QFETCH(bool, hidden);
        QFETCH(QStringList, calls);
        QFETCH(QPoint, stored);
        auto provider = std::make_shared<RecordingProvider>();
        provider->mainAt = mainAt;
        ClockWndHelper::setProviderForTesting(provider);
        Config& run = AppConfigManager::RunConfig();
        run.setShowExClockWnd(false);
        // (7, 7) lies on the primary, so code that judged by the settings would find nothing to
        // move. The rows pass only if the window's real rectangle from the provider is used.
        run.WndRect()->setX(7);  // the place it was shown at before it was dragged
        run.WndRect()->setY(7);
        if (hidden) {
            // Puts the helper into its hidden state without waiting for a fade. The fade is
            // cancelled so that it adds no calls of its own to the list compared below.
            ClockWndHelper::HideWndGradually(100, 600000);  // faded out (the fade itself is not needed)
            ClockWndHelper::CancelFade();
        }
        ScreenService().HandleScreenChange(screens);
        // Compared without waiting: these calls have to be made by the time HandleScreenChange
        // returns.
        QCOMPARE(provider->calls, calls);
        QCOMPARE(QPoint(run.WndRect()->X(), run.WndRect()->Y()), stored);
        // The hidden state lives in ClockWndHelper and would outlast this row, so it is undone
        // while the recording provider is still in place.
        if (hidden) ClockWndHelper::ShowWndNow(1.0, QStringLiteral("test"));
        ClockWndHelper::setProviderForTesting(nullptr);
    }

    // An empty answer means that no question may appear. The flag marks an error from an earlier
    // run: it goes once a report was sent or tried, and stays after Cancel or an earlier refusal.
    void reportOfferAfterAnError_data() {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("help");  // -1 none, 0 false, 1 true
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("flagAfter");
        QTest::addColumn<int>("helpAfter");
        QTest::newRow("no flag: nothing") << false << -1 << "" << false << -1;
        QTest::newRow("asked, Cancel: asked again next time") << true << -1 << "Cancel" << true << -1;
        QTest::newRow("asked, OK: agreed and sent") << true << -1 << "OK" << false << 1;
        QTest::newRow("agreed before: sent without asking") << true << 1 << "" << false << 1;
        QTest::newRow("declined before: nothing") << true << 0 << "" << true << 0;
    }
    void reportOfferAfterAnError() {
        QFETCH(bool, flag);
        QFETCH(int, help);
        QFETCH(QString, answer);
        QFETCH(bool, flagAfter);
        QFETCH(int, helpAfter);
        // The setting has three states: -1 becomes an empty optional (not asked yet), 0 becomes
        // false and 1 becomes true.
        auto toOpt = [](int v) { return v < 0 ? std::optional<bool>() : std::optional<bool>(v == 1); };
        const QString flagFile = m_home.filePath(QStringLiteral("Tarnvel/ErrorFlag.txt"));
        QFile::remove(flagFile);
        if (flag) writeFile(flagFile, "");
        AppConfigManager::RunConfig().setHelpImprove(toOpt(help));
        // an answered question goes to a local stand-in of the service; the others to a
        // refused port, so a report sent silently fails, which must not keep the flag
        reportreceiver::Receiver receiver;
        if (answer == QLatin1String("OK")) qputenv("TARNVEL_REPORT_URL", receiver.url().toString().toUtf8());
        // Runs on every way out, including the early return of a failed check, so later tests find
        // the refused port again. Being declared after the receiver, it also runs before the
        // receiver is destroyed.
        const auto restoreUrl = qScopeGuard([] { qputenv("TARNVEL_REPORT_URL", "http://127.0.0.1:9/upInfoKWX.php"); });

        App::CheckAndReportErrorAsync();
        // Looks the box up among the top-level windows because the call under test hands back no
        // pointer to it. The cast on the last line gives both returns the same type, which the
        // lambda needs.
        auto visibleBox = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<MessageBox*>(w); b && b->isVisible()) return b;
            return static_cast<MessageBox*>(nullptr);
        };
        if (!answer.isEmpty()) {
            MessageBox* question = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((question = visibleBox()), tvtest::scaled(5000));
            QCOMPARE(question->windowTitle(), QStringLiteral("Help Us Improve"));
            question->findChild<QPushButton*>(answer == QLatin1String("OK") ? QStringLiteral("OkButton")
                                                                             : QStringLiteral("CancelButton"))
                ->click();
            // The question has to be gone before the next lookup, or visibleBox could return it in
            // place of the processing box.
            QTRY_VERIFY_WITH_TIMEOUT(!question->isVisible(), tvtest::scaled(5000));
        }
        if (answer == QLatin1String("OK")) {  // the processing box with the upload's outcome
            MessageBox* processing = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((processing = visibleBox()), tvtest::scaled(5000));
            QTRY_COMPARE_WITH_TIMEOUT(processing->MessageText()->text(), Localizer::Instance()["ThanksForFeedback_IssueReportStr"], tvtest::scaled(30000));
            processing->CloseWithResult(QStringLiteral("OK"));
            // one report from "ErrorOccur" with no caller field besides, and no screenshots
            const QList<reportreceiver::Part> parts = receiver.posts().value(0);
            QStringList names;
            for (const reportreceiver::Part& p : parts) names << p.name;
            // Also guards the fixed indexes below: a mismatch returns here, so parts[4] is known
            // to be whereFrom and parts[0] to be the archive.
            QCOMPARE(names, (QStringList{"infoFiles", "user", "softName", "PVer", "whereFrom", "EnvInfo", "machID"}));
            QCOMPARE(parts[4].body, QByteArray("ErrorOccur"));
            const QString zip = m_home.filePath(QStringLiteral("offer.zip"));
            writeFile(zip, parts[0].body);
            QProcess unzip;
            // With -Z1 unzip lists just the entry names, one per line. The test needs the unzip
            // tool on the path; if it cannot be started, waitForFinished returns false.
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
            QVERIFY(unzip.waitForFinished(tvtest::scaled(30000)));
            const QByteArray entries = unzip.readAllStandardOutput();
            QVERIFY2(entries.contains("tqsettings.json") && !entries.contains("screen_"), entries.constData());
        } else {
            QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
            QVERIFY(!visibleBox());
        }
        QCOMPARE(QFile::exists(flagFile), flagAfter);
        QCOMPARE(AppConfigManager::RunConfig().HelpImprove(), toOpt(helpAfter));
    }

    // Quits twice, first without and then with an extended window, and looks at what becomes of
    // its stored rectangle. OnQuitApp returns here, so the test can go on after it.
    void quitStoresTheExtendedClockOnlyWhenItExists() {
        auto provider = std::make_shared<RecordingProvider>();
        ClockWndHelper::setProviderForTesting(provider);
        // The helper remembers across tests whether the extended window exists, so its state is
        // set explicitly first.
        ClockWndHelper::CloseClockWndEx();  // undocked: the extended window is closed
        Config& run = AppConfigManager::RunConfig();
        auto stored = std::make_shared<WindowRect>();
        stored->setX(2100);
        stored->setY(120);
        stored->setWidth(320);
        stored->setHeight(110);
        run.setWndExRect(stored);
        MenuIconService tray;
        tray.OnQuitApp();  // undocked: no extended window, its place stays
        auto ex = run.WndExRect();
        // Had the quit asked the provider regardless, its default rectangle would have replaced
        // this one and the place on the second screen would be lost.
        QCOMPARE(QRect(ex->X(), ex->Y(), ex->Width(), ex->Height()), QRect(2100, 120, 320, 110));
        QVERIFY(QString::fromUtf8(readFile(AppConfigManager::ConfigFilePath())).contains(QStringLiteral("\"X\": 2100")));

        ClockWndHelper::ShowClockWndEx(2100, 120, 320, 110, 0.8, 1.0);
        tray.OnQuitApp();  // the window exists: its rectangle (here the provider's) is kept
        // Fetched again because the quit may have put a new rectangle object into the
        // configuration; the earlier pointer could still show the old one.
        ex = run.WndExRect();
        const WindowRect fromProvider;
        QCOMPARE(QRect(ex->X(), ex->Y(), ex->Width(), ex->Height()),
                 QRect(fromProvider.X(), fromProvider.Y(), fromProvider.Width(), fromProvider.Height()));
        ClockWndHelper::CloseClockWndEx();
        ClockWndHelper::setProviderForTesting(nullptr);
    }

    // A failure that repeats must not fill the screen with windows. The first report stays, later
    // ones are dropped while it is open, and closing it lets the next one through.
    void onlyOneErrorReportAtATime() {
        auto openReports = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<ErrorReport*>(w) && w->isVisible()) ++n;
            return n;
        };
        QCOMPARE(openReports(), 0);
        for (int i = 0; i < 3; ++i) App::ShowErrorDialog(QStringLiteral("UI thread error"), QStringLiteral("boom %1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(openReports(), 1, tvtest::scaled(5000));
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(openReports(), 1);
        ErrorReport* first = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<ErrorReport*>(w); r && r->isVisible()) first = r;
        // The window shows the first failure; "boom 1" and "boom 2" neither open a window nor
        // replace its text.
        QVERIFY(first->IssueContent->toPlainText().contains(QStringLiteral("boom 0")));
        first->close();  // closed: the next failure may open one again
        QTRY_COMPARE_WITH_TIMEOUT(openReports(), 0, tvtest::scaled(5000));
        App::ShowErrorDialog(QStringLiteral("UI thread error"), QStringLiteral("boom again"));
        QTRY_COMPARE_WITH_TIMEOUT(openReports(), 1, tvtest::scaled(5000));
        // Leaves no report open for the tests that follow. topLevelWidgets returns a list of its
        // own, so closing a window does not disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<ErrorReport*>(w); r && r->isVisible()) r->close();
    }

    // The start-up rule (and the tray's Show): the clock stays where its middle is on a screen.
    void mainClockStaysOnAnyAttachedScreen_data() {
        using S = ScreenService::Screen;
        QTest::addColumn<QList<S>>("screens");
        QTest::addColumn<QPoint>("stored");  // a 200 x 80 clock's corner
        QTest::addColumn<QPoint>("placed");
        const S primary{QRect(0, 0, 1920, 1080), 1.0, true};
        const S right{QRect(1920, 0, 2560, 1440), 1.0, false};
        // A monitor left of the primary has negative coordinates, so a negative corner alone must
        // not be taken for a lost clock.
        const S leftOfPrimary{QRect(-1280, 0, 1280, 1024), 1.0, false};
        const S primaryRight{QRect(1920, 0, 1920, 1080), 1.0, true};
        QTest::newRow("on the primary") << QList<S>{primary, right} << QPoint(300, 200) << QPoint(300, 200);
        QTest::newRow("on a second monitor: kept") << QList<S>{primary, right} << QPoint(3000, 900) << QPoint(3000, 900);
        QTest::newRow("left of the primary: kept") << QList<S>{primary, leftOfPrimary} << QPoint(-900, 100) << QPoint(-900, 100);
        QTest::newRow("monitor gone: onto the primary") << QList<S>{primary} << QPoint(3000, 900) << QPoint(100, 60);
        // The list's first screen is not the primary. The clock has to land at 1920 + 100 = 2020
        // on the screen marked primary, and not at (100, 60) on the first one.
        QTest::newRow("primary not first") << QList<S>{S{QRect(0, 0, 1920, 1080), 1.0, false}, primaryRight}
                                           << QPoint(9000, 9000) << QPoint(2020, 60);
        QTest::newRow("corner on the seam, monitor gone") << QList<S>{primary} << QPoint(1920, 400) << QPoint(100, 60);
        QTest::newRow("corner on the bottom edge") << QList<S>{primary} << QPoint(300, 1080) << QPoint(100, 60);
        QTest::newRow("20 px on the primary, monitor gone") << QList<S>{primary} << QPoint(1900, 400) << QPoint(100, 60);
        QTest::newRow("corner on the seam, monitor there") << QList<S>{primary, right} << QPoint(1920, 400) << QPoint(1920, 400);
        QTest::newRow("20 px on the primary, monitor there") << QList<S>{primary, right} << QPoint(1900, 400) << QPoint(1900, 400);
        // Qt's middle of a 200 x 80 rectangle at (x, y) is (x + 99, y + 39).
        QTest::newRow("middle on the seam, monitor gone") << QList<S>{primary} << QPoint(1821, 400) << QPoint(100, 60);
        // 1041 + 39 = 1080 is one past the last row, 1079, so the clock counts as off the screen.
        QTest::newRow("middle on the bottom edge") << QList<S>{primary} << QPoint(300, 1041) << QPoint(100, 60);
        // The middle is at (1919, 1079), the last pixel still on the screen. One more pixel either
        // way would move the clock, as the two rows above show.
        QTest::newRow("middle on the last pixel") << QList<S>{primary} << QPoint(1820, 1040) << QPoint(1820, 1040);
        QTest::newRow("mostly on the primary, monitor gone") << QList<S>{primary} << QPoint(1800, 400) << QPoint(1800, 400);
        // The clock covers y from -50 to 29. Its middle is above the top edge, so it is moved
        // although its lower part can be seen.
        QTest::newRow("mostly above the primary") << QList<S>{primary} << QPoint(300, -50) << QPoint(100, 60);
    }
    void mainClockStaysOnAnyAttachedScreen() {
        QFETCH(QList<ScreenService::Screen>, screens);
        QFETCH(QPoint, stored);
        QFETCH(QPoint, placed);
        // The size is passed with the corner because the rule goes by the middle; the corner alone
        // could not decide the rows at the seam.
        QCOMPARE(ScreenService::PlaceMainClock(screens, QRect(stored, QSize(200, 80))), placed);
    }

    // The left and top edges belong to a screen, the right and bottom ones do not. x = 1920 is
    // thus the first column of a neighbour on the right, and a point on the seam belongs to one
    // screen and not to two.
    void screensAreHalfOpen() {
        const QRect r(0, 0, 1920, 1080);
        QVERIFY(ScreenService::Contains(r, 0, 0));
        QVERIFY(ScreenService::Contains(r, 1919, 1079));
        QVERIFY(!ScreenService::Contains(r, 1920, 10));
        QVERIFY(!ScreenService::Contains(r, 10, 1080));
        QVERIFY(!ScreenService::Contains(r, -1, 10));
    }

    void errorReportHoldsItsNamedControls() {
        ErrorReport report(QStringLiteral("Additional Info:\n\nboom"));
        QVERIFY(report.UserEmail && report.IssueContent && report.canS_U);
        QCOMPARE(report.UserEmail->objectName(), QStringLiteral("UserEmail"));
        QCOMPARE(report.IssueContent->objectName(), QStringLiteral("IssueContent"));
        QCOMPARE(report.canS_U->objectName(), QStringLiteral("canS_U"));
        QCOMPARE(report.IssueContent->toPlainText(), QStringLiteral("Additional Info:\n\nboom"));
        QVERIFY(report.canS_U->isChecked());
        QCOMPARE(report.windowTitle(), QStringLiteral("An Error Occurred"));
        QCOMPARE(report.size(), QSize(430, 350));

        // The constructor without a text builds no controls, so the pointers stay null until
        // InitializeComponent is called. Code using this form must call it before touching them.
        ErrorReport late;
        QVERIFY(!late.IssueContent);
        late.InitializeComponent();
        QVERIFY(late.IssueContent && late.UserEmail && late.canS_U);
    }

    void errorReportSubmitWithoutApplicationStaysOpen() {
        // Without the application object neither button quits; Submit still queues the
        // upload, whose outcome (refused here) shows in the processing box.
        ErrorReport report(QStringLiteral("boom"));
        report.show();
        // The upload goes to the refused port set in initTestCase, so it fails quickly and without
        // a network.
        report.findChild<QPushButton*>(QStringLiteral("SubmitExitButton"))->click();
        MessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = [] {
                        for (QWidget* w : QApplication::topLevelWidgets())
                            if (auto* b = qobject_cast<MessageBox*>(w); b && b->isVisible()) return b;
                        return static_cast<MessageBox*>(nullptr);
                    }()), tvtest::scaled(5000));
        // The box appears before the outcome is known and changes its text later, so the text is
        // polled rather than read once.
        QTRY_COMPARE_WITH_TIMEOUT(box->MessageText()->text(), Localizer::Instance()["FeedbackFailed_IssueReportStr"], tvtest::scaled(5000));
        QVERIFY(report.isVisible());
        // Submit leaves this box open, so the test removes it; a visible box left behind would be
        // found by any later lookup.
        delete box;
    }
};

// Creates a plain QApplication and runs the slots above. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestShellParts)
#include "test_shell_parts.moc"
