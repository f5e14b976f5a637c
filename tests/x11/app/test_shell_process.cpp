// The program as a process under Xvfb: first start, quit from the tray menu, second
// instance, stale app.pid, reset marker, missing Panesight.so, a failure in a slot, the
// error report sending to a local stand-in of the report service (its screenshot without
// the remote-control dialog) or closing, and
// repeated start/quit cycles. Each case gets its own data folder (XDG_CONFIG_HOME).

#include "../../tools/DriverProcess.h"
#include "../../tools/PictureChecks.h"
#include "../../tools/ReportReceiver.h"
#include "../../tools/TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <sys/stat.h>

namespace {

const int kStartMs = tvtest::scaled(DriverProcess::kStartMs);  // a start's deadline, grown by the time scale

// A file that is absent or cannot be opened reads as empty, so callers can poll a file that the
// program has not written yet.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folders on the way, so a case can fill a data folder before the program has ever run
// there. The data reach the disk when f goes out of scope, before the caller starts a process.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A folder that does not exist gives an empty list, so a check on the number of files also covers
// a run log that was never made.
QStringList runlogFiles(const QString& data) {
    return QDir(data + QStringLiteral("/runlog")).entryList({QStringLiteral("runinfo*.txt")}, QDir::Files);
}

QString runlogText(const QString& data) {
    QString all;
    for (const QString& f : runlogFiles(data)) all += QString::fromUtf8(readAll(data + QStringLiteral("/runlog/") + f));
    return all;
}

// The geometry of the visible window of that exact title, through xdotool; empty when none.
QRect visibleWindow(const QString& title, QString* id = nullptr) {
    // The title goes into a shell command between single quotes and is read as a pattern between
    // "^" and "$", so it must hold no quote and no character with a meaning in a regular
    // expression.
    QProcess x;
    x.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xdotool search --onlyvisible --name '^%1$' getwindowgeometry --shell").arg(title)});
    x.waitForFinished(tvtest::scaled(3000));
    const QString out = QString::fromUtf8(x.readAllStandardOutput());
    // The output is made of lines such as "WINDOW=123", "X=40" and "WIDTH=300". The first number
    // after the key is taken, and a key that is not there reads as 0.
    const auto value = [&out](const char* key) {
        return QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(key))).match(out).captured(1).toInt();
    };
    if (id) *id = QString::number(value("WINDOW"));
    // Only empty output means that no window was found. A window at 0,0 is still a find, because
    // its size makes the rectangle non-empty.
    return out.isEmpty() ? QRect() : QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

// Returns when xdotool has ended, so consecutive calls reach the X server in the order they are
// written.
void xdotool(const QStringList& args) { QProcess::execute(QStringLiteral("xdotool"), args); }

// Takes screen coordinates, as visibleWindow() gives them. Move and click go in one command, so
// nothing else in the test can move the pointer between them.
void clickAt(const QPoint& p) {
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
}


// The driver aimed at a local stand-in of the report service, after a failure in a slot
// has shown the error report (report: its geometry; empty when it did not show).
struct ErrorReportRun {
    // Members are destroyed from last to first, so program goes while the receiver and both
    // folders it was started with still exist. Keep them declared ahead of it.
    QTemporaryDir home, temp;
    reportreceiver::Receiver receiver;
    std::unique_ptr<DriverProcess> program;
    QRect report;
    QString beforeAnswer;  // the answer of the command run before the failure
};
// With `before`, that command runs first (its answer line, which begins with the command
// and ": ", is kept in beforeAnswer).
void throwIntoErrorReport(ErrorReportRun& run, const QString& driver, const char* before = nullptr) {
    // Both variables must be set before the driver starts, as a child takes its environment at
    // that moment. They are removed right after, so that drivers started by later cases do not get
    // them.
    qputenv("TARNVEL_REPORT_URL", run.receiver.url().toString().toUtf8());
    qputenv("TMPDIR", run.temp.path().toUtf8());
    run.program = std::make_unique<DriverProcess>(driver, run.home.path());
    qunsetenv("TARNVEL_REPORT_URL");
    qunsetenv("TMPDIR");
    // The function reports failure only by leaving run.report empty, which each caller checks
    // before it uses anything else.
    if (run.receiver.port() <= 0 || run.program->waitLine(QStringLiteral("started")) != QStringLiteral("started")) return;
    if (before) {
        run.program->send(before);
        // With before = "remote" this waits for the line that starts with "remote: ". Waiting here
        // also means that the command has been carried out before the failure is thrown.
        run.beforeAnswer = run.program->waitLine(QString::fromLatin1(before) + QStringLiteral(": "));
    }
    run.program->send("throw");
    // The driver prints "thrown" from a second timer that fires after the one that throws, so this
    // line shows that the event loop outlived the failure.
    if (run.program->waitLine(QStringLiteral("thrown")).isEmpty()) return;
    QString id;
    QElapsedTimer t;
    t.start();
    // Each round asks xdotool again and refreshes both the geometry and the id, so after the loop
    // they belong to the same answer.
    while ((run.report = visibleWindow(QStringLiteral("An Error Occurred"), &id)).isEmpty() && t.elapsed() < kStartMs)
        QTest::qWait(100);
    // The keys that a case types go to the window with the focus, so the report needs it first.
    // With --sync, xdotool waits until the focus has really moved.
    if (!run.report.isEmpty()) xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
}

// The texts of the message boxes once one of them holds `text` (or what they are after ms,
// grown by the time scale).
QString waitForMessage(DriverProcess& p, const QString& text, int ms) {
    QString messages;
    QElapsedTimer t;
    t.start();
    // Asks at least once, even with no time to wait, and hands back the last answer when time runs
    // out, so a failing check can print what the boxes said instead.
    do {
        p.send("messages");
        messages = p.waitLine(QStringLiteral("messages: "));
    } while (!messages.contains(text) && t.elapsed() < tvtest::scaled(ms));
    return messages;
}

// After Submit the program waits until the user has read the outcome: the texts of the
// message boxes once the thanks show (or what they are after 30 s).
QString waitForThanks(DriverProcess& p) { return waitForMessage(p, QStringLiteral("Thank you for your feedback!"), 30000); }

