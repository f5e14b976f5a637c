// The problem-report upload against a local stand-in of the service (tests/tools/
// report_receiver.py on 127.0.0.1): what is sent, in which order, and what each failure
// leaves behind.

#include "../../tools/ReportReceiver.h"
#include "../../tools/TimeScale.h"

#include "reporting/ProblemReport.h"
#include "reporting/SystemEnvironment.h"
#include "base/CommonFuns.h"
#include "base/Log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "../../tools/TimeScale.h"

namespace {

using reportreceiver::Part;
using reportreceiver::Receiver;

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QString readLog(const QString& data) {
    Log::CloseAndFlush();
    QFile f(data + QStringLiteral("/logs/log.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs unzip with args, the archive bytes and tail; its standard output.
QByteArray unzip(const QByteArray& zip, const QString& folder, const QStringList& args, const QStringList& tail = {}) {
    const QString path = folder + QStringLiteral("/got.zip");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(zip);
    f.close();
    QProcess p;
    p.start(QStringLiteral("unzip"), args + QStringList{path} + tail);
    p.waitForFinished(tvtest::scaled(60000));
    QFile::remove(path);
    return p.readAllStandardOutput();
}

QStringList zipEntries(const QByteArray& zip, const QString& folder) {
    return QString::fromUtf8(unzip(zip, folder, {QStringLiteral("-Z1")})).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray zipEntry(const QByteArray& zip, const QString& folder, const QString& entry) {
    return unzip(zip, folder, {QStringLiteral("-p")}, {entry});
}

QStringList reportArchives(const QString& temp) {
    return QDir(temp).entryList({QStringLiteral("TQ_logs_*.zip")}, QDir::Files);
}

// A service that holds the first report, once it has been sent, until release(): what
// tracking writes meanwhile comes after that report's packing.
struct HoldingService {
    QTemporaryDir gate;
    const QString releaseFile = gate.filePath(QStringLiteral("release"));
    Receiver receiver{QStringList{QStringLiteral("--hold-first"), releaseFile}};
    void release() { writeFile(releaseFile, ""); }
};

}  // namespace

class TestReportUpload : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QTemporaryDir m_temp;
    QString m_data;

    ProblemReport::Options options(const QUrl& url) {
        ProblemReport::Options o;
        o.endpoint = url;
        o.dataFolder = m_data;
        o.tempFolder = m_temp.path();
        o.timeout = std::chrono::milliseconds(20000);
        return o;
    }
    // The first report to the service, once the service holds it (none when it did not come).
    std::optional<QFuture<bool>> sendHeld(HoldingService& service) {
        if (service.receiver.port() <= 0) return std::nullopt;
        QFuture<bool> f = ProblemReport::PostInformationToServer({{"whereFrom", "IssueReport"}}, false,
                                                                 options(service.receiver.url()));
        if (!QTest::qWaitFor([&] { return service.receiver.posts().size() == 1; }, tvtest::scaled(60000))) return std::nullopt;
        return f;
    }
    bool post(const FormFields& fields, const ProblemReport::Options& o) {
        QFuture<bool> f = ProblemReport::PostInformationToServer(fields, false, o);
        if (!QTest::qWaitFor([&] { return f.isFinished(); }, tvtest::scaled(60000))) return false;
        return f.result();
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        m_data = commonFuns::DataFolder();
    }
    void init() {
        QDir(m_data).removeRecursively();
        QDir().mkpath(m_data);
        for (const QString& f : QDir(m_temp.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFileInfo fi(m_temp.filePath(f));
            if (fi.isDir())
                QDir(fi.filePath()).removeRecursively();
            else
                QFile::remove(fi.filePath());
        }
        Log::Configure(m_data);
        writeFile(m_data + "/runlog/runinfo202612.txt", "run lines\n");
        writeFile(m_data + "/imageLogs/clock1.png", "png-bytes");
        writeFile(m_data + "/wndLogs/w1.txt", "window dump\n");
        writeFile(m_data + "/tqsettings.json", "{\n  \"NetPort\": 58717\n}\n");
    }
    void cleanup() { Log::CloseAndFlush(); }

    void acceptedReportCarriesThePartsInOrder() {
        Log::Information(QStringLiteral("a line before the report"));  // logs/log.txt exists
        Receiver receiver;
        QVERIFY(receiver.port() > 0);
        const FormFields fields{{"whereFrom", "IssueReport"},
                                {"FeedbackEmail", "a@b.example"},
                                {"IssueType", QStringLiteral("Controls、Other")},
                                {"IssueContent", QStringLiteral("描述\nline 2")}};
        QVERIFY(post(fields, options(receiver.url())));
        const QList<QList<Part>> posts = receiver.posts();
        QCOMPARE(posts.size(), 1);
        const QList<Part>& parts = posts[0];
        QStringList names;
        for (const Part& p : parts) names << p.name;
        QCOMPARE(names, (QStringList{"infoFiles", "user", "softName", "PVer", "whereFrom", "FeedbackEmail", "IssueType",
                                     "IssueContent", "EnvInfo", "machID"}));
        QCOMPARE(parts[0].type, QStringLiteral("application/zip"));
        QVERIFY(QRegularExpression("^TQ_logs_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.zip$")
                    .match(parts[0].filename).hasMatch());
        for (int i = 1; i < parts.size(); ++i) QCOMPARE(parts[i].type, QStringLiteral("text/plain; charset=utf-8"));
        QCOMPARE(parts[1].body.size(), 3);
        QCOMPARE(parts[2].body, QByteArray("Tarnvel_KWX"));
        QCOMPARE(QString::fromUtf8(parts[3].body), commonFuns::getPVer());
        QCOMPARE(QString::fromUtf8(parts[6].body), QStringLiteral("Controls、Other"));
        QCOMPARE(QString::fromUtf8(parts[7].body), QStringLiteral("描述\nline 2"));
        const QStringList env = QString::fromUtf8(parts[8].body).split('\n');
        QCOMPARE(env.size(), 6);  // five lines, each ended
        QVERIFY(env[0].startsWith(QStringLiteral("名称：")) && env[4].startsWith(QStringLiteral("版本：")));

        // the machine id: 32 upper-case hex digits, stable, and not the plain digest
        const QString machId = QString::fromLatin1(parts[9].body);
        QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(machId).hasMatch());
        const SystemEnvironment here;
        QCOMPARE(here.EnvironmentFingerprint, machId);
        const QString plain = QStringLiteral("CPU:%1\nMB:%2\nNET:%3\n")
                                  .arg(here.GetProcessorIdentifier(), here.GetMotherboardIdentifier(), here.GetNetworkIdentifier());
        QVERIFY(QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Md5).toHex().toUpper() != machId.toLatin1());
        struct stat key {};
        QCOMPARE(::stat(QFile::encodeName(m_data + "/machid.key").constData(), &key), 0);
        QCOMPARE(int(key.st_mode & 0777), 0600);

        const QStringList entries = zipEntries(parts[0].body, m_temp.path());
        QCOMPARE(entries, (QStringList{"log.txt", "runinfo202612.txt", "images/clock1.png", "wndLogs/w1.txt", "debug_info.txt",
                                       "App_Info.txt", "tqsettings.json"}));
        QCOMPARE(zipEntry(parts[0].body, m_temp.path(), "tqsettings.json"), QByteArray("{\n  \"NetPort\": 58717\n}\n"));
        QCOMPARE(zipEntry(parts[0].body, m_temp.path(), "debug_info.txt"),
                 QByteArray("###########有效窗口###############\n\n###########原始窗口###############\n"));
        QVERIFY(!zipEntry(parts[0].body, m_temp.path(), "App_Info.txt").contains("--"));  // no command lines

        QVERIFY(readLog(m_data).contains("[PostInformationToServer] Upload success."));
        // afterwards the tracking folders, the archive and the screenshot folder are gone
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_data + "/imageLogs").exists(), tvtest::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_data + "/wndLogs").exists(), tvtest::scaled(5000));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList(), tvtest::scaled(5000));
    }

    // Whatever window asks for a report with screenshots, what the application hides for
    // them (the remote dialog with the pairing key) is hidden on the UI thread before the
    // capture and given back there after it; a report without screenshots hides nothing.
    void screenshotsAreTakenBehindTheVeil() {
        Receiver receiver;
        QVERIFY(receiver.port() > 0);
        QStringList steps;
        QList<QThread*> threads;
        ProblemReport::setCaptureVeil([&] {
            steps << QStringLiteral("hide");
            threads << QThread::currentThread();
            return std::function<void()>([&] {
                steps << QStringLiteral("back");
                threads << QThread::currentThread();
            });
        });
        const auto unveil = qScopeGuard([] { ProblemReport::setCaptureVeil({}); });
        const FormFields fields{{"whereFrom", "ErrorReport"}};
        QFuture<bool> f = ProblemReport::PostInformationToServer(fields, true, options(receiver.url()));
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, tvtest::scaled(60000)));
        QVERIFY(f.result());
        QTRY_COMPARE_WITH_TIMEOUT(steps, (QStringList{"hide", "back"}), tvtest::scaled(5000));
        QCOMPARE(threads, (QList<QThread*>{QCoreApplication::instance()->thread(), QCoreApplication::instance()->thread()}));
        // the first report has removed what it sent before the second is packed
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_data + "/wndLogs").exists(), tvtest::scaled(5000));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList(), tvtest::scaled(5000));

        steps.clear();
        QVERIFY(post(fields, options(receiver.url())));
        QCOMPARE(steps, QStringList());
        QCOMPARE(receiver.posts().size(), 2);
    }

    // Two reports close together. The first is held at the service once it has sent; tracking
    // writes a new dump meanwhile, and a second report lists the folders, then packs only
    // after the first has cleaned up. The first removes only what it packed: the new dump
    // survives and goes with the second, which leaves out the files it listed that the first
    // removed in between, and is sent.
    void reportsCloseTogetherRemoveOnlyWhatTheySent() {
        Log::Information(QStringLiteral("a line before the reports"));
        HoldingService service;
        Receiver& receiver = service.receiver;
        const std::optional<QFuture<bool>> held = sendHeld(service);
        QVERIFY(held);
        QFuture<bool> first = *held;
        writeFile(m_data + "/wndLogs/w2.txt", "written while the first report uploads\n");

        const QString sentByFirst = m_data + "/wndLogs/w1.txt";
        std::atomic<bool> listed{false};
        ProblemReport::Options o = options(receiver.url());
        o.listed = [&] {
            listed = true;
            const QDeadlineTimer deadline(tvtest::scaled(60000));
            while (QFileInfo::exists(sentByFirst) && !deadline.hasExpired()) QThread::msleep(10);
        };
        QFuture<bool> second = ProblemReport::PostInformationToServer({{"whereFrom", "ErrorOccur"}}, false, o);
        QTRY_VERIFY_WITH_TIMEOUT(listed.load(), tvtest::scaled(60000));
        service.release();
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), tvtest::scaled(60000));
        const QString log = readLog(m_data);
        QVERIFY(first.result());
        QVERIFY2(second.result(), qPrintable(log));
        QVERIFY(!log.contains("GeneralError"));

        const QList<QList<Part>> posts = receiver.posts();
        QCOMPARE(posts.size(), 2);
        const QStringList sentFirst = zipEntries(posts[0].value(0).body, m_temp.path());
        const QStringList sentSecond = zipEntries(posts[1].value(0).body, m_temp.path());
        QVERIFY2(sentFirst.contains("images/clock1.png") && sentFirst.contains("wndLogs/w1.txt") &&
                     !sentFirst.contains("wndLogs/w2.txt"),
                 qPrintable(sentFirst.join(' ')));
        QVERIFY2(sentSecond.contains("wndLogs/w2.txt") && !sentSecond.contains("wndLogs/w1.txt") &&
                     !sentSecond.contains("images/clock1.png") && sentSecond.contains("runinfo202612.txt"),
                 qPrintable(sentSecond.join(' ')));
        QCOMPARE(zipEntry(posts[1].value(0).body, m_temp.path(), "wndLogs/w2.txt"),
                 QByteArray("written while the first report uploads\n"));
        // each removed what it sent; nothing is left behind
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_data + "/wndLogs").exists(), tvtest::scaled(5000));
        QVERIFY(!QDir(m_data + "/imageLogs").exists());
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList(), tvtest::scaled(5000));
    }

    // A packed tracking file that grows while its report uploads (a dump still being
    // written) is not removed after the upload: it is kept, its new lines with it, and the
    // next report sends it whole. A packed file that did not grow goes.
    void aFileThatGrewAfterPackingGoesWithTheNextReport() {
        HoldingService service;
        Receiver& receiver = service.receiver;
        const std::optional<QFuture<bool>> held = sendHeld(service);
        QVERIFY(held);
        QFuture<bool> first = *held;
        const QString dump = m_data + "/wndLogs/w1.txt";
        {
            QFile f(dump);
            QVERIFY(f.open(QIODevice::Append));
            f.write("written after the packing\n");
        }
        service.release();
        QVERIFY(QTest::qWaitFor([&] { return first.isFinished(); }, tvtest::scaled(60000)));
        QVERIFY(first.result());
        QCOMPARE(zipEntry(receiver.posts()[0].value(0).body, m_temp.path(), "wndLogs/w1.txt"), QByteArray("window dump\n"));
        // the clean-up has ended (its archive is its last removal) and kept the grown dump only
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList(),
                                  tvtest::scaled(5000));
        QVERIFY(!QDir(m_data + "/imageLogs").exists());
        QVERIFY(QFileInfo::exists(dump));

        QVERIFY(post({{"whereFrom", "ErrorOccur"}}, options(receiver.url())));
        const QList<QList<Part>> posts = receiver.posts();
        QCOMPARE(posts.size(), 2);
        QCOMPARE(zipEntry(posts[1].value(0).body, m_temp.path(), "wndLogs/w1.txt"),
                 QByteArray("window dump\nwritten after the packing\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_data + "/wndLogs").exists(), tvtest::scaled(5000));
    }

    void failuresAnswerFalseAndKeepTheArchive_data() {
        QTest::addColumn<QStringList>("receiverArgs");
        QTest::addColumn<QString>("warning");
        QTest::newRow("404") << QStringList{"--status", "404"} << "[PostInformationToServer] HTTP: NotFound";
        QTest::newRow("500") << QStringList{"--status", "500"} << "[PostInformationToServer] HTTP: InternalServerError";
        QTest::newRow("599") << QStringList{"--status", "599"} << "[PostInformationToServer] HTTP: 599";
        QTest::newRow("refused") << QStringList{"refused"} << "[PostInformationToServer:UploadError] ";
        QTest::newRow("dropped mid-body") << QStringList{"--drop"} << "[PostInformationToServer:UploadError] ";
        QTest::newRow("silent past the time-out") << QStringList{"--silent"} << "[PostInformationToServer:UploadError] no answer within 2 s";
        // a redirect is not followed (the second host would get an empty GET or the whole report)
        const QList<std::pair<int, QString>> redirects{{301, "MovedPermanently"}, {302, "Found"}, {303, "SeeOther"},
                                                       {307, "TemporaryRedirect"}, {308, "PermanentRedirect"}};
        for (const auto& [code, name] : redirects)
            QTest::newRow(qPrintable(QStringLiteral("redirect %1").arg(code)))
                << QStringList{"--status", QString::number(code), "--location", "SECOND_HOST"}
                << QStringLiteral("[PostInformationToServer] HTTP: ") + name;
    }
    void failuresAnswerFalseAndKeepTheArchive() {
        QFETCH(QStringList, receiverArgs);
        QFETCH(QString, warning);
        // a big log, so that a dropped connection drops in the middle of the body
        writeFile(m_data + "/logs/big.txt", QByteArray(4 * 1024 * 1024, 'x'));
        const bool refused = receiverArgs == QStringList{"refused"};
        std::optional<Receiver> secondHost;
        if (const qsizetype at = receiverArgs.indexOf("SECOND_HOST"); at >= 0) {
            secondHost.emplace();
            QVERIFY(secondHost->port() > 0);
            receiverArgs[at] = secondHost->url().toString();
        }
        Receiver receiver(refused ? QStringList{} : receiverArgs);
        QVERIFY(receiver.port() > 0);
        QUrl url = receiver.url();
        if (refused) {  // a port that was free a moment ago
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            url.setPort(probe.serverPort());
        }
        ProblemReport::Options o = options(url);
        o.timeout = std::chrono::milliseconds(2000);
        QVERIFY(!post({{"whereFrom", "ErrorOccur"}}, o));
        const QString log = readLog(m_data);
        QVERIFY2(log.contains(warning), qPrintable(log));
        QVERIFY(!log.contains("Upload success."));
        QVERIFY(!QFile::exists(m_data + "/ErrorFlag.txt"));
        const QStringList archives = reportArchives(m_temp.path());
        QCOMPARE(archives.size(), 1);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_temp.filePath(archives[0])).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QVERIFY(QDir(m_data + "/imageLogs").exists());
        if (secondHost) QCOMPARE(secondHost->posts().size(), 0);
    }

    void oversizedFileGoesInAsItsNewestPart() {
        // a sparse month log of 1 GiB: only its newest part goes in
        const QString month = m_data + "/runlog/runinfo202611.txt";
        {
            QFile f(month);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(qint64(1) << 30));
            QVERIFY(f.seek((qint64(1) << 30) - 4));
            f.write("END\n");
        }
        Receiver receiver;
        QVERIFY(post({{"whereFrom", "ErrorOccur"}}, options(receiver.url())));
        const QList<Part> parts = receiver.posts().value(0);
        QVERIFY(!parts.isEmpty());
        const QByteArray entry = zipEntry(parts[0].body, m_temp.path(), "runinfo202611.txt");
        QCOMPARE(entry.size(), ProblemReport::kEntryCap);
        QVERIFY(entry.endsWith("END\n"));
    }

    void budgetGoesToTheNewestFilesFirst() {
        // three old months of 1000 bytes; the budget holds the fresh small files, two months
        // and part of a third: the oldest month is the one cut (to its newest bytes)
        const QList<QPair<QString, QDateTime>> months{{"runinfo202401.txt", QDateTime(QDate(2024, 1, 31), QTime(12, 0))},
                                                      {"runinfo202403.txt", QDateTime(QDate(2024, 3, 31), QTime(12, 0))},
                                                      {"runinfo202402.txt", QDateTime(QDate(2024, 2, 29), QTime(12, 0))}};
        for (const auto& [name, when] : months) {
            writeFile(m_data + "/runlog/" + name, QByteArray(999, name.at(12).toLatin1()) + "\n");
            QFile f(m_data + "/runlog/" + name);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        Receiver receiver;
        ProblemReport::Options o = options(receiver.url());
        o.archiveBudget = 2600;
        QVERIFY(post({{"whereFrom", "ErrorOccur"}}, o));
        const QByteArray zip = receiver.posts().value(0).value(0).body;
        QCOMPARE(zipEntry(zip, m_temp.path(), "runinfo202403.txt"), QByteArray(999, '3') + "\n");
        QCOMPARE(zipEntry(zip, m_temp.path(), "runinfo202402.txt"), QByteArray(999, '2') + "\n");
        const QByteArray oldest = zipEntry(zip, m_temp.path(), "runinfo202401.txt");
        QVERIFY2(oldest.size() < 600 && oldest.endsWith("1\n"), oldest.constData());
        // the fresh files arrive whole, and the group keeps its listing order
        QCOMPARE(zipEntry(zip, m_temp.path(), "runinfo202612.txt"), QByteArray("run lines\n"));
        const QStringList entries = zipEntries(zip, m_temp.path());
        QVERIFY(entries.indexOf("images/clock1.png") > entries.indexOf("runinfo202401.txt"));
    }

    void statusNames() {
        QCOMPARE(ProblemReport::statusName(404), QStringLiteral("NotFound"));
        QCOMPARE(ProblemReport::statusName(500), QStringLiteral("InternalServerError"));
        QCOMPARE(ProblemReport::statusName(599), QStringLiteral("599"));
    }

    void endpointOverrideOnlyForLocalHttp() {
        const QString real = commonFuns::getWebUrl(QStringLiteral("upInfoKWX.php"));
        QVERIFY(real.startsWith("https://"));
        for (const char* url : {"http://127.0.0.1:9/x", "http://localhost:9/x"}) {
            qputenv("TARNVEL_REPORT_URL", url);
            QCOMPARE(ProblemReport::endpoint(), QUrl(QString::fromLatin1(url)));
        }
        for (const char* url : {"http://evil.example/x", "https://127.0.0.1/x", "ftp://localhost/x", "http://10.0.0.1/x"}) {
            qputenv("TARNVEL_REPORT_URL", url);
            QCOMPARE(ProblemReport::endpoint().toString(), real);
        }
        qunsetenv("TARNVEL_REPORT_URL");
    }
};

QTEST_GUILESS_MAIN(TestReportUpload)
#include "test_report_upload.moc"
