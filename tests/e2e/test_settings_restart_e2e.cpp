// Reset in the built program on Xvfb + openbox, from a copy of the output folder whose name
// reads like a shell command. The program is started the way a launcher that keeps its
// output does: its streams are pipes that this test reads to their end before reaping it.
// Reset and the box's OK are clicked on the X server; then the old process has ended with
// 0, exactly one new program runs from the same file within 3 s, it has taken the reset
// marker away, runs on the default settings with a fresh run log, holds none of the old
// process's pipes, and nothing ran the folder's name. Screenshots go to
// <build>/tests/screens/restart/ (about 20 s).

#include "DesktopSupport.h"

#include "settings/AppConfigManager.h"
#include "settings/Config.h"

#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace e2e;

namespace {

// Processes running that program file (zombies have none).
QList<pid_t> processesOf(const QString& exe) {
    QList<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == exe) pids << pid_t(pid);
    }
    return pids;
}

// Waits for that child of ours to end: its wait status, or -1 when it still runs after ms
// (grown by the time scale).
int reap(pid_t pid, int ms) {
    QElapsedTimer t;
    t.start();
    do {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        QTest::qWait(20);
    } while (t.elapsed() < tvtest::scaled(ms));
    return -1;
}

// Places inside the 600 x 480 settings window (its fixed layout) and in the box.
const QPoint kResetButton(153, 458);
const QPoint kOkFromBoxCorner(58, 25);  // from the box's bottom-right corner

}  // namespace

