// A problem report from the real program on Xvfb + openbox, aimed at the local stand-in of
// the service (tests/tools/report_receiver.py): the clock menu opens the report, xdotool
// types an e-mail address, ticks two kinds and, with the remote-control dialog open on top,
// submits; the receiver gets one form with the archive, whose screenshot shows neither the
// dialog nor its pairing key, and the program thanks the user and removes what it sent. The program runs
// through its entry with a test hand (the shell driver): the menu row, the e-mail box, the
// two kinds and Submit are found by name, and each is checked to have taken effect.

#include "DesktopSupport.h"
#include "../tools/PictureChecks.h"
#include "../tools/ReportReceiver.h"

#include "reporting/SystemEnvironment.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using namespace e2e;
using picturechecks::stillShown;
using picturechecks::zbar;

namespace {

void key(const QString& k) { xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), k}); }

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The client windows as the window manager stacks them, bottom to top.
QList<qulonglong> stackingOrder() {
    QList<qulonglong> out;
    const QString line = runOut(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    for (const QString& id : line.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << id.trimmed().toULongLong(nullptr, 16);
    return out;
}

// Window a above window b in the stacking order (both known to the window manager).
bool stackedAbove(const QString& a, const QString& b) {
    const QList<qulonglong> order = stackingOrder();
    const qsizetype ia = order.indexOf(a.toULongLong()), ib = order.indexOf(b.toULongLong());
    return ia >= 0 && ib >= 0 && ia > ib;
}

int freePort() {
    for (int port = 51000 + int(QCoreApplication::applicationPid() % 9000); port < 65535; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(port))) return port;
    }
    return 0;
}

}  // namespace

class TestReportE2e : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};
    std::unique_ptr<reportreceiver::Receiver> m_receiver;

    QString data() const { return m_fx.home().dataDir(); }
    QString temp() const { return m_fx.filePath(QStringLiteral("tmp")); }
    QString shot(const char* name) const {
        QDir().mkpath(m_fx.filePath(QStringLiteral("shots")));
        return m_fx.filePath(QStringLiteral("shots/") + QLatin1String(name));
    }
    QString log() const { return QString::fromUtf8(readFile(data() + QStringLiteral("/logs/log.txt"))); }