// Closes the visible message box ("Notice") with Return; false when none shows.
bool closeNotice() {
    QString box;
    // The search also supplies the id that the focus command needs. Without the focus, Return
    // could go to the error report behind the box.
    if (visibleWindow(QStringLiteral("Notice"), &box).isEmpty()) return false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    return true;
}

// Share of the pixels of `area` in the screenshot that are not black (the desktop here is).
double drawnShare(const QImage& screen, const QRect& area) {
    qint64 drawn = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Parts of the area beyond the picture count neither as drawn nor as undrawn, so a
            // clock partly off the screen is judged by what can be seen of it.
            if (!screen.rect().contains(x, y)) continue;
            ++all;
            // The mask drops the alpha byte. Opaque black is 0xFF000000, which would count as
            // drawn without it.
            drawn += (screen.pixel(x, y) & 0xFFFFFF) != 0;
        }
    // An empty area, or one wholly outside the picture, gives 0 and no division by zero. With 60
    // of 100 pixels not black the result is 0.6.
    return all ? double(drawn) / double(all) : 0;
}

}  // namespace

// Cases steer the driver by text commands and judge it by its answers, its files, its windows and
// its exit code. Most wait for "started" before anything else, since commands are read only from
// then on and the start-up files are sure to be there only then.
class TestShellProcess : public QObject {
    Q_OBJECT
    const QString m_driver = QStringLiteral(SHELL_DRIVER);

    // The process gets home as its configuration folder and keeps its files in "Tarnvel" below it.
    // Cases use this path both to fill the folder before a start and to look into it afterwards.
    QString dataOf(const QTemporaryDir& home) { return home.path() + QStringLiteral("/Tarnvel"); }

private slots:
    void firstStartThenQuitFromTheTray() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        for (const char* f : {"tqsettings.json", "NetPort.cfg", "app.pid", "logs/log.txt"})
            QVERIFY2(QFile::exists(data + QLatin1Char('/') + QLatin1String(f)), f);
        // The comparison is byte for byte: the file holds the decimal process id with no line
        // break after it.
        QCOMPARE(readAll(data + QStringLiteral("/app.pid")), QByteArray::number(p.proc().processId()));
        const QString log = QString::fromUtf8(readAll(data + QStringLiteral("/logs/log.txt")));
        // The pattern ties the two lines together: the dashed line that opens a run must stand
        // directly above its "Application starting..." entry.
        QVERIFY2(QRegularExpression(QStringLiteral("----------[^\\n]*-------------\\n[^\\n]*\\[Information\\] Application starting\\.\\.\\."))
                     .match(log).hasMatch(),
                 qPrintable(log));
        // no tray host under Xvfb: the program runs on and says so
        QVERIFY(log.contains(QStringLiteral("[Warning]⚠️ No system tray is available")));
        QCOMPARE(runlogFiles(data).size(), 1);
        // Run logs go by month: a run in March 2031 writes a file whose name starts with
        // "runinfo203103".
        QVERIFY(runlogFiles(data).first().startsWith(QStringLiteral("runinfo") + QDate::currentDate().toString(QStringLiteral("yyyyMM"))));
        QVERIFY(runlogText(data).contains(QStringLiteral("Program started")));

