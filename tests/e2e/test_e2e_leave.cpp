// End to end with evince on Xvfb + openbox: leaving a show and what the timing log keeps.
//  - grace time: leave a show, close the viewer, start another show inside the grace time:
//    the new clock counts, each show has its one end record with its own name and seconds;
//  - time-up with leaving the show: evince leaves presentation mode still on page 1;
//  - quitting mid-show (the session's SIGTERM, the tray's Quit): the show's end record is
//    written once, before "Program closed", with the seconds the show ran;
//  - not leaving: the settings window's OK during a show restarts window detection, and the
//    show goes on (one start record, no end record, the count not set back);
//  - the time-up and grace blinks on the clock over the show: the text or the window, as
//    the settings say.
//  - a second start of the program blinks the clock over a stopping time-up's blink, which
//    comes back after it.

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

    // The seconds the clock shows ("07:58" is 478, "01:00:00" 3600); -1 when it shows no count.
    int shownSeconds() {
        const QString text = m_fx.ask(QStringLiteral("clocktext"), QStringLiteral("clocktext:"));
        static const QRegularExpression shown(QStringLiteral("(\\d+):(\\d\\d)(?::(\\d\\d))?$"));
        const QRegularExpressionMatch m = shown.match(text);
        if (!m.hasMatch()) return -1;
        const int first = m.captured(1).toInt() * 60 + m.captured(2).toInt();
        return m.captured(3).isEmpty() ? first : first * 60 + m.captured(3).toInt();
    }
    // Waits (scaled) until a count-down clock shows at most `seconds`; every reading on the
    // way is checked against `ceiling` (-1: none), which the count must never pass again.
    bool countsDownTo(int seconds, int ms, int ceiling = -1, QString* seen = nullptr) {
        QString readings;
        const bool reached = QTest::qWaitFor(
            [&] {
                const int now = shownSeconds();
                readings += QString::number(now) + QLatin1Char(' ');
                if (ceiling >= 0 && now > ceiling) return true;  // set back: reported below
                return now >= 0 && now <= seconds;
            },
            tvtest::scaled(ms));
        if (seen) *seen = readings;
        const int last = readings.trimmed().section(QLatin1Char(' '), -1).toInt();
        return reached && (ceiling < 0 || last <= ceiling);
    }

    // The month file's End Show record of doc: its Actual Duration and the seconds between the
    // show's start and end records (stamped to the second); -1 for a record not there.
    struct ShowSeconds {
        int counted = -1;
        qint64 between = -1;
    };
    ShowSeconds recordedSeconds(const QString& doc) const {
        const QString log = m_fx.home().runLog();
        const QString name = QRegularExpression::escape(doc);
        const QRegularExpressionMatch e =
            QRegularExpression(QStringLiteral("\\[([-0-9: ]+)\\]End Show: %1, Actual Duration: (\\d+) Seconds").arg(name)).match(log);
        const QRegularExpressionMatch st =
            QRegularExpression(QStringLiteral("\\[([-0-9: ]+)\\]Start Show: %1").arg(name)).match(log);
        if (!e.hasMatch() || !st.hasMatch()) return {};
        const auto stamp = [](const QString& t) { return QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        return {e.captured(2).toInt(), stamp(st.captured(1)).secsTo(stamp(e.captured(1)))};
    }

    // One screenshot of the clock at r: its white text pixels and green blink-border pixels.
    struct ClockPixels {
        int text = 0;
        int border = 0;
    };
    ClockPixels clockPixels(const QRect& r) {
        const QImage img = e2e::screenshot(m_fx.filePath(QStringLiteral("blink.png")));
        ClockPixels n;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (!img.rect().contains(x, y)) continue;
                const QRgb c = img.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) ++n.text;
                else if (qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60) ++n.border;
            }
        }
        return n;
    }
    // Settings of the blink tests: white text on navy, a green border for the window's blink,
    // long phases so the screenshots catch both; first.pdf timed `seconds`.
    bool writeBlinkSettings(int seconds, bool stopAtTimeUp, bool textSetting, bool wndSetting, int grace) {
        return m_fx.writeTimingSettings(
            {{QStringLiteral("first.pdf"), seconds}},
            {{QStringLiteral("WndForeColor"), QStringLiteral("#FFFFFF")},
             {QStringLiteral("WndBackColor"), QStringLiteral("#000080")},
             {QStringLiteral("AlertForeColor"), QStringLiteral("#FFFFFF")},
             {QStringLiteral("AlertBackColor"), QStringLiteral("#000080")},
             {QStringLiteral("BlinkStyle"), 0},
             {QStringLiteral("BlinkBackColor"), QStringLiteral("#00FF00")},
             {QStringLiteral("BlinkShowMS"), 1000},
             {QStringLiteral("BlinkHideMS"), 1000},
             {QStringLiteral("BlinkPromptWhenTimingUp"), stopAtTimeUp},
             {QStringLiteral("BlinkTextTimingUp"), textSetting},
             {QStringLiteral("BlinkWndTimingUp"), wndSetting},
             {QStringLiteral("BlackScreenWhenTimingUp"), false},
             {QStringLiteral("ExitPresentationWhenTimingUp"), false},
             {QStringLiteral("PlayEndMusicWhenTimingUp"), false},
             {QStringLiteral("NotQuitTimingSec"), grace}});
    }
    // Screenshots of the clock at r until the blink has been seen in both phases: text shown
    // and hidden (textBlinks), or border shown and not; each is checked against what must
    // never change. "" then, else what went wrong.
    QString blinksAlone(const QRect& r, bool textBlinks) {
        bool on = false, off = false;
        QString last;
        QElapsedTimer t;
        t.start();
        while (!(on && off) && t.elapsed() < tvtest::scaled(15000)) {
            const ClockPixels n = clockPixels(r);
            last = QStringLiteral("text pixels %1, border pixels %2 after %3 ms").arg(n.text).arg(n.border).arg(t.elapsed());
            if (textBlinks) {
                if (n.border != 0) return QStringLiteral("the window blinks: ") + last;
                (n.text > 20 ? on : off) = true;
            } else {
                if (n.text <= 20) return QStringLiteral("the text blinks: ") + last;
                (n.border > 20 ? on : off) = true;
            }
        }
        return on && off ? QString() : QStringLiteral("no blink seen in both phases; last: ") + last;
    }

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
        QVERIFY(m_fx.startWithHand());  // the hand reads the clock; the quit is the tray's or SIGTERM
        const QString id = startEvince(QStringLiteral("first.pdf"));
        QVERIFY(!id.isEmpty());
        const QString start = QStringLiteral("Start Show: first.pdf, Preset Duration: 480 Seconds");
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(start), tvtest::scaled(10000));
        // a few seconds of the show on the clock first, so a record of 0 seconds cannot pass
        QString seen;
        QVERIFY2(countsDownTo(480 - 3, 15000, -1, &seen), qPrintable(QStringLiteral("the clock showed: ") + seen));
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
        QVERIFY2(e.captured(2).toInt() >= 3, qPrintable(log));  // the clock had shown three seconds gone
    }

    // The settings window's OK during a show restarts window detection; the running show is
    // not a new one: no end record, no second start, the count goes on from where it was.
    void settingsOkLeavesTheShowAlone() {
        m_fx.freshHome(QStringLiteral("settings-ok"));
        QVERIFY(m_fx.writeTimingSettings({{QStringLiteral("first.pdf"), 90}}));
        QVERIFY(m_fx.startWithHand());
        const QString id = startEvince(QStringLiteral("first.pdf"));
        QVERIFY(!id.isEmpty());
        const QString start = QStringLiteral("Start Show: first.pdf, Preset Duration: 90 Seconds");
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(start), tvtest::scaled(10000));
        QString seen;
        QVERIFY2(countsDownTo(90 - 3, 15000, -1, &seen), qPrintable(QStringLiteral("the clock showed: ") + seen));

        m_fx.ask(QStringLiteral("settings"), QStringLiteral("settings"));
        QVERIFY2(!m_fx.where(QStringLiteral("key:OK_SetWnd")).isEmpty(), "the settings window did not show");
        const int atOk = shownSeconds();
        QCOMPARE(m_fx.ask(QStringLiteral("click key:OK_SetWnd"), QStringLiteral("clicked ")), QStringLiteral("key:OK_SetWnd"));
        // The restarted detection's passes come at once; three more seconds of the count,
        // never set back on the way.
        QVERIFY2(countsDownTo(atOk - 3, 15000, atOk, &seen),
                 qPrintable(QStringLiteral("from %1 s at OK the clock showed: %2").arg(atOk).arg(seen)));
        const QString log = m_fx.home().runLog();
        QVERIFY2(count(log, QStringLiteral("Start Show: ")) == 1 && !log.contains(QStringLiteral("End Show: ")), qPrintable(log));
        QVERIFY(e2e::isFullScreen(id));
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
        QVERIFY(writeBlinkSettings(grace ? 480 : 2, !grace, textSetting, wndSetting, grace ? 30 : 0));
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

        const QString seen = blinksAlone(r, textBlinks);
        QVERIFY2(seen.isEmpty(), qPrintable(seen));
    }

    // "Stop timing and blink" at the time-up, then a second start of the program: it shows
    // the clock and blinks it (text and window, 3 s); then the time-up blink is back, the
    // text coming and going, where a plain 00:00 would stand without it. The show's record
    // counts its overtime.
    void aStoppingTimeUpKeepsItsBlinkAndItsOvertime() {
        m_fx.freshHome(QStringLiteral("second-start"));
        QVERIFY(writeBlinkSettings(2, true, true, false, 0));
        QVERIFY(m_fx.start());
        const QString id = startEvince(QStringLiteral("first.pdf"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: first.pdf")),
                                 tvtest::scaled(10000));
        const auto clock = e2e::mappedClock();
        QVERIFY2(clock.has_value(), "the clock window is not mapped");
        const QRect r = clock->rect;
        const QString before = blinksAlone(r, true);
        QVERIFY2(before.isEmpty(), qPrintable(before));

        QProcess* second = e2e::startProgram(this, QStringLiteral(TARNVEL_BIN_DIR "/Tarnvel"), m_fx.home().configHome,
                                             m_fx.home().outFile);
        QVERIFY(second->waitForFinished(tvtest::scaled(30000)));
        // The second start's blink shows its border; then it has run its 3 s (the program's
        // own length): no border for 2 s in a row.
        QElapsedTimer t;
        t.start();
        bool border = false;
        int quietShots = 0;
        QElapsedTimer quiet;
        quiet.start();
        const auto ended = [&] { return border && quiet.elapsed() > 2000 && quietShots >= 5; };
        while (t.elapsed() < tvtest::scaled(20000) && !ended()) {
            if (clockPixels(r).border > 20) {
                border = true;
                quietShots = 0;
                quiet.restart();
            } else {
                ++quietShots;
            }
        }
        QVERIFY2(border, "the second start's blink was not seen");
        QVERIFY2(ended(), "the second start's blink did not end");
        const QString after = blinksAlone(r, true);
        QVERIFY2(after.isEmpty(), qPrintable(after));

        // Left, the show's record in the month file gives the seconds it was on screen, the
        // overtime after the stopping time-up included.
        pressEscapeIn(id);
        QTRY_VERIFY_WITH_TIMEOUT(recordedSeconds(QStringLiteral("first.pdf")).counted >= 0, tvtest::scaled(10000));
        const ShowSeconds shown = recordedSeconds(QStringLiteral("first.pdf"));
        QVERIFY2(qAbs(shown.counted - shown.between) <= 1 && shown.counted > 5,
                 qPrintable(QStringLiteral("counted %1 s, %2 s between the records").arg(shown.counted).arg(shown.between)));
    }
};

QTEST_MAIN(TestEndToEndLeave)
#include "test_e2e_leave.moc"