private slots:
    void initTestCase() { QVERIFY(m_fx.isValid()); }

    void cleanupTestCase() {
        m_fx.stopProgram();
        m_receiver.reset();
        m_fx.keepWorkIfFailed();
    }

    void reportFromTheClockMenuArrivesWhole() {
        m_receiver = std::make_unique<reportreceiver::Receiver>();
        QVERIFY(m_receiver->port() > 0);

        // what the report should carry along, and then remove: the tracking folders
        const int port = freePort();
        QVERIFY(port > 0);
        writeFile(data() + QStringLiteral("/tqsettings.json"), QStringLiteral("{\"ShowIntroWnd\": false, \"NetPort\": %1}").arg(port).toUtf8());
        writeFile(data() + QStringLiteral("/imageLogs/clock1.png"), "png-bytes");
        writeFile(data() + QStringLiteral("/wndLogs/w1.txt"), "window dump\n");
        QVERIFY(QDir().mkpath(temp()));

        qputenv("TARNVEL_REPORT_URL", m_receiver->url().toString().toUtf8());
        qputenv("TMPDIR", temp().toUtf8());
        const bool started = m_fx.startWithHand();
        qunsetenv("TARNVEL_REPORT_URL");
        qunsetenv("TMPDIR");
        QVERIFY(started);

        std::optional<Geometry> clock;
        QTRY_VERIFY_WITH_TIMEOUT((clock = mappedClock()).has_value(), tvtest::scaled(20000));
        clickAt(clock->rect.center(), 3);
        std::optional<Geometry> menu;
        QTRY_VERIFY_WITH_TIMEOUT((menu = mappedWindow(QStringLiteral("^SharedMenuWnd$"), 10)).has_value(), tvtest::scaled(5000));
        QVERIFY(m_fx.clickOn(QStringLiteral("key:IssueReport_str")));

        QStringList ids;
        QTRY_VERIFY_WITH_TIMEOUT(!(ids = windowsNamed(QStringLiteral("^Report Issue$"), true)).isEmpty(), tvtest::scaled(10000));
        const QString id = ids.first();
        const QRect report = geometryOf(id).rect;
        QCOMPARE(report.size(), QSize(500, 500));
        // the e-mail box: focused, typed into, then holding the address
        QVERIFY(m_fx.focusOn(QStringLiteral("UserEmail"), QStringLiteral("^Report Issue$")));
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("tester@example.org")});
        QVERIFY(m_fx.stepDone(
            QTest::qWaitFor([&] { return m_fx.textOf(QStringLiteral("UserEmail")) == QLatin1String("tester@example.org"); }, tvtest::scaled(20000)),
            QStringLiteral("typed-e-mail")));
        // two of the seven kinds: Controls and Other
        QVERIFY(m_fx.tick(QStringLiteral("ControlIssue_IssueReport")));
        QVERIFY(m_fx.tick(QStringLiteral("Other_IssueReport")));
        screenshot(shot("report-filled.png"));

        // The remote-control dialog stays on top with the pairing key as its link and QR code.
        clickAt(clock->rect.center(), 3);
        QTRY_VERIFY_WITH_TIMEOUT((menu = mappedWindow(QStringLiteral("^SharedMenuWnd$"), 10)).has_value(), tvtest::scaled(5000));
        QVERIFY(m_fx.clickOn(QStringLiteral("key:RemoteCtrl_str")));
        std::optional<Geometry> remote;
        QTRY_VERIFY_WITH_TIMEOUT((remote = mappedWindow(QStringLiteral("^Remote Control$"))).has_value(), tvtest::scaled(10000));
        QFile keyFile(data() + QStringLiteral("/pairing.key"));
        QTRY_VERIFY_WITH_TIMEOUT(keyFile.exists(), tvtest::scaled(10000));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QString pairingKey = QString::fromLatin1(keyFile.readAll()).trimmed();
        QVERIFY(pairingKey.size() >= 16);
        QImage withDialog;
        QString link;
        QTRY_VERIFY_WITH_TIMEOUT((withDialog = screenshot(shot("report-with-remote.png")), !withDialog.isNull()) &&
                                     (link = zbar(withDialog.copy(remote->rect).scaled(remote->rect.size() * 2), shot("remote.png")))
                                         .endsWith(QStringLiteral("#key=") + pairingKey),
                                 tvtest::scaled(30000));
        QVERIFY(m_fx.clickOn(QStringLiteral("SubmitButton")));

        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("[PostInformationToServer] Upload success.")), tvtest::scaled(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(QStringLiteral("^Notice$"), true).isEmpty(), tvtest::scaled(5000));
        // the thanks opens above the remote dialog the screenshots hid and gave back
        QVERIFY(m_fx.stepDone(QTest::qWaitFor([&] {
                                  return m_fx.ask(QStringLiteral("messages"), QStringLiteral("messages:")).contains(QStringLiteral("Thank you"));
                              }, tvtest::scaled(20000)),
                              QStringLiteral("thanks-text")));
        const QString notice = windowsNamed(QStringLiteral("^Notice$"), true).value(0);
        QVERIFY(m_fx.stepDone(QTest::qWaitFor(
                                  [&] { return stackedAbove(notice, windowsNamed(QStringLiteral("^Remote Control$"), true).value(0)); }, tvtest::scaled(10000)),
                              QStringLiteral("thanks-above-remote")));
        screenshot(shot("report-thanks.png"));

        const QList<QList<reportreceiver::Part>> posts = m_receiver->posts();
        QCOMPARE(posts.size(), 1);
        const QList<reportreceiver::Part>& parts = posts[0];
        QStringList names;
        for (const reportreceiver::Part& p : parts) names << p.name;
        QCOMPARE(names, (QStringList{"infoFiles", "user", "softName", "PVer", "whereFrom", "FeedbackEmail", "IssueType",
                                     "IssueContent", "EnvInfo", "machID"}));
        QCOMPARE(parts[0].type, QStringLiteral("application/zip"));
        for (int i = 1; i < parts.size(); ++i) QCOMPARE(parts[i].type, QStringLiteral("text/plain; charset=utf-8"));
        QCOMPARE(parts[2].body, QByteArray("Tarnvel_KWX"));
        QCOMPARE(parts[4].body, QByteArray("IssueReport"));
        QCOMPARE(parts[5].body, QByteArray("tester@example.org"));
        QCOMPARE(QString::fromUtf8(parts[6].body), QStringLiteral("Controls、Other"));
        QCOMPARE(parts[7].body, QByteArray("/"));

        // the machine id: keyed with this data folder's key, so the same here; never the plain digest
        const QString machId = QString::fromLatin1(parts[9].body);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(machId).hasMatch());
        SystemEnvironment::Sources sources;
        sources.keyFile = data() + QStringLiteral("/machid.key");
        const SystemEnvironment here(sources);
        QCOMPARE(here.EnvironmentFingerprint, machId);
        const QString plain = QStringLiteral("CPU:%1\nMB:%2\nNET:%3\n")
                                  .arg(here.GetProcessorIdentifier(), here.GetMotherboardIdentifier(), here.GetNetworkIdentifier());
        QVERIFY(QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Md5).toHex().toUpper() != machId.toLatin1());

        // the archive: the groups in order, the screen at its size, the settings file as it is
        const QString zip = m_fx.filePath(QStringLiteral("got.zip"));
        writeFile(zip, parts[0].body);
        QStringList entries = runOut(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(entries.size() >= 3 && entries[0] == QStringLiteral("log.txt") && entries[1].startsWith(QStringLiteral("runinfo")),
                 qPrintable(entries.join(QLatin1Char(' '))));
        QCOMPARE(entries.mid(2), (QStringList{"images/clock1.png", "wndLogs/w1.txt", "debug_info.txt", "App_Info.txt",
                                              "screen_0.png", "tqsettings.json"}));
        QProcess unz;
        unz.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("screen_0.png")});
        QVERIFY(unz.waitForFinished(tvtest::scaled(30000)));
        const QImage sent = QImage::fromData(unz.readAllStandardOutput(), "PNG");
        QCOMPARE(sent.size(), QSize(1920, 1080));
        // The picture sent does not show the dialog: its place holds what lies beneath, and
        // no QR code in it (or anywhere on the screen) gives the key.
        QVERIFY(sent.save(shot("report-sent-screen.png")));
        const double kept = stillShown(withDialog, sent, remote->rect);
        QVERIFY2(kept < 0.2, qPrintable(QStringLiteral("%1 of the dialog is in the picture sent").arg(kept)));
        QVERIFY(!zbar(sent.copy(remote->rect).scaled(remote->rect.size() * 2), shot("sent-dialog-area.png")).contains(pairingKey));
        QVERIFY(!zbar(sent, shot("sent-screen.png")).contains(pairingKey));
        // and the dialog is back where it was
        std::optional<Geometry> back;
        QTRY_VERIFY_WITH_TIMEOUT((back = mappedWindow(QStringLiteral("^Remote Control$"))).has_value(), tvtest::scaled(10000));
        QCOMPARE(back->rect, remote->rect);
        unz.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("tqsettings.json")});
        QVERIFY(unz.waitForFinished(tvtest::scaled(30000)));
        QCOMPARE(unz.readAllStandardOutput(), readFile(data() + QStringLiteral("/tqsettings.json")));

        // thanks read: the tracking folders, the archive and the screenshots are gone
        xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowsNamed(QStringLiteral("^Notice$"), true).first()});
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("^Notice$"), true).isEmpty(), tvtest::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(data() + QStringLiteral("/imageLogs")).exists(), tvtest::scaled(5000));
        QVERIFY(!QDir(data() + QStringLiteral("/wndLogs")).exists());
        const QRegularExpression shotFolder(QStringLiteral("^[a-z0-9]{8}\\.[a-z0-9]{3}$"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString& e : QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                    if (e.startsWith(QStringLiteral("TQ_logs_")) || shotFolder.match(e).hasMatch()) return false;
                return true;
            }(),
            tvtest::scaled(5000));
        QVERIFY(m_fx.program()->state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestReportE2e)
#include "test_report_e2e.moc"