class TestSettingsRestartE2e : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_shots = QStringLiteral(TARNVEL_TEST_DIR "/screens/restart");
    QString m_folder, m_exe;
    pid_t m_old = -1;
    int m_output = -1;  // our end of the old program's stdout and stderr
    int m_input = -1;   // our end of its stdin

    // Started by a launcher of its own (spawnOld), with its output in old.out.
    ProgramHome home() const { return {m_work.filePath(QStringLiteral("home/.config")), m_work.filePath(QStringLiteral("old.out"))}; }

    void shot(const QString& name, const QRect& area) {
        screenshot(m_work.filePath(QStringLiteral("root.png"))).copy(area).save(m_shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Starts the copy like a launcher that keeps the program's output: stdin, stdout and
    // stderr are pipes to us; the working folder is the work folder.
    bool spawnOld() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        const QByteArray exe = QFile::encodeName(m_exe);
        char* argv[] = {const_cast<char*>(exe.constData()), nullptr};
        const bool ok = ::posix_spawn(&m_old, exe.constData(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
        return ok;
    }

    // Reads the old program's output until every writer has closed it; false when that
    // does not happen within ms (grown by the time scale). The text goes to old.out for a look after a failure.
    bool readOutputToEnd(int ms) {
        QFile log(home().outFile);
        log.open(QIODevice::WriteOnly | QIODevice::Append);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < tvtest::scaled(ms)) {
            pollfd p{m_output, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(m_output, buf, sizeof buf);
            if (n == 0) return true;
            if (n > 0) log.write(buf, n);
            else if (errno != EINTR && errno != EAGAIN) return false;
        }
        return false;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_work.isValid());
        QDir().mkpath(m_shots);
        // Orphans (the restart helper, then the new program) come to us, so we reap them.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        m_folder = m_work.filePath(QStringLiteral("a b'c; touch pwned"));
        QVERIFY(QDir().mkpath(m_folder));
        for (const QFileInfo& f : QDir(QStringLiteral(TARNVEL_BIN_DIR)).entryInfoList(QDir::Files))
            QVERIFY2(QFile::copy(f.absoluteFilePath(), m_folder + QLatin1Char('/') + f.fileName()), qPrintable(f.fileName()));
        m_exe = m_folder + QStringLiteral("/Tarnvel");
        QVERIFY(QFileInfo(m_exe).isExecutable());

        QVERIFY(QDir().mkpath(home().dataDir()));
        QFile settings(home().dataDir() + QStringLiteral("/tqsettings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("ShowIntroWnd"), false},
                                                 {QStringLiteral("LanguageSel"), QStringLiteral("en-US")},
                                                 {QStringLiteral("NetPort"), 12345},
                                                 {QStringLiteral("Timing_Duration"), 1234}})
                           .toJson());
        settings.close();
        qputenv("HOME", m_work.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_work.filePath(QStringLiteral("home/.config")).toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("SDL_AUDIODRIVER", "dummy");
        QVERIFY(QDir::setCurrent(m_work.path()));  // where a spliced "touch pwned" would write
    }

    void cleanupTestCase() {
        if (m_input >= 0) ::close(m_input);
        if (m_output >= 0) ::close(m_output);
        // whatever a failed run left behind
        if (m_old > 0 && ::kill(m_old, SIGKILL) == 0) reap(m_old, 2000);
        for (pid_t pid : processesOf(m_exe)) {
            ::kill(pid, SIGKILL);
            reap(pid, 2000);
        }
        if (qEnvironmentVariableIsSet("TARNVEL_KEEP_E2E")) m_work.setAutoRemove(false);
    }

    void resetRestartsTheProgramCleanly() {
        QVERIFY(spawnOld());
        QTRY_VERIFY_WITH_TIMEOUT(home().runLog().contains(QStringLiteral("Program started")), tvtest::scaled(30000));
        std::optional<Geometry> clock;
        QTRY_VERIFY_WITH_TIMEOUT((clock = mappedClock()).has_value(), tvtest::scaled(20000));
        QCOMPARE(home().runLog().count(QStringLiteral("Program started")), 1);

        // the clock menu's Settings, the bottom row's Reset, the box's OK
        const QRect settings = openSettingsFromClock(clock->rect);
        QCOMPARE(settings.size(), QSize(600, 480));
        QTest::qWait(tvtest::scaled(300));  // drawn for the picture kept for a look; no check reads it
        shot(QStringLiteral("settings"), settings);
        clickAt(settings.topLeft() + kResetButton);
        const QRect box = waitMapped(QStringLiteral("^Notice$"));
        QVERIFY2(!box.isEmpty(), "Reset asked nothing");
        QTest::qWait(tvtest::scaled(300));  // drawn for the picture kept for a look; no check reads it
        shot(QStringLiteral("confirm-reset"), box);
        clickAt(box.bottomRight() + QPoint(1, 1) - kOkFromBoxCorner);

        // The old process ends with 0 and its output reaches its end: the helper and the new
        // program hold no copy of its pipes (else a launcher reading them would never reap
        // it, and the helper would wait for it for ever).
        QVERIFY2(readOutputToEnd(20000), "the old program's output did not end");
        const int status = reap(m_old, 5000);
        QVERIFY2(status != -1, "the old program did not end");
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        const pid_t oldPid = m_old;
        m_old = -1;

        // exactly one new program from the same file, within 3 s (a promise, not scaled)
        QList<pid_t> running;
        QTRY_VERIFY_WITH_TIMEOUT(!(running = processesOf(m_exe)).isEmpty(), 3000);
        QCOMPARE(running.size(), 1);
        const pid_t newPid = running.first();
        QVERIFY(newPid != oldPid);

        // it clears the data folder and logs its start on the default settings
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(home().dataDir() + QStringLiteral("/resetflag")), tvtest::scaled(20000));
        QTRY_VERIFY_WITH_TIMEOUT(home().runLog().contains(QStringLiteral("Program started")), tvtest::scaled(30000));
        QTRY_VERIFY_WITH_TIMEOUT(mappedClock().has_value(), tvtest::scaled(20000));
        QCOMPARE(home().runLog().count(QStringLiteral("Program started")), 1);
        const QString defaults = m_work.filePath(QStringLiteral("defaults.json"));
        Config fresh;
        QVERIFY(AppConfigManager::SaveConfigToFile(fresh, defaults));
        QCOMPARE(jsonFile(home().dataDir() + QStringLiteral("/tqsettings.json")), jsonFile(defaults));
        QCOMPARE(processesOf(m_exe), QList<pid_t>{newPid});
        shot(QStringLiteral("after-restart"), QRect(0, 0, 1920, 1080));

        // a session of its own, its streams on the null device, the old working folder
        const QStringList stat = QString::fromLatin1(fileBytes(QStringLiteral("/proc/%1/stat").arg(newPid))).split(QLatin1Char(' '));
        QVERIFY(stat.size() > 6);
        QVERIFY(stat.value(5).toLongLong() != qint64(::getsid(0)));
        for (int fd = 0; fd <= 2; ++fd)
            QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(newPid).arg(fd)), QStringLiteral("/dev/null"));
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(newPid)), QFileInfo(m_work.path()).canonicalFilePath());

        // the orderly quit
        QVERIFY(::kill(newPid, SIGTERM) == 0);
        const int newStatus = reap(newPid, 15000);
        QVERIFY2(newStatus != -1, "the new program did not quit");
        QVERIFY(WIFEXITED(newStatus));
        QCOMPARE(WEXITSTATUS(newStatus), 0);
        QVERIFY(processesOf(m_exe).isEmpty());

        // the folder's name never ran as a command (it would have written into the working
        // folder, the work folder, or next to the program)
        QDirIterator it(m_work.path(), {QStringLiteral("pwned")}, QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext()) found << it.next();
        QCOMPARE(found, QStringList());
    }
};

QTEST_MAIN(TestSettingsRestartE2e)
#include "test_settings_restart_e2e.moc"
