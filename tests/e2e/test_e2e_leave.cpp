// End to end with evince on Xvfb + openbox: leaving a show and what the timing log keeps.
//  - grace time: leave a show, close the viewer, start another show inside the grace time:
//    the new clock counts, each show has its one end record with its own name and seconds;
//  - time-up with leaving the show: evince leaves presentation mode still on page 1;
//  - quitting mid-show (the session's SIGTERM, the tray's Quit): the show's end record is
//    written once, before "Program closed";
//  - the time-up and grace blinks on the clock over the show: the text or the window, as
//    the settings say.

#include "DesktopSupport.h"
#include "../tools/TimeScale.h"

#include <QtTest>

#include <QDateTime>
#include <QTemporaryDir>

class TestEndToEndLeave : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};
    QString m_bin;



    // evince in presentation mode; its window id once shown.
    QString startEvince(const QString& file) {
        const QString pattern = QLatin1Char('^') + QRegularExpression::escape(file) + QLatin1Char('$');
        return m_fx.startViewer(QStringLiteral("evince"),
                                       {QStringLiteral("--presentation"), m_fx.filePath(file)}, pattern);
    }


    void pressEscapeIn(const QString& id) {
        e2e::runOut(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        e2e::runOut(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    }

    static int count(const QString& text, const QString& piece) { return int(text.count(piece)); }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        m_bin = QStringLiteral(TARNVEL_BIN_DIR);
        QVERIFY(QFile::exists(m_bin + QStringLiteral("/Tarnvel")));
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("first.pdf")), 2);
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("second.pdf")), 2);
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("three.pdf")), 3);
    }

    void cleanup() { m_fx.endCase(); }

    // Grace time 30 s (room for a loaded machine to close one viewer and start another):
    // Escape, close the viewer, open another PDF in presentation mode.
    void closedViewerEndsTheGraceTime() {
        m_fx.freshHome(1);
        QVERIFY(m_fx.writeTimingSettings({}, {{QStringLiteral("NotQuitTimingSec"), 30}}));
        QVERIFY(m_fx.start());
        QString id = startEvince(QStringLiteral("first.pdf"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: first.pdf, Preset Duration: 480 Seconds")), tvtest::scaled(3000));
        QTest::qWait(2000);  // the first show's own length, a step of the scenario (fixed)
        pressEscapeIn(id);
        QElapsedTimer sinceEscape;
        sinceEscape.start();
        QTRY_VERIFY_WITH_TIMEOUT(!e2e::isFullScreen(id), tvtest::scaled(5000));
        m_fx.stopViewer();
        // The closed viewer's show ends at once with its counted seconds.
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("End Show: first.pdf")), tvtest::scaled(5000));

        id = startEvince(QStringLiteral("second.pdf"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: second.pdf, Preset Duration: 480 Seconds")), tvtest::scaled(3000));
        QVERIFY2(sinceEscape.elapsed() < 25000, "the second show started too late to test the grace time");
        // the show runs at least from now until the Escape below
        QElapsedTimer shown;
        shown.start();
        // Past the end of the first show's grace time: its wait must neither end this show
        // nor have held its count.
        while (sinceEscape.elapsed() < 32000) QTest::qWait(200);  // the grace time of 30 s is the program's (fixed)
        QVERIFY(!m_fx.home().runLog().contains(QStringLiteral("End Show: second.pdf")));
        const qint64 atLeast = shown.elapsed() / 1000;
        pressEscapeIn(id);
        QTRY_VERIFY_WITH_TIMEOUT(!e2e::isFullScreen(id), tvtest::scaled(5000));
        m_fx.stopViewer();

        const QRegularExpression end2(QStringLiteral("\\[([-0-9: ]+)\\]End Show: second\\.pdf, Actual Duration: (\\d+) Seconds"));
        QTRY_VERIFY_WITH_TIMEOUT(end2.match(m_fx.home().runLog()).hasMatch(), tvtest::scaled(5000));
        const int counted = end2.match(m_fx.home().runLog()).captured(2).toInt();
        // The count is the time between the show's start and end records (stamped to the
        // second when written): the test itself sees the start only after a delay that grows
        // with the machine's load, so its own clock gives just the lower bound.
        const QRegularExpression start2(QStringLiteral("\\[([-0-9: ]+)\\]Start Show: second\\.pdf"));
        const auto stamp = [](const QString& s) { return QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        const qint64 between = stamp(start2.match(m_fx.home().runLog()).captured(1)).secsTo(stamp(end2.match(m_fx.home().runLog()).captured(1)));
        QVERIFY2(qAbs(counted - between) <= 1 && counted >= atLeast,
                 qPrintable(QStringLiteral("counted %1 s, %2 s between the records, the test saw it run %3 s")
                                .arg(counted).arg(between).arg(atLeast)));
        const QString log = m_fx.home().runLog();
        QCOMPARE(count(log, QStringLiteral("End Show: first.pdf, Actual Duration: ")), 1);
        QCOMPARE(count(log, QStringLiteral("End Show: ")), 2);
        QCOMPARE(count(log, QStringLiteral("Start Show: ")), 2);
        QVERIFY2(!log.contains(QStringLiteral("Actual Duration: 0 Seconds")), qPrintable(log));
    }

    // Time-up with leaving the show on a three-page PDF: no click turns the slide first.
    void timeUpLeavesTheShowOnItsPage() {
        m_fx.freshHome(2);
        QVERIFY(m_fx.writeTimingSettings({{QStringLiteral("three.pdf"), 3}}, {{QStringLiteral("ExitPresentationWhenTimingUp"), true}}));
        QVERIFY(m_fx.start());
        const QString id = startEvince(QStringLiteral("three.pdf"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: three.pdf, Preset Duration: 3 Seconds")), tvtest::scaled(3000));
        // Time-up after 3 s: Tarnvel leaves the presentation by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!e2e::isFullScreen(id), tvtest::scaled(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("End Show: three.pdf")), tvtest::scaled(5000));
        // The normal view shows page 1 (red) once it has redrawn; a turned slide stays green.
        const QString shot = m_fx.filePath(QStringLiteral("after-time-up.png"));
        QString seen;
        auto showsPageOne = [&] {
            e2e::runOut(QStringLiteral("import"), {QStringLiteral("-window"), id, shot});
            const QImage img(shot);
            int red = 0, green = 0, blue = 0;
            for (int y = 0; y < img.height(); y += 4) {
                for (int x = 0; x < img.width(); x += 4) {
                    const QRgb c = img.pixel(x, y);
                    if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) ++red;
                    if (qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60) ++green;
                    if (qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60) ++blue;
                }
            }
            seen = QStringLiteral("page colours red %1, green %2, blue %3 (%4)").arg(red).arg(green).arg(blue).arg(shot);
            return red > green && red > blue && red > 100;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(showsPageOne(), qPrintable(seen), tvtest::scaled(3000));
    }

    void quitDuringAShowKeepsItsEnd_data() {
        QTest::addColumn<bool>("byTray");  // the tray's Quit through the test hand, or SIGTERM
        QTest::newRow("session ends (SIGTERM)") << false;
        QTest::newRow("tray Quit") << true;
    }
    void quitDuringAShowKeepsItsEnd() {
        QFETCH(bool, byTray);
        m_fx.freshHome(byTray ? QStringLiteral("quit-tray") : QStringLiteral("quit-term"));
        QVERIFY(m_fx.writeTimingSettings({}));
        QVERIFY(byTray ? m_fx.startWithHand() : m_fx.start());
        const QString id = startEvince(QStringLiteral("first.pdf"));
        QVERIFY(!id.isEmpty());
        const QString start = QStringLiteral("Start Show: first.pdf, Preset Duration: 480 Seconds");
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(start), tvtest::scaled(10000));
        QProcess* program = m_fx.program();
        if (byTray) {
            program->write("quit\n");
            program->waitForBytesWritten(tvtest::scaled(1000));
        } else {
            program->terminate();
        }
        QVERIFY(program->waitForFinished(tvtest::scaled(15000)));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);

        const QString log = m_fx.home().runLog();
        QCOMPARE(count(log, QStringLiteral("End Show: ")), 1);
        const QRegularExpression end(QStringLiteral("\\[([-0-9: ]+)\\]End Show: first\\.pdf, Actual Duration: (\\d+) Seconds"));
        const QRegularExpressionMatch e = end.match(log);
        QVERIFY2(e.hasMatch(), qPrintable(log));
        // after its start, before the program's last line
        QVERIFY2(log.indexOf(start) < e.capturedStart() && e.capturedEnd() <= log.lastIndexOf(QStringLiteral("]Program closed")),
                 qPrintable(log));
        QCOMPARE(count(log, QStringLiteral("Program closed")), 1);
        // the seconds the show ran: those between its two records (stamped to the second)
        const QRegularExpression started(QStringLiteral("\\[([-0-9: ]+)\\]Start Show: first\\.pdf"));
        const auto stamp = [](const QString& t) { return QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        const qint64 between = stamp(started.match(log).captured(1)).secsTo(stamp(e.captured(1)));
        QVERIFY2(qAbs(e.captured(2).toInt() - between) <= 1, qPrintable(log));
    }

    // The clock on screen blinks what the settings say: with the text only, the text comes
    // and goes and the blink colour never shows; with the window only, the blink colour's
    // border comes and goes and the text stays. The time-up follows its two settings; the
    // grace after leaving a show blinks the text alone, whatever the time-up settings say.
    void blinksOnTheClockFollowTheSettings_data() {
        QTest::addColumn<bool>("grace");
        QTest::addColumn<bool>("textSetting");  // BlinkTextTimingUp
        QTest::addColumn<bool>("wndSetting");   // BlinkWndTimingUp
        QTest::addColumn<bool>("textBlinks");
        QTest::newRow("time-up, text only") << false << true << false << true;
        QTest::newRow("time-up, window only") << false << false << true << false;
        QTest::newRow("grace, time-up set to window only") << true << false << true << true;
    }
    void blinksOnTheClockFollowTheSettings() {
        QFETCH(bool, grace);
        QFETCH(bool, textSetting);
        QFETCH(bool, wndSetting);
        QFETCH(bool, textBlinks);
        m_fx.freshHome(QStringLiteral("blink-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        // White text on navy, a green border for the window's blink, long phases so the
        // screenshots catch both.
        QVERIFY(m_fx.writeTimingSettings(
            {{QStringLiteral("first.pdf"), grace ? 480 : 2}},
            {{QStringLiteral("WndForeColor"), QStringLiteral("#FFFFFF")},
             {QStringLiteral("WndBackColor"), QStringLiteral("#000080")},
             {QStringLiteral("AlertForeColor"), QStringLiteral("#FFFFFF")},
             {QStringLiteral("AlertBackColor"), QStringLiteral("#000080")},
             {QStringLiteral("BlinkStyle"), 0},
             {QStringLiteral("BlinkBackColor"), QStringLiteral("#00FF00")},
             {QStringLiteral("BlinkShowMS"), 1000},
             {QStringLiteral("BlinkHideMS"), 1000},
             {QStringLiteral("BlinkPromptWhenTimingUp"), !grace},
             {QStringLiteral("BlinkTextTimingUp"), textSetting},
             {QStringLiteral("BlinkWndTimingUp"), wndSetting},
             {QStringLiteral("BlackScreenWhenTimingUp"), false},
             {QStringLiteral("ExitPresentationWhenTimingUp"), false},
             {QStringLiteral("PlayEndMusicWhenTimingUp"), false},
             {QStringLiteral("NotQuitTimingSec"), grace ? 30 : 0}}));
        QVERIFY(m_fx.start());
        const QString id = startEvince(QStringLiteral("first.pdf"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: first.pdf")),
                                 tvtest::scaled(10000));
        if (grace) {
            pressEscapeIn(id);
            QTRY_VERIFY_WITH_TIMEOUT(!e2e::isFullScreen(id), tvtest::scaled(5000));
        }
        const auto clock = e2e::mappedClock();
        QVERIFY2(clock.has_value(), "the clock window is not mapped");
        const QRect r = clock->rect;

        // Screenshots until the blink has been seen in both phases: text shown and hidden,
        // or border shown and not; each is checked against what must never change.
        const QString shot = m_fx.filePath(QStringLiteral("blink.png"));
        bool on = false, off = false;
        QString last;
        QElapsedTimer t;
        t.start();
        while (!(on && off) && t.elapsed() < tvtest::scaled(15000)) {
            const QImage img = e2e::screenshot(shot);
            int text = 0, border = 0;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    if (!img.rect().contains(x, y)) continue;
                    const QRgb c = img.pixel(x, y);
                    if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) ++text;
                    else if (qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60) ++border;
                }
            }
            last = QStringLiteral("text pixels %1, border pixels %2 after %3 ms").arg(text).arg(border).arg(t.elapsed());
            if (textBlinks) {
                QVERIFY2(border == 0, qPrintable(QStringLiteral("the window blinks: ") + last));
                (text > 20 ? on : off) = true;
            } else {
                QVERIFY2(text > 20, qPrintable(QStringLiteral("the text blinks: ") + last));
                (border > 20 ? on : off) = true;
            }
        }
        QVERIFY2(on && off, qPrintable(QStringLiteral("no blink seen in both phases; last: ") + last));
    }
};

QTEST_MAIN(TestEndToEndLeave)
#include "test_e2e_leave.moc"
