// End to end: a real presentation program goes full screen on a real X display
// (Xvfb + openbox), Tarnvel notices it, shows its clock over the slides, counts,
// prompts, and records the show in the timing log.

#include <QtTest>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

#include <signal.h>
#include <unistd.h>

namespace {

struct Geometry {
    QRect rect;
    bool viewable = false;
};

QString runOut(const QString& program, const QStringList& args, int timeoutMs = 15000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Window ids whose name matches the regular expression (xdotool's own syntax).
QStringList windowsNamed(const QString& pattern, bool onlyVisible) {
    QStringList args{QStringLiteral("search")};
    if (onlyVisible) args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--name") << pattern;
    return runOut(QStringLiteral("xdotool"), args).split('\n', Qt::SkipEmptyParts);
}

Geometry geometryOf(const QString& id) {
    const QString info = runOut(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    auto num = [&](const char* label) {
        QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        auto m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    Geometry g;
    g.rect = QRect(num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height"));
    g.viewable = info.contains(QStringLiteral("IsViewable"));
    return g;
}

// The clock window that is mapped, if any.
std::optional<Geometry> mappedClock() {
    for (const QString& id : windowsNamed(QStringLiteral("^Tarnvel$"), false)) {
        Geometry g = geometryOf(id);
        if (g.viewable && g.rect.width() > 20 && g.rect.height() > 20) return g;
    }
    return std::nullopt;
}

QImage screenshot(const QString& path) {
    QFile::remove(path);
    runOut(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

// What the clock shows: its normal colours, the prompt's text colour, or the overtime colours.
enum class Shade { Normal, Prompt, Alert, Other };

Shade clockShade(const QImage& shot, const QRect& r) {
    int blue = 0, red = 0, gold = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!shot.rect().contains(x, y)) continue;
            const QRgb c = shot.pixel(x, y);
            const int R = qRed(c), G = qGreen(c), B = qBlue(c);
            if (B > R + 25 && B > 50) ++blue;                      // dark blue background
            else if (R > 150 && G < 100 && B < 100) ++red;         // red overtime background
            else if (R > 200 && G > 160 && B < 90) ++gold;         // gold prompt text
        }
    }
    if (gold > 40) return Shade::Prompt;
    if (red > blue && red > 100) return Shade::Alert;
    if (blue > 100) return Shade::Normal;
    return Shade::Other;
}

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_bin;
    QString m_deckOdp;
    QString m_deckPdf;
    QProcess* m_tarnvel = nullptr;
    QProcess* m_viewer = nullptr;
    int m_run = 0;

    QString dataDir() const { return m_work.filePath(QStringLiteral("config%1/Tarnvel").arg(m_run)); }

    QString runLogPath() const {
        return dataDir() + QStringLiteral("/runlog/runinfo%1.txt").arg(QDate::currentDate().toString(QStringLiteral("yyyyMM")));
    }

    QString runLog() const {
        QFile f(runLogPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll());
    }

    // Writes settings for the next run: one entry per document, prompt 1 at 5 s before the end.
    void writeShortShowSettings() {
        QDir().mkpath(dataDir());
        QJsonArray files;
        for (const QString& title : {QStringLiteral("talk.odp"), QStringLiteral("talk.pdf")}) {
            files.append(QJsonObject{{QStringLiteral("IsSelected"), false},
                                     {QStringLiteral("FileTitle"), title},
                                     {QStringLiteral("Timing_Duration"), 10},
                                     {QStringLiteral("bTiming_Down"), true},
                                     {QStringLiteral("bTiming_OnePage"), false},
                                     {QStringLiteral("DocPath"), m_work.filePath(title)}});
        }
        QJsonObject prompt1{{QStringLiteral("Enabled"), true},
                            {QStringLiteral("AdvanceSeconds"), 5},
                            {QStringLiteral("BlinkWnd"), true},
                            {QStringLiteral("BlinkWndSecond"), 4},
                            {QStringLiteral("BlinkText"), false},
                            {QStringLiteral("ChangePromptFontColor"), true},
                            {QStringLiteral("PromptFontColor"), QStringLiteral("#FFD700")},
                            {QStringLiteral("BlinkBackground"), true},
                            {QStringLiteral("PlayMusic"), false},
                            {QStringLiteral("PlayMusicSecond"), 0},
                            {QStringLiteral("MusicFile"), QString()}};
        // Keys in the order of the settings file; the rest keep their defaults.
        QJsonObject cfg{{QStringLiteral("Timing_Duration"), 480},
                        {QStringLiteral("Timing_Down"), true},
                        {QStringLiteral("bTiming_OnePage"), false},
                        {QStringLiteral("Timing_Files"), files},
                        {QStringLiteral("Prompt1"), prompt1}};
        QFile f(dataDir() + QStringLiteral("/tqsettings.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(cfg).toJson());
    }

    void startTarnvel() {
        m_tarnvel = new QProcess(this);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work.filePath(QStringLiteral("config%1").arg(m_run)));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_tarnvel->setProcessEnvironment(env);
        m_tarnvel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tarnvel->setStandardOutputFile(m_work.filePath(QStringLiteral("tarnvel%1.out").arg(m_run)));
        m_tarnvel->start(m_bin + QStringLiteral("/Tarnvel"), {});
        QVERIFY(m_tarnvel->waitForStarted(5000));
        // The program is up when it has written "Program started" to the timing log.
        QTRY_VERIFY_WITH_TIMEOUT(runLog().contains(QStringLiteral("Program started")), 20000);
    }

    void stopTarnvel() {
        if (!m_tarnvel) return;
        if (m_tarnvel->state() != QProcess::NotRunning) {
            m_tarnvel->terminate();
            if (!m_tarnvel->waitForFinished(5000)) {
                m_tarnvel->kill();
                m_tarnvel->waitForFinished(2000);
            }
        }
        delete m_tarnvel;
        m_tarnvel = nullptr;
    }

    // The viewer runs in its own process group (soffice starts soffice.bin under a wrapper),
    // so the whole group goes, and its windows with it.
    void stopViewer() {
        if (!m_viewer) return;
        const qint64 pid = m_viewer->processId();
        if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
        m_viewer->waitForFinished(5000);
        // A killed LibreOffice leaves its lock file, which would make the next show ask questions.
        QFile::remove(m_work.filePath(QStringLiteral(".~lock.talk.odp#")));
        delete m_viewer;
        m_viewer = nullptr;
    }

    QString startViewer(const QString& program, const QStringList& args, const QString& titlePattern) {
        m_viewer = new QProcess(this);
        m_viewer->setProcessChannelMode(QProcess::MergedChannels);
        m_viewer->setStandardOutputFile(QProcess::nullDevice());
        m_viewer->setChildProcessModifier([] { ::setpgid(0, 0); });
        m_viewer->start(program, args);
        if (!m_viewer->waitForStarted(10000)) return {};
        QString id;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 90000) {
            const QStringList ids = windowsNamed(titlePattern, true);
            if (!ids.isEmpty()) {
                id = ids.last();
                break;
            }
            QTest::qWait(100);
        }
        return id;
    }

    // One timed show: start record within 2 s with the clock over the slides; prompt and
    // alert colours on their seconds (short settings only); end record after Escape.
    void timeOneShow(const QString& program, const QStringList& args, const QString& titlePattern,
                     const QString& docName, int presetSeconds) {
        const QString id = startViewer(program, args, titlePattern);
        QVERIFY2(!id.isEmpty(), qPrintable(QStringLiteral("no window matching %1").arg(titlePattern)));
        QElapsedTimer sinceShow;
        sinceShow.start();

        const QString startLine = QStringLiteral("Start Show: %1, Preset Duration: %2 Seconds").arg(docName).arg(presetSeconds);
        // The start record is written the moment the show starts; the clock must be up by then.
        QTRY_VERIFY_WITH_TIMEOUT(runLog().contains(startLine), 2000);
        QElapsedTimer shown;
        shown.start();
        QVERIFY2(mappedClock().has_value(), "the clock window is not mapped");

        const QRect clockRect = mappedClock()->rect;
        const QRect showRect = geometryOf(id).rect;
        QVERIFY2(showRect.intersects(clockRect), "the clock is not placed over the slide show");
        const QString shotDir = m_work.filePath(QStringLiteral("shots"));
        QDir().mkpath(shotDir);
        QImage first = screenshot(QStringLiteral("%1/%2-start.png").arg(shotDir, docName));
        QCOMPARE(clockShade(first, clockRect), Shade::Normal);

        if (presetSeconds <= 10) {
            // Prompt 1 at 5 s before the end: the prompt's text colour appears around the fifth
            // second; after the tenth, the overtime colours stay.
            bool sawPrompt = false;
            bool sawAlert = false;
            int n = 0;
            while (shown.elapsed() < 13500) {
                const qint64 at = shown.elapsed();
                const Shade s = clockShade(screenshot(QStringLiteral("%1/%2-%3.png").arg(shotDir, docName).arg(n++)), clockRect);
                if (s == Shade::Prompt) {
                    QVERIFY2(at > 3500 && at < 11500, qPrintable(QStringLiteral("prompt colour at %1 ms").arg(at)));
                    QVERIFY2(!sawAlert, "prompt colour after the overtime colours");
                    sawPrompt = true;
                }
                if (s == Shade::Alert) {
                    QVERIFY2(at > 9000, qPrintable(QStringLiteral("alert colour at %1 ms").arg(at)));
                    sawAlert = true;
                }
                QTest::qWait(150);
            }
            QVERIFY(sawPrompt);
            QVERIFY(sawAlert);
            QCOMPARE(clockShade(screenshot(QStringLiteral("%1/%2-end.png").arg(shotDir, docName)), clockRect), Shade::Alert);
        } else {
            QTest::qWait(3000);
        }

        // Leave the slide show.
        runOut(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        runOut(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        const qint64 wall = (sinceShow.elapsed() + 500) / 1000;
        const QRegularExpression endRe(QStringLiteral("End Show: %1, Actual Duration: (\\d+) Seconds").arg(QRegularExpression::escape(docName)));
        QTRY_VERIFY_WITH_TIMEOUT(endRe.match(runLog()).hasMatch(), 5000);
        const int counted = endRe.match(runLog()).captured(1).toInt();
        QVERIFY2(qAbs(counted - wall) <= 1, qPrintable(QStringLiteral("counted %1 s, wall clock %2 s").arg(counted).arg(wall)));
        stopViewer();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_work.isValid());
        m_bin = QStringLiteral(TARNVEL_BIN_DIR);
        QVERIFY(QFile::exists(m_bin + QStringLiteral("/Tarnvel")));
        // A two-slide deck, converted by LibreOffice itself, and its PDF.
        QFile fodp(m_work.filePath(QStringLiteral("talk.fodp")));
        QVERIFY(fodp.open(QIODevice::WriteOnly));
        fodp.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="p1"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Slide one</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="p2"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Slide two</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body>
</office:document>
)");
        fodp.close();
        const QString profile = QStringLiteral("-env:UserInstallation=file://") + m_work.filePath(QStringLiteral("lo-convert"));
        QProcess conv;
        conv.setWorkingDirectory(m_work.path());
        conv.start(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("odp"), QStringLiteral("talk.fodp")});
        QVERIFY(conv.waitForFinished(120000));
        conv.start(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("talk.odp")});
        QVERIFY(conv.waitForFinished(120000));
        m_deckOdp = m_work.filePath(QStringLiteral("talk.odp"));
        m_deckPdf = m_work.filePath(QStringLiteral("talk.pdf"));
        QVERIFY(QFile::exists(m_deckOdp));
        QVERIFY(QFile::exists(m_deckPdf));
    }

    void cleanup() {
        stopViewer();
        stopTarnvel();
        // Keep the screenshots of a failed run for a look.
        if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("TARNVEL_KEEP_E2E")) m_work.setAutoRemove(false);
    }

    // A LibreOffice profile without the start-up tip dialog, which would sit above the show
    // and take the Escape key.
    QString quietProfile(const QString& name) {
        const QString dir = m_work.filePath(name);
        QDir().mkpath(dir + QStringLiteral("/user"));
        QFile::copy(QStringLiteral(TARNVEL_SOURCE_DIR "/tests/fixtures/lo-registrymodifications.xcu"),
                    dir + QStringLiteral("/user/registrymodifications.xcu"));
        return QStringLiteral("-env:UserInstallation=file://") + dir;
    }

    void libreOfficeShowWithDefaults() {
        m_run = 1;
        startTarnvel();
        const QString profile = quietProfile(QStringLiteral("lo-show1"));
        timeOneShow(QStringLiteral("soffice"), {profile, QStringLiteral("--norestore"), QStringLiteral("--show"), m_deckOdp},
                    QStringLiteral("^Presenting: talk"), QStringLiteral("talk"), 480);
    }

    void libreOfficeShortShowPromptsAndAlerts() {
        m_run = 2;
        writeShortShowSettings();
        startTarnvel();
        const QString profile = quietProfile(QStringLiteral("lo-show2"));
        timeOneShow(QStringLiteral("soffice"), {profile, QStringLiteral("--norestore"), QStringLiteral("--show"), m_deckOdp},
                    QStringLiteral("^Presenting: talk"), QStringLiteral("talk"), 10);
    }

    void pdfViewerPresentation() {
        m_run = 3;
        writeShortShowSettings();
        startTarnvel();
        timeOneShow(QStringLiteral("evince"), {QStringLiteral("--presentation"), m_deckPdf},
                    QStringLiteral("^talk\\.pdf$"), QStringLiteral("talk.pdf"), 10);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_e2e.moc"
