// FireWallHelper on Linux with stub tools in a temporary folder: each stub records its argv,
// the elevation stubs then run what they were given.

#include "remote/FireWallHelper.h"
#include "base/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "../../tools/TimeScale.h"

namespace {

// Runs FireWallHelper against small shell scripts that take the place of the firewall and
// elevation tools, then compares the recorded command lines, the result and the log. LogCapture
// sends the log to a temporary folder. StubTools redirects the helper's tool search to its own
// folders and lets the scripts append to one shared record, so the order of lines is the order of
// execution. A case writes its stubs first, calls allow() and reads record and log afterwards. The
// last two slots start no process and check only the built arguments.
class LogCapture {
public:
    LogCapture() { Log::Configure(m_dir.path()); }
    // Closes the log while its folder still exists; m_dir is removed after this body.
    ~LogCapture() { Log::CloseAndFlush(); }
    QString text() {
        // Pending lines must reach the file before it is read, so callers take the text after the
        // action.
        Log::CloseAndFlush();
        QFile f(m_dir.path() + QStringLiteral("/logs/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
};

// A folder with sbin/ and bin/ holding the stubs a case asks for.
class StubTools {
public:
    StubTools() {
        QDir(m_dir.path()).mkpath(QStringLiteral("sbin"));
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        // Keeps a firewall tool installed on the machine from being found and run by a test.
        FireWallHelper::setSystemFolders({sbin(), bin()});
    }
    // Search folders and timeout are static settings of the helper, so they are put back here even
    // when a failed check leaves a case early.
    ~StubTools() {
        FireWallHelper::setSystemFolders(FireWallHelper::defaultSystemFolders());
        FireWallHelper::setProcessTimeout(std::chrono::seconds(120));
    }
    QString sbin() const { return m_dir.path() + QStringLiteral("/sbin"); }
    QString bin() const { return m_dir.path() + QStringLiteral("/bin"); }
    QString record() const { return m_dir.path() + QStringLiteral("/argv.log"); }

    // A firewall tool: records "name args", then runs `body` (default: exit 0).
    void tool(const QString& name, const QString& body = QStringLiteral("exit 0")) {
        // The line is recorded before the body runs, so a tool that fails or hangs still shows up.
        // The bare name is written, not the path: a call with "allow 58717/tcp" gives "ufw allow
        // 58717/tcp".
        write(sbin() + QLatin1Char('/') + name,
              QStringLiteral("echo \"%1 $*\" >> '%2'\n%3\n").arg(name, record(), body));
    }
    void pkexec() {
        // exec replaces the shell with the given tool, so arguments stay separate and the tool's
        // exit status reaches the helper.
        write(bin() + QStringLiteral("/pkexec"), QStringLiteral("echo \"pkexec $*\" >> '%1'\nexec \"$@\"\n").arg(record()));
    }
    // sudo only runs when asked not to prompt.
    void sudo() {
        // The call is recorded even when it is refused for lacking -n. Otherwise shift drops -n,
        // so "-n S/ufw allow 1/tcp" executes S/ufw with the two remaining words.
        write(bin() + QStringLiteral("/sudo"),
              QStringLiteral("echo \"sudo $*\" >> '%1'\n[ \"$1\" = -n ] || exit 1\nshift\nexec \"$@\"\n").arg(record()));
    }
    QStringList lines() const {
        QFile f(record());
        // No record file means that no stub ran, which matches the empty lists of the rows without
        // a usable tool.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    static void write(const QString& path, const QString& body) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body.toUtf8());
        // Linux refuses to execute a file that is still open for writing, so the close comes
        // before any run.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir m_dir;
};

bool allow(int port) {
    QFuture<bool> f = FireWallHelper::AllowAsync(port, QStringLiteral("Tarnvel"));
    // Blocks without running events, so the helper's result must not depend on this thread's event
    // loop.
    f.waitForFinished();
    return f.result();
}

}  // namespace

class TestFirewall : public QObject {
    Q_OBJECT
private slots:
    void linuxToolsRunAsRootByFullPath_data();
    void linuxToolsRunAsRootByFullPath();
    void hangingToolIsKilledWithItsChildren();
    void elevationToolIsFoundInTheSystemFoldersOnly();
    void netshArgumentsOfTheWindowsRule();
    void elevatedCommandLines();
};

// Expected lines come in pairs: the elevation stub records its call first, then the tool it
// executes records its own. The full path is visible only in the first of the two.
void TestFirewall::linuxToolsRunAsRootByFullPath_data() {
    QTest::addColumn<QString>("tools");       // firewall tools present (name or name=body)
    QTest::addColumn<QString>("elevation");   // pkexec, sudo, both or none
    QTest::addColumn<QStringList>("expected");  // recorded lines; S stands for the stub folder
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("logLine");

    // firewalld's --permanent changes only the stored configuration, which is why a successful add
    // is followed by a reload.
    const QString add = QStringLiteral("--permanent --add-port=58717/tcp");
    QTest::newRow("pkexec + firewall-cmd")
        << "firewall-cmd" << "pkexec"
        << QStringList{"pkexec S/firewall-cmd " + add, "firewall-cmd " + add, "pkexec S/firewall-cmd --reload",
                       "firewall-cmd --reload"}
        << true << "[FireWallHelper] firewalld: port 58717 allowed";
    QTest::newRow("firewall-cmd wins over ufw")
        << "firewall-cmd,ufw,iptables" << "both"
        << QStringList{"pkexec S/firewall-cmd " + add, "firewall-cmd " + add, "pkexec S/firewall-cmd --reload",
                       "firewall-cmd --reload"}
        << true << "[FireWallHelper] firewalld: port 58717 allowed";
    // Exit status 3 passes through pkexec to the helper, which must stop there and report false.
    QTest::newRow("failed add: no reload")
        << "firewall-cmd=exit 3" << "pkexec" << QStringList{"pkexec S/firewall-cmd " + add, "firewall-cmd " + add}
        << false << "[FireWallHelper] firewalld: port 58717 failed";
    QTest::newRow("sudo -n without pkexec")
        << "ufw" << "sudo" << QStringList{"sudo -n S/ufw allow 58717/tcp", "ufw allow 58717/tcp"} << true
        << "[FireWallHelper] ufw: port 58717 allowed";
    // -D of a rule that is not there fails; that is ignored, -I decides
    QTest::newRow("iptables: delete, then insert")
        << "iptables=case \"$1\" in -D) exit 1;; esac" << "pkexec"
        << QStringList{"pkexec S/iptables -D INPUT -p tcp --dport 58717 -j ACCEPT",
                       "iptables -D INPUT -p tcp --dport 58717 -j ACCEPT",
                       "pkexec S/iptables -I INPUT -p tcp --dport 58717 -j ACCEPT",
                       "iptables -I INPUT -p tcp --dport 58717 -j ACCEPT"}
        << true << "[FireWallHelper] iptables: port 58717 allowed";
    // Both elevation tools are present, so the missing firewall tool is the only possible cause of
    // the failure.
    QTest::newRow("no firewall tool") << "" << "both" << QStringList{} << false
                                      << "[FireWallHelper] Linux: no supported firewall tool found";
    // The empty list shows that ufw is not tried without elevation.
    QTest::newRow("no elevation tool") << "ufw" << "none" << QStringList{} << false
                                       << "[FireWallHelper] No elevation tool available (pkexec/sudo)";
}

void TestFirewall::linuxToolsRunAsRootByFullPath() {
    QFETCH(QString, tools);
    QFETCH(QString, elevation);
    QFETCH(QStringList, expected);
    QFETCH(bool, result);
    QFETCH(QString, logLine);

    LogCapture log;
    StubTools stubs;
    for (const QString& t : tools.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first '=' separates: "firewall-cmd=exit 3" gives the name "firewall-cmd" and
        // the body "exit 3". A body may hold further '=' signs but no comma, since the list is
        // split at commas first.
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq < 0)
            stubs.tool(t);
        else
            stubs.tool(t.left(eq), t.mid(eq + 1));
    }
    if (elevation == "pkexec" || elevation == "both") stubs.pkexec();
    if (elevation == "sudo" || elevation == "both") stubs.sudo();

    QCOMPARE(allow(58717), result);
    // Turns "pkexec S/ufw" into the path inside this run's temporary folder, which is known only
    // now.
    expected.replaceInStrings(QStringLiteral("S/"), stubs.sbin() + QLatin1Char('/'));
    QCOMPARE(stubs.lines(), expected);
    QVERIFY2(log.text().contains(logLine), qPrintable(logLine));
}

void TestFirewall::hangingToolIsKilledWithItsChildren() {
    LogCapture log;
    StubTools stubs;
    const QString pidFile = stubs.sbin() + QStringLiteral("/../child.pid");
    // the tool starts a child that would outlive a kill of the tool alone
    stubs.tool(QStringLiteral("ufw"), QStringLiteral("sleep 60 &\necho $! > '%1'\nwait").arg(pidFile));
    stubs.pkexec();
    // Far below the child's 60 s sleep, so the helper's bound must end the run; the log gives it
    // as 0.5 s.
    FireWallHelper::setProcessTimeout(std::chrono::milliseconds(500));
    QElapsedTimer t;
    t.start();
    QCOMPARE(allow(50000), false);
    QVERIFY2(t.elapsed() < tvtest::scaled(10000), "the bound ended the wait");
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const int child = f.readAll().trimmed().toInt();
    // toInt gives 0 for unreadable text, and kill(0, 0) would address the test's own process group
    // and succeed.
    QVERIFY(child > 0);
    // Signal 0 delivers nothing and only asks whether the process exists. It is polled because a
    // killed process keeps its id until it is reaped.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(child, 0) != 0, tvtest::scaled(5000));
    const QString text = log.text();
    QVERIFY(text.contains(QStringLiteral("did not finish within 0.5 s; killed")));
    QVERIFY(text.contains(QStringLiteral("[FireWallHelper] ufw: port 50000 failed")));
}

void TestFirewall::elevationToolIsFoundInTheSystemFoldersOnly() {
    StubTools stubs;
    // a pkexec on the user's PATH is not a system tool
    QTemporaryDir userBin;
    QFile fake(userBin.path() + QStringLiteral("/pkexec"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexit 0\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // Placed first, so a lookup through PATH would find this pkexec before any other.
    qputenv("PATH", (userBin.path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toUtf8());
    auto tool = [] {
        QFuture<QString> f = FireWallHelper::GetLinuxElevationToolAsync();
        f.waitForFinished();
        return f.result();
    };
    // The steps build on each other: nothing found, then sudo alone, then pkexec preferred while
    // sudo is still there.
    QCOMPARE(tool(), QString());
    stubs.sudo();
    QCOMPARE(tool(), QStringLiteral("sudo"));
    stubs.pkexec();
    QCOMPARE(tool(), QStringLiteral("pkexec"));
    QFuture<bool> exists = FireWallHelper::CommandExistsAsync(QStringLiteral("ufw"));
    QCOMPARE(exists.result(), false);
    stubs.tool(QStringLiteral("ufw"));
    // The same question as before the stub was written, so an earlier "no" must not be remembered.
    QCOMPARE(FireWallHelper::CommandExistsAsync(QStringLiteral("ufw")).result(), true);
}

void TestFirewall::netshArgumentsOfTheWindowsRule() {
    const QString exe = QStringLiteral("C:\\Program Files\\Tarnvel\\Tarnvel.exe");
    const QList<QStringList> calls = FireWallHelper::windowsNetshArguments(QStringLiteral("Tarnvel"), exe);
    // value() gives an empty list for a missing entry, so too few calls fail at the size check
    // instead of reading out of range.
    const QStringList joined{calls.value(0).join(' '), calls.value(1).join(' '), calls.value(2).join(' ')};
    QCOMPARE(calls.size(), 3);
    // Windows block rules win over allow rules, so those for this program go first. The delete by
    // name then prevents a duplicate, as netsh adds a second rule of the same name without
    // complaint. The quotes keep the path with its space in one piece.
    QCOMPARE(joined[0], QStringLiteral("advfirewall firewall delete rule name=all program=\"C:\\Program Files\\Tarnvel\\Tarnvel.exe\" dir=in action=block"));
    QCOMPARE(joined[1], QStringLiteral("advfirewall firewall delete rule name=\"Tarnvel\""));
    QCOMPARE(joined[2], QStringLiteral("advfirewall firewall add rule name=\"Tarnvel\" dir=in action=allow program=\"C:\\Program Files\\Tarnvel\\Tarnvel.exe\" profile=any"));
    QCOMPARE(FireWallHelper::macOsFirewallSettingsAddress(),
             QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Firewall"));
}

void TestFirewall::elevatedCommandLines() {
    const QStringList args{QStringLiteral("allow"), QStringLiteral("1/tcp")};
    QCOMPARE(FireWallHelper::linuxElevatedCommand("/usr/bin/pkexec", "/usr/sbin/ufw", args),
             (QStringList{"/usr/bin/pkexec", "/usr/sbin/ufw", "allow", "1/tcp"}));
    // With equal arguments, only sudo gets -n, which makes it fail instead of waiting for a
    // password. No process starts, so these paths need not exist.
    QCOMPARE(FireWallHelper::linuxElevatedCommand("/usr/bin/sudo", "/usr/sbin/ufw", args),
             (QStringList{"/usr/bin/sudo", "-n", "/usr/sbin/ufw", "allow", "1/tcp"}));
}

QTEST_GUILESS_MAIN(TestFirewall)
#include "test_firewall.moc"