        p.send("rect");
        // mid(6) drops "rect: ", so "rect: 100 60 300 120" leaves the four texts 100, 60, 300 and
        // 120. They are kept to be compared with what the quit stores.
        const QStringList rect = p.waitLine(QStringLiteral("rect: ")).mid(6).split(QLatin1Char(' '));
        QCOMPARE(rect.size(), 4);
        p.send("quit");
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!QFile::exists(data + QStringLiteral("/app.pid")));
        // The text has to end with this entry, so nothing may be written to the run log after it.
        QVERIFY(runlogText(data).trimmed().endsWith(QStringLiteral("Program closed")));
        const QString finalLog = QString::fromUtf8(readAll(data + QStringLiteral("/logs/log.txt")));
        QVERIFY(finalLog.contains(QStringLiteral("Program Running Seconds:")));
        QVERIFY(finalLog.contains(QStringLiteral("Application Stopped")));
        // the clock's rectangle was stored
        const QJsonObject cfg = QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json"))).object();
        const QJsonObject saved = cfg.value(QStringLiteral("WndRect")).toObject();
        QCOMPARE(saved.value(QStringLiteral("X")).toInt(), rect[0].toInt());
        QCOMPARE(saved.value(QStringLiteral("Y")).toInt(), rect[1].toInt());
        // A side is stored as at least 30: a clock 24 high is saved as 30, while one 120 high is
        // saved as 120. Position has no such limit.
        QCOMPARE(saved.value(QStringLiteral("Width")).toInt(), std::max(30, rect[2].toInt()));
        QCOMPARE(saved.value(QStringLiteral("Height")).toInt(), std::max(30, rect[3].toInt()));
    }

    void quitEndsWithExitCodeZero_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("orderly");
        QTest::newRow("two requests in a row") << QByteArray("quit2") << true;
        // The driver asks for the quit and then sleeps 20 seconds on the UI thread, so the event
        // loop cannot carry the quit out and only the watchdog can end the process.
        QTest::newRow("loop that cannot end: watchdog") << QByteArray("stuck") << false;
    }
    void quitEndsWithExitCodeZero() {
        QFETCH(QByteArray, command);
        QFETCH(bool, orderly);
        QTemporaryDir home;
        const QString data = dataOf(home);
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        // Timing starts before the command is sent. For the watchdog row at time scale 1 the end
        // must come between 1400 and 10000 ms, which rules out both an immediate end and one that
        // waited for the 20 seconds of sleep to pass.
        QElapsedTimer t;
        t.start();
        p.send(command.constData());
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
        // Holds for both rows: the process id file goes even when the watchdog ends the program.
        QVERIFY(!QFile::exists(data + QStringLiteral("/app.pid")));
        const QString log = QString::fromUtf8(readAll(data + QStringLiteral("/logs/log.txt")));
        QCOMPARE(log.contains(QStringLiteral("[Warning]⚠️ 应用程序优雅退出超时，触发强杀机制")), !orderly);
        // Two quit requests must write one closing entry, not two. The forced end writes none,
        // which tells the two ways of ending apart in the run log.
        QCOMPARE(runlogText(data).count(QStringLiteral("Program closed")), orderly ? 1 : 0);
        // the watchdog's 1.5 s is a promise of the program, not scaled; the end after it is work
        if (!orderly) QVERIFY2(t.elapsed() >= 1400 && t.elapsed() < 1500 + tvtest::scaled(8500), qPrintable(QString::number(t.elapsed())));
    }

    void quitSignalsRunTheOrderlyQuit_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM (logout, kill)") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    }
    void quitSignalsRunTheOrderlyQuit() {
        QFETCH(int, signal);
        QTemporaryDir home;
        const QString data = dataOf(home);
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        // The rectangle is asked for while the program still runs, as it is the reference for what
        // the signal's quit has to write.
        p.send("rect");
        const QStringList rect = p.waitLine(QStringLiteral("rect: ")).mid(6).split(QLatin1Char(' '));
        QCOMPARE(rect.size(), 4);
        QFile::remove(data + QStringLiteral("/tqsettings.json"));  // written again only by the quit
        QCOMPARE(::kill(static_cast<pid_t>(p.proc().processId()), signal), 0);
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
        // Exit code 0 alone would not tell an orderly quit from the watchdog's, which also ends
        // with 0. The closing entry and the log below do.
        QCOMPARE(runlogText(data).count(QStringLiteral("Program closed")), 1);
        const QString log = QString::fromUtf8(readAll(data + QStringLiteral("/logs/log.txt")));
        QVERIFY2(log.contains(QStringLiteral("Application Stopped")) && !log.contains(QStringLiteral("触发强杀机制")),
                 qPrintable(log));
        const QJsonObject saved = QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json")))
                                      .object().value(QStringLiteral("WndRect")).toObject();
        QCOMPARE(saved.value(QStringLiteral("X")).toInt(), rect[0].toInt());
        QCOMPARE(saved.value(QStringLiteral("Y")).toInt(), rect[1].toInt());
        QVERIFY(!QFile::exists(data + QStringLiteral("/app.pid")));
    }

    void secondStartGivesWayAtOnce() {
        QTemporaryDir home;
        DriverProcess first(m_driver, home.path());
        QCOMPARE(first.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        QElapsedTimer t;
        t.start();
        // The same home means the same data folder, which makes this a second copy of the first
        // program and not an independent one.
        DriverProcess second(m_driver, home.path());
        QVERIFY(second.finished());
        // a promise of the program (it gives way at once), not scaled
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(second.exitCode(), 0);
        // The process has ended, so a wait of 0 ms is enough to look through what it printed.
        // Start-up must not have come as far as "started".
        QVERIFY(second.waitLine(QStringLiteral("started"), 0).isEmpty());
        QVERIFY(first.running());
        // The second copy must neither write its own id into the file nor delete it on its way
        // out.
        QCOMPARE(readAll(dataOf(home) + QStringLiteral("/app.pid")), QByteArray::number(first.proc().processId()));
        first.send("quit");
        QVERIFY(first.finished());
        QCOMPARE(first.exitCode(), 0);
    }

    void staleAppPidNeverBlocks_data() {
        QTest::addColumn<QByteArray>("content");
        // Process 1 exists on a running Linux system, so a check that only asked whether the
        // recorded process is alive would wrongly give way here.
        QTest::newRow("live process id") << QByteArray("1");
        QTest::newRow("ended process id") << QByteArray("999999");
        QTest::newRow("no number") << QByteArray("garbage");
    }
    void staleAppPidNeverBlocks() {
        QFETCH(QByteArray, content);
        QTemporaryDir home;
        writeFile(dataOf(home) + QStringLiteral("/app.pid"), content);
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        // Whatever the file held is replaced by the id of the new process, and not merely ignored.
        QCOMPARE(readAll(dataOf(home) + QStringLiteral("/app.pid")), QByteArray::number(p.proc().processId()));
        p.send("quit");
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
    }

    void pidFileThatCannotBeWrittenEndsInTheErrorReport() {
        QTemporaryDir home;
        // a folder that is not empty where the file should be: it cannot be opened nor
        // replaced, which is a fault to report, not another copy to give way to
        QVERIFY(QDir().mkpath(dataOf(home) + QStringLiteral("/app.pid/inside")));
        DriverProcess p(m_driver, home.path());
        // The wait is for the error's own line on standard output, which also has to name the file
        // that could not be opened.
        QVERIFY(p.waitLine(QStringLiteral("std::runtime_error: cannot open")).contains(QStringLiteral("app.pid")));
        QString geometry;
        // The search runs anew at each try and geometry keeps the last output, so the window's
        // position is at hand for the click below.
        QTRY_VERIFY_WITH_TIMEOUT(!(geometry = [] {
                                       QProcess x;
                                       x.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                                      QStringLiteral("xdotool search --onlyvisible --name '^An Error Occurred$' "
                                                                                     "getwindowgeometry --shell")});
                                       x.waitForFinished(tvtest::scaled(3000));
                                       return QString::fromUtf8(x.readAllStandardOutput());
                                   }()).isEmpty(),
                                 kStartMs);
        QVERIFY(p.running());
        // the title bar's close button (right end of the 38-pixel bar) ends the program with 0
        const auto value = [&geometry](const char* key) {
            return QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(key))).match(geometry).captured(1).toInt();
        };
        // 19 is half of the 38-pixel bar and 20 pixels in from the right edge lies on the button.
        // A window 600 wide at 400,300 is clicked at 980,319.
        const int x = value("X") + value("WIDTH") - 20, y = value("Y") + 19;
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                                               QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromUtf8(p.proc().readAllStandardOutput()).contains(QStringLiteral("Application Stopped")));
    }

    void unreadableSettingsAreLoggedAndToldOnce() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        writeFile(data + QStringLiteral("/tqsettings.json"), "{ this is not JSON");
        {
            // The block ends this process object before another one is started on the same folder.
            // Two copies at once would make the second give way.
            DriverProcess p(m_driver, home.path());
            QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
            const QString log = QString::fromUtf8(readAll(data + QStringLiteral("/logs/log.txt")));
            // The log must name both the failure to load and the place of the kept copy, so that
            // the user's text can be found again.
            QVERIFY2(log.contains(QStringLiteral("[Error]")) && log.contains(QStringLiteral("Error loading config: ")) &&
                         log.contains(QStringLiteral("The unreadable settings file was kept as ") + data +
                                      QStringLiteral("/tqsettings.json.bad")),
                     qPrintable(log));
            // the box opens once start-up is complete
            const QString messages = waitForMessage(p, QStringLiteral(".bad"), 5000);
            QVERIFY2(messages.contains(QStringLiteral("the default settings were loaded")) &&
                         messages.contains(data + QStringLiteral("/tqsettings.json.bad")),
                     qPrintable(messages));
            // one message and nothing else: the Error the load logged is this run's own, so
            // no report offer about "the last run", and the defaults bring no first-run guide
            // (start-up opens them in the same turn as the message)
            QVERIFY2(!messages.contains(QLatin1Char('|')) && !messages.contains(QStringLiteral("last run")), qPrintable(messages));
            p.send("windows");
            const QString windows = p.waitLine(QStringLiteral("windows: "));
            QVERIFY2(!windows.contains(QStringLiteral("Getting Started")) && !windows.contains(QStringLiteral("Help Us Improve")),
                     qPrintable(windows));
            // The copy holds the original bytes, not a repaired or reformatted version of them.
            QCOMPARE(readAll(data + QStringLiteral("/tqsettings.json.bad")), QByteArray("{ this is not JSON"));
            p.send("quit");
            QVERIFY(p.finished());
        }
        // The defaults now read well: nothing more to tell about the settings; the Error the
        // last run logged brings the usual report offer, now rightly about the last run.
        DriverProcess again(m_driver, home.path());
        QCOMPARE(again.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        const QString later = waitForMessage(again, QStringLiteral("last run"), 5000);
        QVERIFY2(later.contains(QStringLiteral("An unexpected error occurred in the last run")) &&
                     !later.contains(QStringLiteral("default settings")),
                 qPrintable(later));
        again.send("quit");
        QVERIFY(again.finished());
    }

    // A settings file that is there but cannot be read (every read fails) is no damaged
    // file: the run uses the defaults and says so, and neither the run nor its quit writes
    // over the file, keeps it aside or writes the default port for the add-ins.
    void settingsThatCannotBeReadAreLeftAsTheyAre() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        const QString settings = data + QStringLiteral("/tqsettings.json");
        QVERIFY(QDir().mkpath(data));
        // On Linux the link leads each process to its own memory. Opening it works, but reading at
        // offset 0 fails because nothing is mapped at address 0. Taking away the read permission
        // instead would not stop a test that runs as root.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), settings));
        // The bytes before the number are the UTF-8 byte order mark. The literal is split because
        // a hexadecimal escape takes in all hex digits that follow, so "\xBF6400" would be read as
        // one number.
        writeFile(data + QStringLiteral("/NetPort.cfg"), "\xEF\xBB\xBF" "6400");
        {
            DriverProcess p(m_driver, home.path());
            QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
            const QString messages = waitForMessage(p, QStringLiteral("in use for this run"), 5000);
            QVERIFY2(messages.contains(QStringLiteral("The settings file could not be read (")) && messages.contains(settings) &&
                         !messages.contains(QStringLiteral(".bad")) && !messages.contains(QLatin1Char('|')),
                     qPrintable(messages));
            p.send("quit");
            QVERIFY(p.finished());
        }
        // Writing a new file and renaming it over the old one would have replaced the link, so a
        // link that is still there shows that neither the run nor the quit did that.
        QCOMPARE(QFileInfo(settings).symLinkTarget(), QStringLiteral("/proc/self/mem"));
        QVERIFY(!QFileInfo::exists(settings + QStringLiteral(".bad")));
        QCOMPARE(readAll(data + QStringLiteral("/NetPort.cfg")), QByteArray("\xEF\xBB\xBF" "6400"));
        const QString log = QString::fromUtf8(readAll(data + QStringLiteral("/logs/log.txt")));
        QVERIFY2(log.contains(QStringLiteral("The settings file could not be read and is left as it is")), qPrintable(log));
    }

    void quitWithTheSettingsWindowOpenKeepsTheSavedSettings() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        // A file that cannot be parsed, or one without the key, gives -1. That keeps "no value"
        // apart from a stored 0 and fails the check that before is positive.
        const auto savedDuration = [&data] {
            return QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json")))
                .object()
                .value(QStringLiteral("Timing_Duration"))
                .toInt(-1);
        };
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        const int before = savedDuration();
        QVERIFY(before > 0);
        p.send("settings");
        QCOMPARE(p.waitLine(QStringLiteral("settings")), QStringLiteral("settings"));
        // The new value must differ from the stored one to be noticed: with 300 saved, the open
        // window holds 377 and the file has to stay at 300.
        p.send(QByteArray("duration " + QByteArray::number(before + 77)).constData());
        QCOMPARE(p.waitLine(QStringLiteral("duration")), QStringLiteral("duration"));
        p.send("quit");  // the tray's Quit, which also stores the clock's rectangle
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
        // The quit writes to the same settings file to store the rectangle. An edit that slipped
        // in with it would show here as before + 77.
        QCOMPARE(savedDuration(), before);
        QVERIFY(QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json"))).object().contains(QStringLiteral("WndRect")));
    }

    void languageChangeRegeneratesThePhonesPage() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        int port = 0;
        {  // a port that was free a moment ago
            // Port 0 lets the system choose a free port. The probe closes at the end of the block,
            // which must happen before the program tries to listen there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        // The start language is fixed so that the first title is known. The port is written to the
        // file because the test has to know where to ask for the page.
        writeFile(data + QStringLiteral("/tqsettings.json"),
                  QJsonDocument(QJsonObject{{QStringLiteral("ShowIntroWnd"), false},
                                            {QStringLiteral("LanguageSel"), QStringLiteral("en-US")},
                                            {QStringLiteral("NetPort"), port}})
                      .toJson());
        // Each call fetches the page again and gives an empty title while nothing answers, so the
        // same function serves both the wait for the server and the checks after a language
        // change.
        const auto pageTitle = [port] {
            QProcess curl;
            curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("5"),
                                               QStringLiteral("http://127.0.0.1:%1/").arg(port)});
            curl.waitForFinished(tvtest::scaled(10000));
            return QRegularExpression(QStringLiteral("<title>([^<]*)</title>"))
                .match(QString::fromUtf8(curl.readAllStandardOutput()))
                .captured(1);
        };
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        QTRY_COMPARE_WITH_TIMEOUT(pageTitle(), QStringLiteral("Tarnvel Remote"), kStartMs);
        p.send("lang zh-CN");
        QCOMPARE(p.waitLine(QStringLiteral("lang")), QStringLiteral("lang"));
        // There is no waiting here on purpose: the driver answers "lang" after ChangeLanguage()
        // has returned, and by then the new page must already be the one served.
        QCOMPARE(pageTitle(), QStringLiteral("Tarnvel 遥控"));
        p.send("lang zh-TW");
        QCOMPARE(p.waitLine(QStringLiteral("lang")), QStringLiteral("lang"));
        QCOMPARE(pageTitle(), QStringLiteral("Tarnvel 遙控"));
        p.send("quit");
        QVERIFY(p.finished());
    }

    void resetMarkerGivesDefaultsAndAFreshRunlog() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        {  // a first run writes its files
            DriverProcess p(m_driver, home.path());
            QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
            p.send("quit");
            QVERIFY(p.finished());
        }
        QJsonObject cfg = QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json"))).object();
        QVERIFY(!cfg.isEmpty());
        // Any port other than the default would do. The program has to be seen dropping it, both
        // from the settings and from NetPort.cfg, which is given the same number below.
        cfg.insert(QStringLiteral("NetPort"), 12345);
        writeFile(data + QStringLiteral("/tqsettings.json"), QJsonDocument(cfg).toJson());
        writeFile(data + QStringLiteral("/NetPort.cfg"), "\xEF\xBB\xBF" "12345");
        writeFile(data + QStringLiteral("/runlog/runinfo200001.txt"), "[2000-01-01 00:00:00]old\n");
        // The two files check different things: index.html must come back with new content, while
        // left-over.txt, which is no part of a fresh web root, must be gone.
        writeFile(data + QStringLiteral("/WebRoot/index.html"), "old");
        writeFile(data + QStringLiteral("/WebRoot/left-over.txt"), "old");
        // The marker is empty, so it is its presence that asks for the reset. The program has to
        // remove it, or the next start would reset again.
        writeFile(data + QStringLiteral("/resetflag"), "");

        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        QVERIFY(!QFile::exists(data + QStringLiteral("/resetflag")));
        cfg = QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json"))).object();
        QCOMPARE(cfg.value(QStringLiteral("NetPort")).toInt(), 58717);
        // Only the end is compared, which leaves room for the byte order mark in front of the
        // number.
        QVERIFY(readAll(data + QStringLiteral("/NetPort.cfg")).endsWith("58717"));
        QCOMPARE(runlogFiles(data).size(), 1);
        QVERIFY(!runlogText(data).contains(QStringLiteral("old")));
        // The run that prepared the folder also wrote such an entry. A count of 1 shows that its
        // run log went too, and not just the old file placed by hand.
        QCOMPARE(runlogText(data).count(QStringLiteral("Program started")), 1);
        // The reset removes the whole web root; the server then unpacks a fresh one.
        QVERIFY(!QFile::exists(data + QStringLiteral("/WebRoot/left-over.txt")));
        QVERIFY(readAll(data + QStringLiteral("/WebRoot/index.html")) != "old");
        p.send("quit");
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
    }

    void clockLeftOffScreenIsPulledOntoThePrimaryScreen() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        {
            // This run is there to write a complete settings file, so that only the position in it
            // has to be changed.
            DriverProcess p(m_driver, home.path());
            QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
            p.send("quit");
            QVERIFY(p.finished());
        }
        QJsonObject cfg = QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json"))).object();
        QJsonObject rect = cfg.value(QStringLiteral("WndRect")).toObject();
        rect.insert(QStringLiteral("X"), 5000);  // a screen that is no longer attached
        rect.insert(QStringLiteral("Y"), 4000);
        cfg.insert(QStringLiteral("WndRect"), rect);
        writeFile(data + QStringLiteral("/tqsettings.json"), QJsonDocument(cfg).toJson());

        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        p.send("rect");
        // Only the position is checked, and the size may be anything. The blank after 60 keeps a
        // value such as 600 from passing.
        QVERIFY(p.waitLine(QStringLiteral("rect: ")).startsWith(QStringLiteral("rect: 100 60 ")));
        p.send("quit");
        QVERIFY(p.finished());
        rect = QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json"))).object().value(QStringLiteral("WndRect")).toObject();
        QCOMPARE(rect.value(QStringLiteral("X")).toInt(), 100);
        QCOMPARE(rect.value(QStringLiteral("Y")).toInt(), 60);
    }

    // A valid settings file may hold any clock size: the program starts with it, draws a
    // clock no larger than the screen and needs about the memory of a normal start.
    void hugeClockSizeStartsAndRuns() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        // VmHWM is the highest resident memory the process has had so far. It is read while the
        // process runs, since its entry under /proc goes with it. "VmHWM:  81234 kB" gives 81234,
        // and a status without that line gives -1.
        auto peakKiB = [](DriverProcess& p) {
            const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(p.proc().processId()));
            const auto m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromUtf8(status));
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        // Does one whole run and gives its peak memory, or -1 when the start, the rectangle, the
        // drawing or the quit is not as expected. Callers therefore only need to check for a value
        // above 0.
        auto startAndMeasure = [&](const QByteArray& expectedRect) {
            DriverProcess p(m_driver, home.path());
            if (p.waitLine(QStringLiteral("started")) != QStringLiteral("started")) return qint64(-1);
            p.send("rect");
            const QString rect = p.waitLine(QStringLiteral("rect: "));
            // The expected text begins with a blank, so " 1920 1080" matches "rect: 0 0 1920 1080"
            // but not a width of 11920.
            if (!expectedRect.isEmpty() && !rect.endsWith(QString::fromUtf8(expectedRect))) {
                qWarning() << "clock rectangle" << rect;
                return qint64(-1);
            }
            // The clock's image drawn (its place on the screen no longer the black desktop)
            // before the peak is read.
            const QStringList r = rect.mid(6).split(QLatin1Char(' '));
            // An answer that does not have four parts gives an empty rectangle. Its drawn share is
            // 0, so the run fails below and no wrong area is measured.
            const QRect where = r.size() == 4 ? QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()) : QRect();
            const QString shot = home.filePath(QStringLiteral("screen.png"));
            // The first function takes the picture, the second measures it and the third says when
            // the measure is good enough: more than half of the clock's area no longer black.
            const auto drawn = picturechecks::shootUntil(
                [&] {
                    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
                    return QImage(shot);
                },
                [&](const QImage& screen) { return drawnShare(screen, where); }, [](double share) { return share > 0.5; }, 20000);
            if (drawn.measure <= 0.5) {
                qWarning() << "the clock was not drawn:" << drawn.measure << "of" << rect << "not black";
                return qint64(-1);
            }
            const qint64 peak = peakKiB(p);
            p.send("quit");
            return p.finished() && p.exitCode() == 0 ? peak : qint64(-1);
        };
        QVERIFY(startAndMeasure({}) > 0);  // the first start writes the settings file
        // The reference is the second start, so that both runs being compared find a settings file
        // and neither includes the work of a first start.
        const qint64 normal = startAndMeasure({});
        QVERIFY(normal > 0);

        QJsonObject cfg = QJsonDocument::fromJson(readAll(data + QStringLiteral("/tqsettings.json"))).object();
        QJsonObject rect = cfg.value(QStringLiteral("WndRect")).toObject();
        // larger than the screen but within what the settings accept before the screens are
        // known (a side beyond every screen is stored as the default)
        rect.insert(QStringLiteral("Width"), 16000);
        // At 4 bytes a pixel, an image of 16000 by 16000 takes 1,000,000 KiB, while one of 1920 by
        // 1080 takes 8100 KiB. Drawing at the stored size would therefore stand out clearly in the
        // peak.
        rect.insert(QStringLiteral("Height"), 16000);
        cfg.insert(QStringLiteral("WndRect"), rect);
        writeFile(data + QStringLiteral("/tqsettings.json"), QJsonDocument(cfg).toJson());

        const qint64 huge = startAndMeasure(" 1920 1080");  // the screen's size
        QVERIFY(huge > 0);
        qInfo("peak RSS: normal clock %lld KiB, huge clock %lld KiB", normal, huge);
