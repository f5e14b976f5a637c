// End to end: a real presentation program goes full screen on a real X display
// (Xvfb + openbox), Tarnvel notices it, shows its clock over the slides, counts,
// prompts, and records the show in the timing log.

#include "DesktopSupport.h"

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

using namespace e2e;

class TestEndToEnd : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};
    QString m_bin;
    QString m_deckOdp;
    QString m_deckPdf;


    // The time stamp of the first timing-log record that matches the pattern.
    QDateTime stampOf(const QString& recordPattern) const {
        const auto m = QRegularExpression(QStringLiteral("\\[([-0-9: ]+)\\]") + recordPattern).match(m_fx.home().runLog());
        return m.hasMatch() ? QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QDateTime();
    }

    // Writes settings for the next run: one entry per document, prompt 1 at 5 s before the end.
    void writeShortShowSettings() {
        QJsonArray files;
        for (const QString& title : {QStringLiteral("talk.odp"), QStringLiteral("talk.pdf")}) {
            files.append(QJsonObject{{QStringLiteral("IsSelected"), false},
                                     {QStringLiteral("FileTitle"), title},
                                     {QStringLiteral("Timing_Duration"), 10},
                                     {QStringLiteral("bTiming_Down"), true},
                                     {QStringLiteral("bTiming_OnePage"), false},
                                     {QStringLiteral("DocPath"), m_fx.filePath(title)}});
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
        QVERIFY(m_fx.writeSettings(cfg));
    }


    // One timed show: start record within 2 s with the clock over the slides; prompt and
    // alert colours on their seconds (short settings only); end record after Escape.
    void timeOneShow(const QString& program, const QStringList& args, const QString& titlePattern,
                     const QString& docName, int presetSeconds) {
        const QString id = m_fx.startViewer(program, args, titlePattern);
        QVERIFY2(!id.isEmpty(), qPrintable(QStringLiteral("no window matching %1").arg(titlePattern)));

        const QString startLine = QStringLiteral("Start Show: %1, Preset Duration: %2 Seconds").arg(docName).arg(presetSeconds);
        // The start record is written the moment the show starts; the clock must be up by then
        // (how soon the show is seen is the program's promise here: not scaled).
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(startLine), 2000);
        QElapsedTimer shown;
        shown.start();
        // The test sees the record only some time after the show started (on a loaded machine
        // seconds later: the viewer's window is looked for first), so the show's own time comes
        // from the record's stamp (to the second): at any moment it is at most the time since
        // the stamp and more than that less one second.
        const QDateTime started = stampOf(QRegularExpression::escape(startLine));
        QVERIFY(started.isValid());
        const auto showTimeAtMost = [&] { return started.msecsTo(QDateTime::currentDateTime()); };
        QVERIFY2(mappedClock().has_value(), "the clock window is not mapped");

        const QRect clockRect = mappedClock()->rect;
        const QRect showRect = geometryOf(id).rect;
        QVERIFY2(showRect.intersects(clockRect), "the clock is not placed over the slide show");
        const QString shotDir = m_fx.filePath(QStringLiteral("shots"));
        QDir().mkpath(shotDir);
        QImage first = screenshot(QStringLiteral("%1/%2-start.png").arg(shotDir, docName));
        QCOMPARE(clockShade(first, clockRect), Shade::Normal);

        if (presetSeconds <= 10) {
            // Prompt 1 at 5 s before the end: the prompt's text colour appears around the fifth
            // second; after the tenth, the overtime colours stay.
            bool sawPrompt = false;
            bool sawAlert = false;
            int n = 0;
            while (showTimeAtMost() < 14500) {
                const qint64 before = showTimeAtMost() - 1000;  // the show's time when the shot begins, at least
                const Shade s = clockShade(screenshot(QStringLiteral("%1/%2-%3.png").arg(shotDir, docName).arg(n++)), clockRect);
                const qint64 after = showTimeAtMost();          // and when it has been taken, at most
                const QString at = QStringLiteral("%1 to %2 ms into the show").arg(before).arg(after);
                if (s == Shade::Prompt) {
                    QVERIFY2(after > 3500 && before < 11500, qPrintable(QStringLiteral("prompt colour at ") + at));
                    QVERIFY2(!sawAlert, "prompt colour after the overtime colours");
                    sawPrompt = true;
                }
                if (s == Shade::Alert) {
                    QVERIFY2(after > 9000, qPrintable(QStringLiteral("alert colour at ") + at));
                    sawAlert = true;
                }
                QTest::qWait(150);
            }
            QVERIFY(sawPrompt);
            QVERIFY(sawAlert);
            QCOMPARE(clockShade(screenshot(QStringLiteral("%1/%2-end.png").arg(shotDir, docName)), clockRect), Shade::Alert);
        } else {
            QTest::qWait(3000);  // the show's length, a step of the scenario (fixed)
        }

        // Leave the slide show.
        const qint64 atLeast = shown.elapsed() / 1000;  // the show ran at least this long
        runOut(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        runOut(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        const QString endPattern = QStringLiteral("End Show: %1, Actual Duration: (\\d+) Seconds").arg(QRegularExpression::escape(docName));
        const QRegularExpression endRe(endPattern);
        QTRY_VERIFY_WITH_TIMEOUT(endRe.match(m_fx.home().runLog()).hasMatch(), tvtest::scaled(5000));
        const int counted = endRe.match(m_fx.home().runLog()).captured(1).toInt();
        // the count is the time between the start and end records, which are stamped to the second
        const qint64 between = started.secsTo(stampOf(endPattern));
        QVERIFY2(qAbs(counted - between) <= 1 && counted >= atLeast,
                 qPrintable(QStringLiteral("counted %1 s, %2 s between the records, the test saw it run %3 s")
                                .arg(counted).arg(between).arg(atLeast)));
        m_fx.stopViewer();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        m_bin = QStringLiteral(TARNVEL_BIN_DIR);
        QVERIFY(QFile::exists(m_bin + QStringLiteral("/Tarnvel")));
        // A two-slide deck, converted by LibreOffice itself, and its PDF.
        QVERIFY(makeDeck(m_fx.path()));
        m_deckOdp = m_fx.filePath(QStringLiteral("talk.odp"));
        m_deckPdf = m_fx.filePath(QStringLiteral("talk.pdf"));
        QVERIFY(QFile::exists(m_deckOdp));
        QVERIFY(QFile::exists(m_deckPdf));
    }

    void cleanup() { m_fx.endCase(); }

    QString quietProfile(const QString& name) { return e2e::quietProfile(m_fx.filePath(name)); }

    void libreOfficeShowWithDefaults() {
        m_fx.freshHome(1);
        QVERIFY(m_fx.start());
        const QString profile = quietProfile(QStringLiteral("lo-show1"));
        timeOneShow(QStringLiteral("soffice"), {profile, QStringLiteral("--norestore"), QStringLiteral("--show"), m_deckOdp},
                    QStringLiteral("^Presenting: talk"), QStringLiteral("talk"), 480);
    }

    void libreOfficeShortShowPromptsAndAlerts() {
        m_fx.freshHome(2);
        writeShortShowSettings();
        QVERIFY(m_fx.start());
        const QString profile = quietProfile(QStringLiteral("lo-show2"));
        timeOneShow(QStringLiteral("soffice"), {profile, QStringLiteral("--norestore"), QStringLiteral("--show"), m_deckOdp},
                    QStringLiteral("^Presenting: talk"), QStringLiteral("talk"), 10);
    }

    // Impress names its show after the file without its ending ("Presenting: review.v2"):
    // the dot in the deck's own name is no ending, and the show is timed from its entry.
    void libreOfficeDottedDeckTimedFromItsEntry() {
        m_fx.freshHome(4);
        const QString deck = m_fx.filePath(QStringLiteral("review.v2.odp"));
        QVERIFY(QFile::exists(deck) || QFile::copy(m_deckOdp, deck));
        QVERIFY(m_fx.writeTimingSettings({{QStringLiteral("review.v2.odp"), 30}}));
        QVERIFY(m_fx.start());
        const QString profile = quietProfile(QStringLiteral("lo-show4"));
        timeOneShow(QStringLiteral("soffice"), {profile, QStringLiteral("--norestore"), QStringLiteral("--show"), deck},
                    QStringLiteral("^Presenting: review\\.v2"), QStringLiteral("review.v2"), 30);
        QFile::remove(m_fx.filePath(QStringLiteral(".~lock.review.v2.odp#")));
    }

    void pdfViewerPresentation() {
        m_fx.freshHome(3);
        writeShortShowSettings();
        QVERIFY(m_fx.start());
        timeOneShow(QStringLiteral("evince"), {QStringLiteral("--presentation"), m_deckPdf},
                    QStringLiteral("^talk\\.pdf$"), QStringLiteral("talk.pdf"), 10);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_e2e.moc"
