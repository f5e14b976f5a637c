// The main log, the timing log, the error flag and the shared helpers.

#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/DeleteFileSafe.h"
#include "base/FireAndForget.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include "../../tools/TimeScale.h"

using namespace std::chrono;

namespace {

// A missing file and an empty one both give an empty array, so a comparison with empty bytes also
// holds when the log never created its file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorted by name, which for the zero-padded numbers and months in the log names is also oldest to
// newest. A missing folder gives an empty list.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

// Local wall time (the tests run with TZ=UTC).
system_clock::time_point at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s, ms));
    return system_clock::time_point(milliseconds(t.toMSecsSinceEpoch()));
}

}  // namespace

// Each test gets its own temporary data folder and the same starting wall time, then configures
// the log itself, often with other options. cleanup() closes the log before the next init()
// replaces the folder, so no log is open on a folder being deleted.
class TestLogs : public QObject {
    Q_OBJECT

    tv::ManualClock m_clock{at(2025, 12, 1, 9, 30, 5, 123)};
    std::unique_ptr<QTemporaryDir> m_dir;
    Log::Options m_quiet;

    QString data() const { return m_dir->path(); }
    QString logFile(const QString& name = QStringLiteral("log.txt")) const { return data() + "/logs/" + name; }

private slots:
    void initTestCase() {
        // The logs take their time stamps from this clock, which moves only when a test sets it;
        // that is why whole lines can be compared byte for byte. It is taken out again at the end,
        // before the member it points to is destroyed.
        tv::setClock(&m_clock);
        m_quiet.console = false;
    }
    void cleanupTestCase() { tv::setClock(nullptr); }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_clock.setWall(at(2025, 12, 1, 9, 30, 5, 123));
    }
    void cleanup() { Log::CloseAndFlush(); }

    void lineFormat_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("exception");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray t = "2025-12-01 09:30:05.123 ";
        // Debug lies below what the log writes here, so the expected content is nothing at all.
        QTest::newRow("debug") << int(LogLevel::Debug) << QString() << QByteArray();
        QTest::newRow("information") << int(LogLevel::Information) << QString() << t + "[Information] hello 世界\n";
        QTest::newRow("warning") << int(LogLevel::Warning) << QString() << t + "[Warning]⚠️ hello 世界\n";
        QTest::newRow("error") << int(LogLevel::Error) << QString() << t + "[Error]❌ hello 世界\n";
        // The failure text follows on a line of its own, without time stamp or level.
        QTest::newRow("fatal+failure") << int(LogLevel::Fatal) << QStringLiteral("std::runtime_error: boom")
                                       << t + "[Fatal]🚫 hello 世界\nstd::runtime_error: boom\n";
    }
    void lineFormat() {
        QFETCH(int, level);
        QFETCH(QString, exception);
        QFETCH(QByteArray, expected);
        Log::Configure(data(), m_quiet);
        Log::Write(LogLevel(level), QStringLiteral("hello 世界"), exception);
        // The log is still open at this point, so a line has to be readable in the file as soon as
        // Write returns. Many tests below read the log in the same way.
        QCOMPARE(readAll(logFile()), expected);
    }

    // Names from outside (a PDF named with line breaks) cannot split an event or forge a
    // record: control characters reach both logs escaped.
    void controlCharactersAreEscaped_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QStringLiteral("deck 世界.pdf") << QByteArray("deck 世界.pdf");
        // The name carries a line break and then what looks like a second timing record. The break
        // must come out as a backslash and an n, which keeps everything in one record.
        QTest::newRow("forged record")
            << QStringLiteral("a.pdf, Actual Duration: 1 Seconds\n[2025-12-01 09:30:05]End Show: b.pdf")
            << QByteArray("a.pdf, Actual Duration: 1 Seconds\\n[2025-12-01 09:30:05]End Show: b.pdf");
        QTest::newRow("CR LF tab") << QStringLiteral("a\r\nb\tc") << QByteArray("a\\r\\nb\\tc");
        // Controls below 0x100 are written as \x and two hex digits, so 0x1b becomes \x1b. The
        // printable [2J after it stays, harmless as plain text without the escape character.
        QTest::newRow("other controls") << QStringLiteral("a\x01\x1b[2Jb\x7f") << QByteArray("a\\x01\\x1b[2Jb\\x7f");
        QTest::newRow("C1 and separators") << QString(QStringLiteral("a") + QChar(0x85) + QChar(0x2028) + QChar(0x2029))
                                           << QByteArray("a\\x85\\u2028\\u2029");
        // Existing backslashes are not doubled, so paths stay readable. The \n in this path is two
        // ordinary characters and not an escaped line break.
        QTest::newRow("backslashes stay") << QStringLiteral("C:\\talks\\n.pdf") << QByteArray("C:\\talks\\n.pdf");
        // a right-to-left override would turn the rest of the record around when shown
        QTest::newRow("right-to-left override") << QString(QStringLiteral("budget") + QChar(0x202E) + QStringLiteral("slx.pdf"))
                                                << QByteArray("budget\\u202eslx.pdf");
        QTest::newRow("marks, embeddings, isolates")
            << QString(QChar(0x200E) + QString(QChar(0x200F)) + QChar(0x061C) + QChar(0x202A) + QChar(0x202B) + QChar(0x202C) +
                       QChar(0x202D) + QChar(0x2066) + QChar(0x2067) + QChar(0x2068) + QChar(0x2069))
            << QByteArray("\\u200e\\u200f\\u061c\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069");
        // right-to-left letters are text, not formatting: they stay (as do the neighbours of the range)
        QTest::newRow("Hebrew and Arabic letters stay") << QString(QStringLiteral("שלום عرض") + QChar(0x2065) + QChar(0x202F))
                                                       << (QStringLiteral("שלום عرض") + QChar(0x2065) + QChar(0x202F)).toUtf8();
    }
    void controlCharactersAreEscaped() {
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        Log::Configure(data(), m_quiet);
        RunLog::Information(QStringLiteral("End Show: ") + name);
        Log::Information(QStringLiteral("doMission:【") + name + QStringLiteral("】"));
        // The name also goes in as the exception text, which must be escaped separately from the
        // message. The one real break inside the error event is the one the log itself puts
        // between the two.
        Log::Error(QStringLiteral("failed: ") + name, std::runtime_error(name.toStdString()));
        QCOMPARE(readAll(data() + "/runlog/runinfo202512.txt"), "[2025-12-01 09:30:05]End Show: " + written + "\n");
        const QByteArray t = "2025-12-01 09:30:05.123 ";
        QCOMPARE(readAll(logFile()), t + "[Information] doMission:【" + written + "】\n" + t + "[Error]❌ failed: " +
                                         written + "\n" + written + "\n");
    }

    void nothingReachesFilesOutsideConfiguration() {
        // Lines written before Configure are dropped, not kept for later, and lines after
        // CloseAndFlush are dropped too. The error after the close does not even leave the error
        // flag.
        Log::Information(QStringLiteral("before"));
        Log::Configure(data(), m_quiet);
        Log::Information(QStringLiteral("during"));
        Log::CloseAndFlush();
        Log::Error(QStringLiteral("after"));
        RunLog::Information(QStringLiteral("after"));
        QCOMPARE(readAll(logFile()), QByteArray("2025-12-01 09:30:05.123 [Information] during\n"));
        QVERIFY(!QFile::exists(data() + "/ErrorFlag.txt"));
        QVERIFY(filesIn(data() + "/runlog").isEmpty());
    }

    void rollOverKeepsThreeNewest() {
        Log::Configure(data(), m_quiet);
        // The other 39 bytes are the time stamp with its space (24), "[Information] " (14) and the
        // line feed (1), leaving 961 for the message.
        const QString msg(1000 - 39, QLatin1Char('x'));  // a 1000-byte line
        int lines = 0;
        while (!QFile::exists(logFile("log_001.txt"))) {
            Log::Information(msg);
            // Ends the test when no second file ever appears, instead of filling the disk in an
            // endless loop.
            QVERIFY(++lines < 1000);
        }
        // The first file took lines until it reached the limit; the line that found it full went on.
        QCOMPARE(lines, 308 + 1);
        QCOMPARE(QFileInfo(logFile()).size(), 308 * 1000);
        while (!QFile::exists(logFile("log_003.txt"))) Log::Information(msg);
        // Opening log_003.txt made a fourth file, so the oldest, log.txt, was deleted.
        QCOMPARE(filesIn(data() + "/logs"), QStringList({"log_001.txt", "log_002.txt", "log_003.txt"}));
        QCOMPARE(QFileInfo(logFile("log_002.txt")).size(), 308 * 1000);

        // A new run goes on in the newest file.
        Log::CloseAndFlush();
        Log::Configure(data(), m_quiet);
        Log::Warning(QStringLiteral("next run"));
        QVERIFY(readAll(logFile("log_003.txt")).endsWith("[Warning]⚠️ next run\n"));
        QCOMPARE(filesIn(data() + "/logs").size(), 3);
    }

    void timingLogIsMonthly() {
        // The 999 milliseconds must be cut off, not rounded up: the expected lines read 12:00:00.
        m_clock.setWall(at(2025, 1, 15, 12, 0, 0, 999));
        Log::Configure(data(), m_quiet);
        RunLog::Information(QStringLiteral("Program started"));
        Log::CloseAndFlush();
        Log::Configure(data(), m_quiet);  // every run of the month appends to the same file
        RunLog::Information(QStringLiteral("Program closed"));
        QCOMPARE(readAll(data() + "/runlog/runinfo202501.txt"),
                 QByteArray("[2025-01-15 12:00:00]Program started\n[2025-01-15 12:00:00]Program closed\n"));

        // 31 more months: the 32nd file deletes the oldest.
        for (int i = 1; i <= 31; ++i) {
            // i counts months after January 2025: 1 gives February 2025, 12 gives 2026 and month
            // 1, and 31 gives 2027 and month 8. The file is chosen at each write, so moving the
            // clock is enough and no new Configure is needed.
            m_clock.setWall(at(2025 + i / 12, i % 12 + 1, 15, 12, 0, 0));
            RunLog::Information(QStringLiteral("Program started"));
        }
        const QStringList files = filesIn(data() + "/runlog");
        QCOMPARE(files.size(), 31);
        QCOMPARE(files.first(), QStringLiteral("runinfo202502.txt"));
        QCOMPARE(files.last(), QStringLiteral("runinfo202708.txt"));
    }

    void timingLogStopsAtMonthlyLimit() {
        Log::Options small = m_quiet;
        // The file holds 0, 28 and 56 bytes before the first three lines, each below 60. At 84
        // bytes the remaining two are dropped, and no second file is begun for the month.
        small.runFileLimit = 60;
        Log::Configure(data(), small);
        for (int i = 0; i < 5; ++i) RunLog::Information(QStringLiteral("line %1").arg(i));
        // Each line is 28 bytes: lines are written while the file is below the limit.
        QCOMPARE(readAll(data() + "/runlog/runinfo202512.txt").count('\n'), 3);
        // The limit applies to each month's file, so the turn of the month lets lines through
        // again.
        m_clock.setWall(at(2026, 1, 2, 0, 0, 0));
        RunLog::Information(QStringLiteral("new month"));
        QCOMPARE(readAll(data() + "/runlog/runinfo202601.txt"), QByteArray("[2026-01-02 00:00:00]new month\n"));
    }

    void errorFlagEvenWhenLogCannotBeWritten() {
        // A folder in the file's place makes opening fail for root as well, which removed write
        // permission would not do.
        QVERIFY(QDir().mkpath(logFile()));  // a folder where log.txt should be
        Log::Configure(data(), m_quiet);
        const QString flag = data() + "/ErrorFlag.txt";
        Log::Information(QStringLiteral("info"));
        Log::Warning(QStringLiteral("warn"));
        QVERIFY(!QFile::exists(flag));
        Log::Error(QStringLiteral("error"));
        QVERIFY(QFile::exists(flag));
        // The flag speaks by existing; it holds no text.
        QCOMPARE(QFileInfo(flag).size(), 0);

        // An existing flag is emptied.
        {
            // The scope closes the file, so "old" has reached the disk before Fatal has to empty
            // it.
            QFile f(flag);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        Log::Fatal(QStringLiteral("fatal"), std::runtime_error("boom"));
        QCOMPARE(QFileInfo(flag).size(), 0);
    }

    void deleteFileSafe() {
        const QString file = data() + "/gone.txt";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        tv::deleteFileSafe(file);
        QVERIFY(!QFile::exists(file));
        tv::deleteFileSafe(file);  // missing: nothing happens
        QVERIFY(QDir().mkpath(data() + "/folder"));
        // A folder cannot be deleted as a file. Unlike a missing file, this failure is reported,
        // as a std::system_error.
        QVERIFY_THROWS_EXCEPTION(std::system_error, tv::deleteFileSafe(data() + "/folder"));
    }

    void fireAndForgetLogsCallerPosition() {
        Log::Configure(data(), m_quiet);
        // The task must start on the very next line: the log is expected to name the position of
        // the FireAndForget call, and any line put in between makes this number wrong.
        const int line = __LINE__ + 1;
        TaskExtensions::FireAndForget([] { throw std::runtime_error("boom"); });
        const QByteArray expected = QStringLiteral("[FireAndForget 异常] 触发位置: %1:%2 (").arg(__FILE__).arg(line).toUtf8();
        // The exception is logged some time after the call returns, so the file is read again and
        // again until the text appears or time runs out.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFile()).contains(expected), tvtest::scaled(5000));
        const QByteArray log = readAll(logFile());
        QVERIFY(log.contains("[Error]❌ "));
        QVERIFY(log.contains("fireAndForgetLogsCallerPosition"));
        QVERIFY(log.contains("\n异常详情: boom\n"));
        QVERIFY(QFile::exists(data() + "/ErrorFlag.txt"));
    }

    void fireAndForgetHandler() {
        Log::Configure(data(), m_quiet);
        // The handler writes to these locals by reference, so the test has to wait for it before
        // returning. No lock is needed because the handler runs on the UI thread, while the wait
        // below processes events.
        QString seen;
        bool onUiThread = false;
        TaskExtensions::FireAndForget([] { throw std::runtime_error("handled"); },
                                      [&](std::exception_ptr e) {
                                          onUiThread = QThread::currentThread() == qApp->thread();
                                          try {
                                              std::rethrow_exception(e);
                                          } catch (const std::exception& ex) {
                                              seen = QString::fromUtf8(ex.what());
                                          }
                                      });
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("handled"), tvtest::scaled(5000));
        QVERIFY(onUiThread);
        // An exception given to a handler is not logged as an error as well, so no flag appears.
        QVERIFY(!QFile::exists(data() + "/ErrorFlag.txt"));

        // The handler's own exception must not escape into the event loop; it is caught and logged
        // under a different heading, with the handler's text and not the task's.
        TaskExtensions::FireAndForget([] { throw std::runtime_error("first"); },
                                      [](std::exception_ptr) { throw std::runtime_error("handler broke"); });
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFile()).contains("[FireAndForget 异常处理器出错] handler broke\n"), tvtest::scaled(5000));
    }

    void versionAndRegion() {
        // Everything from the plus sign on is cut; without one the text stays whole, and an empty
        // text stays empty.
        QCOMPARE(tv::versionFromInformational("7.0.1+build.5.abc"), QStringLiteral("7.0.1"));
        QCOMPARE(tv::versionFromInformational("7.0.1"), QStringLiteral("7.0.1"));
        QCOMPARE(tv::versionFromInformational(""), QString(""));
        // the version stamped into this build, without any build suffix
        QCOMPARE(commonFuns::getPVer(), QStringLiteral(TARNVEL_TEST_STAMPED_VERSION));

        // Region and culture must both fit. CN with zh-TW or en-US fails on the culture, HK with
        // zh-CN on the region; zh-Hans counts with or without a region after it.
        const struct { const char* region; const char* culture; bool cn; } cases[] = {
            {"CN", "zh-CN", true}, {"CN", "zh-Hans", true}, {"CN", "zh-Hans-CN", true},
            {"CN", "zh-TW", false}, {"HK", "zh-CN", false}, {"CN", "en-US", false},
        };
        for (const auto& c : cases) QCOMPARE(tv::isMainlandChina(c.region, c.culture), c.cn);

        const QString url = commonFuns::getWebUrl(QStringLiteral("api/upload"));
        // Only the scheme and the end of the address are checked, which also shows that a single
        // slash joins host and path.
        QVERIFY2(url.startsWith("https://") && url.endsWith(".example.com/api/upload"), qPrintable(url));
    }

    void roamingPathIsCreated() {
        const QString base = data() + "/config/nested";
        // Two levels that do not exist yet, so the call has to create the whole path and not just
        // its last folder.
        qputenv("XDG_CONFIG_HOME", base.toUtf8());
        QCOMPARE(commonFuns::GetRealRoamingPath(), base);
        QVERIFY(QFileInfo(base).isDir());
        QCOMPARE(commonFuns::DataFolder(), base + "/Tarnvel");
        // a relative value is ignored, as the XDG rules say
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(commonFuns::GetRealRoamingPath(), QDir::homePath() + "/.config");
        QVERIFY(!QFileInfo::exists("relative"));
        qunsetenv("XDG_CONFIG_HOME");
    }

    void builtInSoundCopies() {
        // Moves the temporary folder into the test's own, so that sounds left by the real program
        // are neither used nor changed.
        qputenv("TMPDIR", data().toUtf8());
        const QString folder = commonFuns::SoundFolder();
        QVERIFY(folder.startsWith(data() + "/Tarnvel_Sounds"));

        // Only built-in names; nothing is created for others.
        for (const char* bad : {"nosuch.mp3", "../chime.mp3", "", "/etc/passwd"})
            QCOMPARE(commonFuns::GetPhysicalPathFromResource(bad), QString());
        // Neither asking for the folder's path nor refusing a name has created it; the first
        // built-in sound does.
        QVERIFY(!QFileInfo::exists(folder));

        const QString path = commonFuns::GetPhysicalPathFromResource("chime.mp3");
        QCOMPARE(path, folder + "/chime.mp3");
        QCOMPARE(readAll(path), readAll(":/Assets/Sounds/chime.mp3"));
        // Qt keeps permissions as one hex digit per class, so 0x0077 covers group and others.
        QCOMPARE(QFileInfo(folder).permissions() & 0x0077, 0);  // no group or other access
        QCOMPARE(filesIn(folder), QStringList{"chime.mp3"});    // no temp file left behind
        // A second request finds the copy in place and gives the same path.
        QCOMPARE(commonFuns::GetPhysicalPathFromResource("chime.mp3"), path);

        // A folder this user does not own is never used.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(::mkdir(QFile::encodeName(folder).constData(), 0777) == 0);
        // Only root can give a folder to another user, so the foreign owner is tried only then.
        // Root could still write there, which shows that the refusal comes from the check of the
        // owner and not from a failed write.
        if (::geteuid() == 0) {
            QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
            QCOMPARE(commonFuns::GetPhysicalPathFromResource("chime.mp3"), QString());
            QVERIFY(filesIn(folder).isEmpty());
        } else {
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            // The user's own folder with open permissions is put right and used, not refused.
            QVERIFY(!commonFuns::GetPhysicalPathFromResource("chime.mp3").isEmpty());
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, 0);  // tightened
        }
        qunsetenv("TMPDIR");
    }

    void screensOnlyAfterMainWindow() {
        // Holds only while no earlier test has set a main window, since the setting belongs to the
        // whole process.
        QVERIFY(!commonFuns::GetScreensSafe().has_value());
        QWindow window;
        window.resize(1, 1);
        window.show();
        commonFuns::SetMainWindow(&window);
        QVERIFY(commonFuns::GetScreensSafe().has_value());

        // Another thread reads the list the UI thread keeps, without waiting for it: here the
        // UI thread is blocked joining that thread.
        auto fromWorker = [] {
            std::optional<QList<QScreen*>> screens;
            std::unique_ptr<QThread> worker(QThread::create([&] { screens = commonFuns::GetScreensSafe(); }));
            worker->start();
            // A timeout returns a list that is present but empty. That fails the check for a
            // filled list as well as the checks for no list, so a worker that hangs is not
            // mistaken for either answer.
            return worker->wait(QDeadlineTimer(tvtest::scaled(20000))) ? screens : std::optional<QList<QScreen*>>{QList<QScreen*>{}};
        };
        const auto screens = fromWorker();
        QVERIFY(screens.has_value() && !screens->isEmpty());
        QCOMPARE(*screens, QGuiApplication::screens());
        // Taking the main window away withdraws the list, although the window itself still exists.
        commonFuns::SetMainWindow(nullptr);
        QVERIFY(!fromWorker().has_value());
        // A main window that is destroyed takes the list with it.
        {
            // Destroyed at the end of the scope without a call to SetMainWindow(nullptr), so the
            // list has to notice the end of the window by itself.
            QWindow gone;
            gone.resize(1, 1);
            gone.show();
            commonFuns::SetMainWindow(&gone);
            QVERIFY(fromWorker().has_value());
        }
        QVERIFY(!fromWorker().has_value());
    }

    void moveDragFailure() {
        QVERIFY(commonFuns::IsBeginMoveDragFailure(std::logic_error("BeginMoveDrag refused")));
        // The text is looked for anywhere in the message and in any letter case.
        QVERIFY(commonFuns::IsBeginMoveDragFailure(std::logic_error("in beginmovedrag")));
        QVERIFY(!commonFuns::IsBeginMoveDragFailure(std::logic_error("other")));
        // An empty exception pointer is answered with false; rethrowing it would not be allowed.
        QVERIFY(!commonFuns::IsBeginMoveDragFailure(std::exception_ptr()));
        try {
            try {
                throw std::logic_error("BeginMoveDrag");
            } catch (...) {
                // The outer message does not hold the text, only the nested exception does, so the
                // search has to follow the chain inwards. throw_with_nested picks up the exception
                // being handled and must therefore stay inside the catch block.
                std::throw_with_nested(std::runtime_error("outer"));
            }
        } catch (...) {
            QVERIFY(commonFuns::IsBeginMoveDragFailure(std::current_exception()));
        }
    }
};

// The window and screen tests need a GUI application, and the FireAndForget handler needs its
// event loop.
QTEST_MAIN(TestLogs)
#include "test_logs.moc"