#ifdef TARNVEL_SANITIZED
        // AddressSanitizer's shadow memory and quarantine make peak RSS follow its own bookkeeping,
        // not the clock's image: the ratio says nothing in that build.
        qInfo("sanitizer build: the peak RSS ratio is not checked");
#else
        // Allows 1.6 times the normal peak in whole numbers: with 100000 KiB for the normal clock,
        // the huge one may reach 160000 KiB.
        QVERIFY2(huge <= normal * 16 / 10, qPrintable(QStringLiteral("peak %1 KiB, normal %2 KiB").arg(huge).arg(normal)));
#endif
    }

    void failureInASlotShowsTheErrorReportAndRunsOn() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        p.send("throw");
        QCOMPARE(p.waitLine(QStringLiteral("thrown")), QStringLiteral("thrown"));
        QString windows;
        QElapsedTimer t;
        t.start();
        do {  // the report is posted to the UI thread
            p.send("windows");
            windows = p.waitLine(QStringLiteral("windows: "));
        } while (!windows.contains(QStringLiteral("An Error Occurred")) && t.elapsed() < tvtest::scaled(5000));
        QVERIFY2(windows.contains(QStringLiteral("An Error Occurred")), qPrintable(windows));
        const QString log = QString::fromUtf8(readAll(data + QStringLiteral("/logs/log.txt")));
        // The entry must carry the exception's own text, so that the log tells what failed and not
        // only that something did.
        QVERIFY2(log.contains(QStringLiteral("[Fatal]")) && log.contains(QStringLiteral("UI线程未处理异常")) &&
                     log.contains(QStringLiteral("failure thrown in a slot")),
                 qPrintable(log));
        QVERIFY(QFile::exists(data + QStringLiteral("/ErrorFlag.txt")));
        QVERIFY(p.running());
        p.send("rect");  // still answering
        QVERIFY(!p.waitLine(QStringLiteral("rect: ")).isEmpty());
        p.send("quit");
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
    }

    void failureInAThreadShowsOneErrorReportAndRunsOn() {
        QTemporaryDir home;
        const QString data = dataOf(home);
        const QString logPath = data + QStringLiteral("/logs/log.txt");
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        // Counts the title among the visible windows, so two reports open at once give 2 and fail,
        // where a plain search for the title would pass.
        const auto reportsOpen = [&p] {
            p.send("windows");
            return p.waitLine(QStringLiteral("windows: ")).count(QStringLiteral("An Error Occurred"));
        };
        p.send("throwthread");
        QCOMPARE(p.waitLine(QStringLiteral("thrown")), QStringLiteral("thrown"));
        QTRY_COMPARE_WITH_TIMEOUT(reportsOpen(), 1, kStartMs);
        const QString log = QString::fromUtf8(readAll(logPath));
        QVERIFY2(log.contains(QStringLiteral("[Fatal]")) && log.contains(QStringLiteral("Thrower")) &&
                     log.contains(QStringLiteral("failure thrown in a thread")),
                 qPrintable(log));
        // a second failure while the report is open is only logged
        p.send("throwthread");
        QCOMPARE(p.waitLine(QStringLiteral("thrown")), QStringLiteral("thrown"));
        // The log line must be awaited before the count. Checked earlier, a count of 1 could
        // merely mean that the second failure had not been handled yet.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(readAll(logPath)).contains(QStringLiteral("An error report is already open")), kStartMs);
        QCOMPARE(reportsOpen(), 1);
        QVERIFY(p.running());
        p.send("rect");  // still answering
        QVERIFY(!p.waitLine(QStringLiteral("rect: ")).isEmpty());
        p.send("quit");
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
    }

    void errorReportSubmitSendsTheEditedTextThenEnds() {
        ErrorReportRun run;
        throwIntoErrorReport(run, m_driver);
        QVERIFY(!run.report.isEmpty());
        const QRect r = run.report;
        DriverProcess* p = run.program.get();
        // the user adds a line at the end of the description, then Submit & Exit (the
        // right one of the two 100-wide buttons at the bottom right)
        clickAt(r.center());
        // The click in the middle gives the description the focus and puts the cursor somewhere in
        // its text. Ctrl+End moves it to the end, which the check on the end of the sent text
        // relies on.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" seen by the user")});
        // 11 is the margin, 50 half of the button's width, and 12 more pixels up lead into the
        // button. A report of 600 by 400 at 300,200 has its right edge at 899 and its bottom at
        // 599, so the click goes to 838,576.
        clickAt(QPoint(r.right() - 11 - 50, r.bottom() - 11 - 12));
        // the program waits until the user has read the outcome
        const QString messages = waitForThanks(*p);
        QVERIFY2(messages.contains(QStringLiteral("Thank you for your feedback!")), qPrintable(messages));
        QVERIFY(p->running());
        const QList<QList<reportreceiver::Part>> posts = run.receiver.posts();
        QCOMPARE(posts.size(), 1);
        using reportreceiver::Receiver;
        QCOMPARE(Receiver::part(posts[0], QStringLiteral("whereFrom")).body, QByteArray("ErrorReport"));
        QCOMPARE(Receiver::part(posts[0], QStringLiteral("FeedbackEmail")).body, QByteArray("/"));
        const QString content = QString::fromUtf8(Receiver::part(posts[0], QStringLiteral("IssueContent")).body);
        // Both parts matter: the failure's text written by the program and the words typed by the
        // user have to arrive in the same field.
        QVERIFY2(content.contains(QStringLiteral("failure thrown in a slot")) && content.endsWith(QStringLiteral(" seen by the user")),
                 qPrintable(content));
        // The program is waiting for this box, so it ends only after the box is closed.
        QVERIFY(closeNotice());
        QVERIFY(p->finished());
        QCOMPARE(p->exitCode(), 0);
        const QString log = QString::fromUtf8(readAll(dataOf(run.home) + QStringLiteral("/logs/log.txt")));
        QVERIFY(log.contains(QStringLiteral("[Error]❌ [ErrorReport.OnOkButtonClick]Exit(0)")));
        QVERIFY(log.contains(QStringLiteral("[PostInformationToServer] Upload success.")));
    }

    // The remote-control dialog, open beside the error report with the pairing key as its
    // link and QR code, is not in the screenshot the report sends, and comes back after it.
    void errorReportScreenshotLeavesTheRemoteDialogOut() {
        ErrorReportRun run;
        throwIntoErrorReport(run, m_driver, "remote");
        QVERIFY(!run.report.isEmpty());
        DriverProcess* p = run.program.get();
        const QStringList at = run.beforeAnswer.mid(8).split(QLatin1Char(' '));
        // mid(8) has dropped "remote: ". When the dialog did not open, the answer "remote: none"
        // leaves a single part and the case stops here, before the numbers are used.
        QVERIFY2(at.size() == 4, qPrintable(run.beforeAnswer));
        const QRect dialog(at[0].toInt(), at[1].toInt(), at[2].toInt(), at[3].toInt());
        const QString key = QString::fromLatin1(readAll(dataOf(run.home) + QStringLiteral("/pairing.key"))).trimmed();
        QVERIFY(!key.isEmpty());
        const QString shot = run.temp.filePath(QStringLiteral("before.png"));
        QImage before;
        // The code must be readable in a picture taken beforehand. Without that proof, not finding
        // the key in the sent picture would mean nothing. The comma operator takes a new
        // screenshot at each try, and the dialog is enlarged to twice its size for the reader.
        QTRY_VERIFY_WITH_TIMEOUT(
            (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}), before = QImage(shot),
             !before.isNull() &&
                 picturechecks::zbar(before.copy(dialog).scaled(dialog.size() * 2), run.temp.filePath(QStringLiteral("dialog.png")))
                     .endsWith(QStringLiteral("#key=") + key)),
            tvtest::scaled(30000));
        const QRect r = run.report;
        const QPoint submit(r.right() - 11 - 50, r.bottom() - 11 - 12);
        // The driver has moved the dialog to 40,40. If it covered the button, the click would land
        // on the dialog and nothing would be submitted.
        QVERIFY(!dialog.contains(submit));
        clickAt(submit);
        const QString messages = waitForThanks(*p);
        QVERIFY2(messages.contains(QStringLiteral("Thank you for your feedback!")), qPrintable(messages));
        const QList<QList<reportreceiver::Part>> posts = run.receiver.posts();
        QCOMPARE(posts.size(), 1);
        const QString zip = run.temp.filePath(QStringLiteral("got.zip"));
        writeFile(zip, reportreceiver::Receiver::part(posts[0], QStringLiteral("infoFiles")).body);
        QProcess unz;
        // With -p, unzip writes the entry to standard output, so the picture is decoded from
        // memory without unpacking the archive.
        unz.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("screen_0.png")});
        QVERIFY(unz.waitForFinished(tvtest::scaled(30000)));
        const QImage sent = QImage::fromData(unz.readAllStandardOutput(), "PNG");
        // Equal sizes are needed because the dialog's rectangle from the first picture is applied
        // to the second one as it stands.
        QCOMPARE(sent.size(), before.size());
        const double kept = picturechecks::stillShown(before, sent, dialog);
        // Saved ahead of the checks, so the picture can still be looked at when one of them fails.
        sent.save(QStringLiteral(TARNVEL_TEST_DIR "/error-report-sent-screen.png"));
        QVERIFY2(kept < 0.2, qPrintable(QStringLiteral("%1 of the dialog is in the picture sent").arg(kept)));
        QVERIFY(!picturechecks::zbar(sent, run.temp.filePath(QStringLiteral("sent.png"))).contains(key));
        // the dialog is back
        QString windows;
        QElapsedTimer t;
        t.start();
        do {
            p->send("windows");
            windows = p->waitLine(QStringLiteral("windows: "));
        } while (!windows.contains(QStringLiteral("Remote Control")) && t.elapsed() < tvtest::scaled(10000));
        QVERIFY2(windows.contains(QStringLiteral("Remote Control")), qPrintable(windows));
        QVERIFY(closeNotice());
        QVERIFY(p->finished());
    }

    void errorReportCloseSendsNothing() {
        ErrorReportRun run;
        throwIntoErrorReport(run, m_driver);
        QVERIFY(!run.report.isEmpty());
        const QRect r = run.report;
        DriverProcess* p = run.program.get();
        // Counted from the right: 11 of margin, 100 for the other button, 10 between the two and
        // 50 to the middle of this one. With the right edge at 899 and the bottom at 599 that is
        // 728,576.
        clickAt(QPoint(r.right() - 11 - 100 - 10 - 50, r.bottom() - 11 - 12));  // Close & Exit
        QVERIFY(p->finished());
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(run.receiver.posts().isEmpty());
        // The program ran with TMPDIR set to this folder, so a log package made in the temporary
        // folder and left behind would be found here.
        QVERIFY(QDir(run.temp.path()).entryList({QStringLiteral("TQ_logs_*")}, QDir::AllEntries).isEmpty());
        QVERIFY(QString::fromUtf8(readAll(dataOf(run.home) + QStringLiteral("/logs/log.txt")))
                    .contains(QStringLiteral("[Information] [ErrorReport.OnCancelButtonClick]Exit(0)")));
    }

    void missingPanesightEndsWithExitCodeOne() {
        QTemporaryDir home, folder;
        const QString bin = QStringLiteral(TARNVEL_BIN_DIR);
        // The program is copied, not linked, so that its own folder is the temporary one. Through
        // a link, Linux would report the folder of the real file, where the library may well be
        // present.
        QVERIFY(QFile::copy(bin + QStringLiteral("/Tarnvel"), folder.filePath(QStringLiteral("Tarnvel"))));
        for (const char* lib : {"Paneprobe.so", "libminiaudio.so"})
            QVERIFY(QFile::link(bin + QLatin1Char('/') + QLatin1String(lib), folder.filePath(QLatin1String(lib))));
        // This is the program itself and not the driver, so there is no "started" line to wait for
        // and no command to send. Its progress is followed through the log file and the screen.
        DriverProcess p(folder.filePath(QStringLiteral("Tarnvel")), home.path());
        const QString log = dataOf(home) + QStringLiteral("/logs/log.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(readAll(log)).contains(QStringLiteral("Dependency Check Failed: ")), kStartMs);
        QVERIFY(QString::fromUtf8(readAll(log)).contains(
            QStringLiteral("[Fatal]🚫 Dependency Check Failed: [Missing] Panesight.so: File not found in the execution directory.\n")));
        // the message box is on the screen; the program waits for it
        QString id;
        // The search runs until the box is there. section() keeps the first line only, because
        // xdotool prints one id per line and the focus command takes one.
        QTRY_VERIFY_WITH_TIMEOUT(!(id = [] {
                                       QProcess x;
                                       x.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                           QStringLiteral("--name"), QStringLiteral("^Notice$")});
                                       x.waitForFinished(tvtest::scaled(3000));
                                       return QString::fromUtf8(x.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0);
                                   }()).isEmpty(),
                                 kStartMs);
        QVERIFY(p.running());
        QVERIFY(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) == 0);
        QVERIFY(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}) == 0);
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(!QFile::exists(dataOf(home) + QStringLiteral("/app.pid")));
    }

    void twentyStartQuitCycles() {
        QTemporaryDir home;
        // All cycles share one data folder, so anything a run leaves behind meets the next start,
        // and the logs collect the entries of all of them.
        for (int i = 0; i < 20; ++i) {
            DriverProcess p(m_driver, home.path());
            QVERIFY2(p.waitLine(QStringLiteral("started")) == QStringLiteral("started"), qPrintable(QString::number(i)));
            p.send("quit");
            QVERIFY(p.finished());
            QCOMPARE(p.exitCode(), 0);
            if (i == 0) {  // the later runs also start and stop the hot-key hook
                const QString file = dataOf(home) + QStringLiteral("/tqsettings.json");
                QJsonObject cfg = QJsonDocument::fromJson(readAll(file)).object();
                // The key must be spelled exactly as here, since it is the name used in the
                // settings file. Under another spelling, the later runs would not turn the hook
                // on.
                cfg.insert(QStringLiteral("EnabelManualCtrol"), true);
                writeFile(file, QJsonDocument(cfg).toJson());
            }
        }
        // One closing entry for each of the 20 runs. A run ended by the watchdog writes none and
        // would lower the count, even though its exit code is 0 as well.
        QCOMPARE(runlogText(dataOf(home)).count(QStringLiteral("Program closed")), 20);
        QVERIFY(!QString::fromUtf8(readAll(dataOf(home) + QStringLiteral("/logs/log.txt"))).contains(QStringLiteral("触发强杀机制")));

        // One more run quits while a delayed fade-out is pending: an orderly end at once.
        DriverProcess p(m_driver, home.path());
        QCOMPARE(p.waitLine(QStringLiteral("started")), QStringLiteral("started"));
        p.send("fade");
        QCOMPARE(p.waitLine(QStringLiteral("fading")), QStringLiteral("fading"));
        QElapsedTimer t;
        t.start();
        p.send("quit");
        QVERIFY(p.finished());
        QCOMPARE(p.exitCode(), 0);
        // A quit that waited for the fade's 5 s delay would take longer; the margin is for a
        // loaded machine and the sanitizer build's exit (1.9 s seen there at load 25).
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        const QString log = QString::fromUtf8(readAll(dataOf(home) + QStringLiteral("/logs/log.txt")));
        QVERIFY(!log.contains(QStringLiteral("触发强杀机制")));
        // The log holds all runs so far, and the earlier ones ended with "Application Stopped"
        // too. Cutting at the last start keeps them from passing the check in place of this run.
        const QString lastRun = log.mid(log.lastIndexOf(QStringLiteral("Application starting...")));
        QVERIFY2(lastRun.contains(QStringLiteral("Application Stopped")), qPrintable(lastRun));
    }
};

QTEST_GUILESS_MAIN(TestShellProcess)
#include "test_shell_process.moc"
