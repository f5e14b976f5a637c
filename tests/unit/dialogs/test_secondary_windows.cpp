// The timing-log viewer, the about window and the permission status offscreen: month
// listing and filtering, odd bytes, long months (newest lines and the note), superseded
// loads, unreadable and vanished months, Delete; version texts, regions and a missing
// icon; the permission summary with a fake system.

#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/IconScroller.h"
#include "controls/MessageBox.h"
#include "platform/MacPermission.h"
#include "settings/AppConfigManager.h"
#include "dialogs/About.h"
#include "dialogs/MacPermissionPrompt.h"
#include "dialogs/RunInfoWnd.h"
#include "dialogs/RunLogReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <unistd.h>

#include <algorithm>

#include "../../tools/TimeScale.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Answers the next message box with the button.
void answerNextBox(const QString& button) {
    QTimer::singleShot(50, [button] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageBox*>(w); box && box->isVisible()) box->CloseWithResult(button);
    });
}

const QByteArray kMonth = "[2024-05-01 09:00:00]Program started\n"
                          "\n"
                          "[2024-05-01 09:10:00]Start Show: talk, Preset Duration: 600 Seconds\n"
                          "note ]Program started inside\n"
                          "Program started without bracket\n"
                          "[2024-05-01 09:30:00]Program closed\n";

}  // namespace

class TestSecondaryWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString runlog() const { return m_dir->path() + QStringLiteral("/Tarnvel/runlog"); }
    QString log() {
        Log::CloseAndFlush();
        QFile f(m_dir->path() + QStringLiteral("/Tarnvel/logs/log.txt"));
        const QString t = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"));
        return t;
    }
    static bool waitLoaded(RunInfoWnd& w, int ms = 10000) {
        return QTest::qWaitFor([&] { return !w.isLoading(); }, tvtest::scaled(ms));
    }

private slots:
    void initTestCase() { QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US"))); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Configure(m_dir->path() + QStringLiteral("/Tarnvel"));
        MacOSPermissionChecker::setApiForTesting(std::nullopt);
    }
    void cleanup() { Log::CloseAndFlush(); }

    // ---- timing-log viewer ----

    void monthsNewestFirst() {
        QCOMPARE(RunInfoWnd::GetRunInfoMonth(), QStringList());  // no runlog folder
        for (const char* m : {"202312", "202405", "202401"}) writeFile(runlog() + "/runinfo" + m + ".txt", "x\n");
        writeFile(runlog() + "/other.txt", "x\n");
        writeFile(runlog() + "/runinfo_old.txt.bak", "x\n");
        QCOMPARE(RunInfoWnd::GetRunInfoMonth(), QStringList({"202405", "202401", "202312"}));
        RunInfoWnd w;
        QVERIFY(waitLoaded(w));
        QCOMPARE(w.Months->currentText(), QStringLiteral("202405"));
    }

    void startAndStopRecordsAreFiltered() {
        writeFile(runlog() + "/runinfo202405.txt", kMonth);
        RunInfoWnd w;
        QVERIFY(waitLoaded(w));
        QCOMPARE(w.RunInfos->toPlainText(), QStringLiteral("[2024-05-01 09:10:00]Start Show: talk, Preset Duration: 600 Seconds\n"
                                                           "Program started without bracket\n"));
        w.showStarStop->setChecked(true);
        QVERIFY(waitLoaded(w));
        QCOMPARE(w.RunInfos->toPlainText(), QString::fromUtf8(kMonth));
        QVERIFY(!w.earlierLeftOut->isVisible());
    }

    // A name holding a right-to-left override (a line of a log written before names were
    // escaped) is shown with the override escaped: laid out as the viewer lays it out, the
    // record keeps its order and the duration's digits read as written; right-to-left
    // letters in a name leave the rest of the line as it is.
    void bidiControlsInNamesCannotTurnARecordAround() {
        const QString rlo(QChar(0x202E));
        const QString raw = QStringLiteral("[2024-05-01 09:10:00]Start Show: budget") + rlo + QStringLiteral("slx.pdf, Preset Duration: 35 Seconds");
        const QString arabic = QStringLiteral("[2024-05-01 09:20:00]Start Show: عرض ٢.pdf, Preset Duration: 35 Seconds");
        writeFile(runlog() + "/runinfo202405.txt", (raw + QLatin1Char('\n') + arabic + QLatin1Char('\n')).toUtf8());
        RunInfoWnd w;
        QVERIFY(waitLoaded(w));
        const QStringList lines = w.RunInfos->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0),
                 QStringLiteral("[2024-05-01 09:10:00]Start Show: budget\\u202eslx.pdf, Preset Duration: 35 Seconds"));
        QCOMPARE(lines.value(1), arabic);
        for (const QString& line : lines.mid(0, 2)) {
            QTextLayout layout(line, w.RunInfos->font());
            layout.setTextOption(w.RunInfos->document()->defaultTextOption());
            layout.beginLayout();
            QTextLine l = layout.createLine();
            layout.endLayout();
            const int digits = line.lastIndexOf(QStringLiteral("35"));
            const int word = line.indexOf(QStringLiteral("Duration"));
            const int seconds = line.indexOf(QStringLiteral("Seconds"));
            QVERIFY2(l.cursorToX(word) < l.cursorToX(digits) && l.cursorToX(digits) < l.cursorToX(digits + 1) &&
                         l.cursorToX(digits + 1) < l.cursorToX(digits + 2) && l.cursorToX(digits + 2) < l.cursorToX(seconds),
                     qPrintable(line));
        }
        // the same line as written raw would be turned around: the test sees the fault
        QTextLayout turned(raw, w.RunInfos->font());
        turned.beginLayout();
        QTextLine t = turned.createLine();
        turned.endLayout();
        const int digits = raw.lastIndexOf(QStringLiteral("35"));
        QVERIFY(t.cursorToX(digits) > t.cursorToX(digits + 1));
    }

    void oddBytesNeverCrash() {
        QByteArray odd = "\xEF\xBB\xBF" "first\r\nsecond\rthird\n\xC3\x28 bad";
        odd += '\0';
        odd += "nul\n";
        odd += QByteArray(1024 * 1024, 'x') + "\n" + "last";
        const QString path = runlog() + "/runinfo202405.txt";
        writeFile(path, odd);
        const auto r = tv::runlog::readMonth(path, false);
        QVERIFY(r.read);
        const QStringList lines = r.text.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("first"));  // the byte-order mark is not text
        QCOMPARE(lines.value(1), QStringLiteral("second"));
        QCOMPARE(lines.value(2), QStringLiteral("third"));
        QVERIFY(lines.value(3).startsWith(QChar(0xFFFD)));
        QVERIFY(lines.value(3).contains(QChar(0)));
        QCOMPARE(lines.value(4), QString(tv::runlog::kMaxLineChars, QLatin1Char('x')) + QString::fromUtf16(tv::runlog::kCutMark));
        QCOMPARE(lines.value(5), QStringLiteral("last"));
        QVERIFY(r.text.endsWith(QStringLiteral("last\n")));
    }

    void aLongMonthShowsItsNewestLinesAndTheNote() {
        const QString path = runlog() + "/runinfo202405.txt";
        QByteArray big;
        for (int i = 0; i < 50; ++i) big += "[2024-05-01 09:00:00]Start Show: line " + QByteArray::number(i) + "\n";
        writeFile(path, big);
        const auto r = tv::runlog::readMonth(path, true, nullptr, 10, 1 << 20);
        QVERIFY(r.earlierLeftOut);
        QVERIFY(r.text.startsWith(QStringLiteral("[2024-05-01 09:00:00]Start Show: line 40\n")));  // a whole line
        QVERIFY(r.text.endsWith(QStringLiteral("line 49\n")));
        // the character bound also keeps whole lines
        const auto c = tv::runlog::readMonth(path, true, nullptr, 1000, 100);
        QVERIFY(c.earlierLeftOut);
        QVERIFY(c.text.startsWith(QStringLiteral("[2024")));
        QVERIFY(c.text.size() <= 101);
        // in the window: over the program's bound, the note shows
        QByteArray many;
        for (int i = 0; i < tv::runlog::kMaxShownLines + 5; ++i) many += "row " + QByteArray::number(i) + "\n";
        writeFile(path, many);
        RunInfoWnd w;
        w.show();
        QVERIFY(waitLoaded(w));
        QVERIFY(w.earlierLeftOut->isVisible());
        QVERIFY(w.earlierLeftOut->text().contains(QString::number(tv::runlog::kMaxShownLines)));
        QVERIFY(w.RunInfos->toPlainText().startsWith(QStringLiteral("row 5\n")));
        // Copy takes what is shown
        answerNextBox(QStringLiteral("OK"));
        w.CopyButton_Click();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), w.RunInfos->toPlainText(), tvtest::scaled(5000));
    }

    void oneHugeLineIsCutAndKeepsTheEarlierLines() {
        // A 10 MiB line (with a multi-byte character at the cut) between ordinary records:
        // every record stays, the huge line is cut with the mark, and the note names the cut.
        QByteArray month = "[2024-05-01 09:00:00]before\n";
        month += "[2024-05-01 09:01:00]" + QByteArray(tv::runlog::kMaxLineChars - 22, 'y') + "\xC3\xA9" +
                 QByteArray(10 * 1024 * 1024, 'z') + "\n";
        month += "[2024-05-01 09:02:00]after\n";
        writeFile(runlog() + "/runinfo202405.txt", month);
        RunInfoWnd w;
        w.show();
        QVERIFY(waitLoaded(w));
        const QStringList lines = w.RunInfos->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("[2024-05-01 09:00:00]before"));
        QCOMPARE(lines[1].size(), tv::runlog::kMaxLineChars + QString::fromUtf16(tv::runlog::kCutMark).size());
        QVERIFY(lines[1].endsWith(QStringLiteral("y\u00E9 [\u2026]")));
        QCOMPARE(lines[2], QStringLiteral("[2024-05-01 09:02:00]after"));
        QVERIFY(w.earlierLeftOut->isVisible());
        const QString cutNote = Localizer::Instance()["LongLinesCut_RunInfoWnd"].arg(tv::runlog::kMaxLineChars).arg(QStringLiteral("[\u2026]"));
        QCOMPARE(w.earlierLeftOut->text(), cutNote);

        // The note follows the cause: the line bound, the character bound, both with a cut.
        const QString path = runlog() + "/runinfo202405.txt";
        QByteArray many;
        for (int i = 0; i < 30; ++i) many += "line " + QByteArray::number(i) + "\n";
        writeFile(path, many);
        const auto byLines = tv::runlog::readMonth(path, false, nullptr, 10, 1 << 20);
        QVERIFY(byLines.earlierLeftOut && byLines.byLineCount && byLines.linesCut == 0);
        const auto byChars = tv::runlog::readMonth(path, false, nullptr, 1000, 50);
        QVERIFY(byChars.earlierLeftOut && !byChars.byLineCount && byChars.linesCut == 0);
        writeFile(path, many + QByteArray(200, 'w') + "\n");
        const auto cutToo = tv::runlog::readMonth(path, false, nullptr, 1000, 1000, 100);
        QVERIFY(!cutToo.earlierLeftOut && cutToo.linesCut == 1);
    }

    void aNewerLoadSupersedesAnOlderOne() {
        QByteArray big;
        for (int i = 0; i < 400000; ++i) big += "[2024-04-01 09:00:00]Start Show: older month line\n";
        writeFile(runlog() + "/runinfo202404.txt", big);
        writeFile(runlog() + "/runinfo202405.txt", "[2024-05-01 09:00:00]newest\n");
        RunInfoWnd w;
        QVERIFY(waitLoaded(w));
        w.Months->setCurrentText(QStringLiteral("202404"));  // a slow load ...
        w.Months->setCurrentText(QStringLiteral("202405"));  // ... overtaken at once
        QVERIFY(waitLoaded(w));
        QTest::qWait(tvtest::scaled(200));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(w.RunInfos->toPlainText(), QStringLiteral("[2024-05-01 09:00:00]newest\n"));
    }

    // The month is read beside the UI: while it loads, a timer of the UI keeps firing, and no
    // two of its ticks (nor the last one and the text's arrival) lie far apart. How long the
    // reading takes is work (its deadline grows with the time scale), and so is the gap's
    // bound: its last part is the UI showing the newest lines, which slower code (the
    // sanitizer pass) slows as much; a month read on the UI thread leaves no tick at all.
    // The window opening at once is a promise, and stays fixed.
    void theUiRunsWhileABigMonthLoads() {
        QByteArray big;
        const QByteArray line = "[2024-05-01 09:00:00]Start Show: a long presentation title, Preset Duration: 600 Seconds\n";
        while (big.size() < 30 * 1024 * 1024) big += line;
        writeFile(runlog() + "/runinfo202405.txt", big);
        QElapsedTimer t;
        t.start();
        RunInfoWnd w;
        const qint64 constructed = t.elapsed();
        QVERIFY2(constructed < 1000, qPrintable(QString::number(constructed)));
        int ticksWhileLoading = 0;
        qint64 last = t.elapsed(), longestGap = 0;
        const auto mark = [&] {
            longestGap = std::max(longestGap, t.elapsed() - last);
            last = t.elapsed();
        };
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            if (!w.isLoading()) return;
            ++ticksWhileLoading;
            mark();
        });
        connect(&w, &RunInfoWnd::loaded, mark);
        timer.start(10);
        QVERIFY(waitLoaded(w, 20000));  // 30 MiB: 24 s under the sanitizers at a load of 15
        const QString seen = QStringLiteral("%1 ticks while loading, longest gap %2 ms, loaded after %3 ms")
                                 .arg(ticksWhileLoading).arg(longestGap).arg(t.elapsed());
        QVERIFY2(ticksWhileLoading > 0, qPrintable(seen));
        QVERIFY2(longestGap < tvtest::scaled(2000), qPrintable(seen));
        qInfo("%s", qPrintable(seen));
        QVERIFY(w.earlierLeftOut->isVisible() || w.RunInfos->toPlainText().size() > 0);
    }

    void vanishedMonthsKeepTheText() {
        writeFile(runlog() + "/runinfo202405.txt", "[2024-05-01 09:00:00]shown\n");
        writeFile(runlog() + "/runinfo202404.txt", "[2024-04-01 09:00:00]april\n");
        RunInfoWnd w;
        QVERIFY(waitLoaded(w));
        const QString shown = w.RunInfos->toPlainText();
        QFile::remove(runlog() + "/runinfo202404.txt");  // deleted after the listing
        w.Months->setCurrentText(QStringLiteral("202404"));
        QVERIFY(waitLoaded(w));
        QCOMPARE(w.RunInfos->toPlainText(), shown);
        QVERIFY(!w.earlierLeftOut->isVisible());
    }

    // A month that is there but cannot be read shows no records and says so: neither an empty
    // month nor the month shown before, which Copy would take and Delete seem to empty. Rows:
    // a file whose every read fails, a directory of a month's name, a file of mode 000.
    void unreadableMonthsSaySo_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("input/output error") << QStringLiteral("eio");
        QTest::newRow("directory") << QStringLiteral("dir");
        QTest::newRow("no permission") << QStringLiteral("noaccess");
    }
    void unreadableMonthsSaySo() {
        QFETCH(QString, kind);
        const QString path = runlog() + "/runinfo202405.txt";
        writeFile(runlog() + "/runinfo202404.txt", "[2024-04-01 09:00:00]april\n");
        if (kind == QLatin1String("eio")) {
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
        } else if (kind == QLatin1String("dir")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            if (::geteuid() == 0) QSKIP("root reads a file of mode 000");
            writeFile(path, "[2024-05-01 09:00:00]may\n");
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        QVERIFY(!tv::runlog::readMonth(path, false).read);
        const QString april = QStringLiteral("[2024-04-01 09:00:00]april\n");
        const auto saysSo = [](RunInfoWnd& w) {
            return w.RunInfos->toPlainText().isEmpty() && w.earlierLeftOut->isVisible() &&
                   w.earlierLeftOut->text().startsWith(QStringLiteral("This month's records could not be read ("));
        };
        RunInfoWnd w;
        w.show();
        QVERIFY(waitLoaded(w));
        if (kind != QLatin1String("dir")) {  // a directory is no month of the list
            QCOMPARE(w.Months->currentText(), QStringLiteral("202405"));
            QVERIFY2(saysSo(w), qPrintable(w.earlierLeftOut->text()));  // the newest month, at opening
            w.Months->setCurrentText(QStringLiteral("202404"));
            QVERIFY(waitLoaded(w));
        }
        QCOMPARE(w.RunInfos->toPlainText(), april);
        QVERIFY(!w.earlierLeftOut->isVisible());
        w.UpdateRunInfo(QStringLiteral("202405"), false);  // after a month that was shown
        QVERIFY(waitLoaded(w));
        QVERIFY2(saysSo(w), qPrintable(w.RunInfos->toPlainText()));
        const QString text = log();
        QVERIFY2(text.contains(QStringLiteral("[Warning]")) && text.contains(QStringLiteral("cannot read")) &&
                     text.contains(QStringLiteral("runinfo202405.txt")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("[Error]")));
    }

    void deleteEmptiesTheMonthOnlyAfterOk() {
        writeFile(runlog() + "/runinfo202404.txt", kMonth);
        writeFile(runlog() + "/runinfo202405.txt", kMonth);
        RunInfoWnd w;
        QVERIFY(waitLoaded(w));
        w.Months->setCurrentText(QStringLiteral("202404"));
        QVERIFY(waitLoaded(w));
        // Cancel: nothing emptied, the newest month is shown again
        answerNextBox(QStringLiteral("Cancel"));
        w.DelButton_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.Months->currentText(), QStringLiteral("202405"), tvtest::scaled(5000));
        QVERIFY(waitLoaded(w));
        QCOMPARE(QFileInfo(runlog() + "/runinfo202404.txt").size(), qint64(kMonth.size()));
        // OK: emptied to 0 bytes, still listed
        answerNextBox(QStringLiteral("OK"));
        w.DelButton_Click();
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(runlog() + "/runinfo202405.txt").size(), qint64(0), tvtest::scaled(5000));
        QVERIFY(waitLoaded(w));
        QCOMPARE(RunInfoWnd::GetRunInfoMonth(), QStringList({"202405", "202404"}));
        QTRY_COMPARE_WITH_TIMEOUT(w.RunInfos->toPlainText(), QString(), tvtest::scaled(5000));
    }

    // The current month emptied while the program's timing log holds it open: the next
    // record lands at the start of the file, with no hole of NUL bytes before it.
    void deleteWhileTheLogWritesKeepsTheFileClean() {
        RunLog::Information(QStringLiteral("Program started"));
        const QString month = QDate::currentDate().toString(QStringLiteral("yyyyMM"));
        const QString path = runlog() + "/runinfo" + month + ".txt";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, tvtest::scaled(5000));
        RunInfoWnd w;
        QVERIFY(waitLoaded(w));
        answerNextBox(QStringLiteral("OK"));
        w.DelButton_Click();
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), qint64(0), tvtest::scaled(5000));
        QVERIFY(RunInfoWnd::GetRunInfoMonth().contains(month));
        RunLog::Information(QStringLiteral("Start Show: talk, Preset Duration: 600 Seconds"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, tvtest::scaled(5000));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.startsWith('[') && !bytes.contains('\0'), bytes.left(80).toHex().constData());
        QVERIFY(bytes.contains("]Start Show: talk"));
    }

    void withoutRunlogDeleteAsksNothing() {
        RunInfoWnd w;
        QCOMPARE(w.Months->count(), 0);
        w.DelButton_Click();
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<MessageBox*>(top) || !top->isVisible());
        QCOMPARE(w.Months->count(), 0);
        QCOMPARE(w.RunInfos->toPlainText(), QString());
    }

    // ---- about window ----

    void versionTexts_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("beta") << "7.1.2-beta" << "7.1.2";
        QTest::newRow("leading v") << "v7.1" << "7.1";
        QTest::newRow("four parts") << " 7.1.2.3 " << "7.1.2.3";
        QTest::newRow("empty") << "" << "0.0.0.0";
        QTest::newRow("one number") << "7" << "0.0.0.0";
        QTest::newRow("five parts") << "1.2.3.4.5" << "0.0.0.0";
        QTest::newRow("empty part") << "7..1" << "0.0.0.0";
    }
    void versionTexts() {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        QCOMPARE(tv::aboutVersionText(version), shown);
    }

    void aboutWindowRegionsAndPrograms() {
        About a;
        QVERIFY(a.windowTitle().startsWith(QStringLiteral("About Tarnvel V")));
        QCOMPARE(a.iconScroller->Items().Count(), 9);
        QCOMPARE(a.iconScroller->Items().at(2).Description, QStringLiteral("MacOS Keynote\n *.key"));
        a.applyRegion(true);
        QVERIFY(a.emailURL->text().contains(QStringLiteral("Email: ")));
        QVERIFY(a.emailURL->text().contains(QStringLiteral("mailto:")));
        const QImage mainland = a.aboutImage->pixmap().toImage();
        a.applyRegion(false);
        QVERIFY(a.emailURL->text().contains(QStringLiteral("Email:")) && !a.emailURL->text().contains(QStringLiteral("Email: ")));
        QVERIFY(a.webURL->text().contains(QStringLiteral("Web: ")));
        QVERIFY(a.aboutImage->pixmap().toImage() != mainland);
    }

    void aMissingIconEndsTheList() {
        QTemporaryDir icons;
        for (const char* f : {"PowerPoint.png", "wps.png", "Keynote.png", "LibreOffice.png", "Chrome.png"})
            QVERIFY(QFile::copy(QStringLiteral(":/Assets/AppIcns/MacOS/") + f, icons.filePath(f)));
        About a;
        a.iconScroller->Items().Clear();
        a.fillPrograms(icons.path() + QLatin1Char('/'));  // Preview.png is missing
        QCOMPARE(a.iconScroller->Items().Count(), 3);
    }

    // ---- permissions ----

    void permissionTestsAreTrueOffMacOS() {
        QVERIFY(MacPermissionHelper::HasScreenCapturePermissionOnMacOS());
        QVERIFY(MacPermissionHelper::HasAccessibilityPermissionOnMacOS());
        // a failing test never blocks a feature
        MacPermissionApi failing;
        failing.AXIsProcessTrusted = []() -> bool { throw std::runtime_error("no framework"); };
        failing.CGPreflightScreenCaptureAccess = [] { return false; };
        MacOSPermissionChecker::setApiForTesting(failing);
        QVERIFY(MacPermissionHelper::HasAccessibilityPermissionOnMacOS());
        QVERIFY(!MacPermissionHelper::HasScreenCapturePermissionOnMacOS());
    }

    void summaryOrderAndTexts() {
        MacPermissionApi fake;
        fake.AXIsProcessTrusted = [] { return true; };
        fake.CGPreflightScreenCaptureAccess = []() -> bool { throw std::runtime_error("boom"); };
        fake.determinePermissionToAutomate = [](const QByteArray& id) {
            static const QHash<QByteArray, MacPermissionApi::AutomationAnswer> answers{
                {"a.ok", {0, 0}},      {"a.refused", {0, -1743}}, {"a.undecided", {0, -1744}},
                {"a.off", {0, -600}},  {"a.other", {0, -50}},     {"a.bad", {-1701, 0}}};
            return answers.value(id);
        };
        MacOSPermissionChecker::setApiForTesting(fake);
        const auto s = MacOSPermissionChecker::QueryAll(
            QStringList{"a.ok", "a.refused", "a.undecided", "a.off", "a.other", "a.bad", "a.ok"});
        QStringList names, statuses;
        for (const auto& [n, v] : s) {
            names << n;
            statuses << v;
        }
        QCOMPARE(names, QStringList({"辅助功能", "屏幕录制", "自动化→a.ok", "自动化→a.refused", "自动化→a.undecided",
                                     "自动化→a.off", "自动化→a.other", "自动化→a.bad"}));
        QCOMPARE(statuses, QStringList({"✅ 已授权", "查询失败: boom", "✅ 已授权", "❌ 已拒绝", "❓ 未决定", "⚠️ 目标应用未运行",
                                        "未知(-50)", "创建目标描述失败: -1701"}));
        QCOMPARE(MacOSPermissionChecker::QueryAll().size(), 2);
    }
    // ---- permission prompts (fake permission test) ----
    // (Their deadlines are the prompt's own polls and its close 1.5 s after a grant: promises,
    // not scaled.)

    void promptGrantedAtOpenClosesAfterItsPolls() {
        MacPermissionPrompt::setPermissionTestForTesting([](MacPermissionPrompt::Kind) { return true; });
        QPointer<MacPermissionPrompt> p = new MacPermission_CaptureScreen;
        p->show();
        QCOMPARE(p->StatusText->text(), QStringLiteral("Checking..."));
        QTRY_COMPARE_WITH_TIMEOUT(p->StatusText->text(), QStringLiteral("✅ Permission granted"), 2000);
        QVERIFY(p->StatusText->styleSheet().contains(QStringLiteral("#006400")));
        QCOMPARE(p->SettingsButton->text(), QStringLiteral("All permissions granted"));
        QVERIFY(!p->SettingsButton->isEnabled());
        QVERIFY(!p->pollTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(p.isNull(), 3000);  // closed 1.5 s later
        MacPermissionPrompt::setPermissionTestForTesting({});
    }

    void promptFollowsALaterGrantAndTheLanguage() {
        std::atomic<bool> granted{false};
        MacPermissionPrompt::setPermissionTestForTesting([&](MacPermissionPrompt::Kind k) {
            return k == MacPermissionPrompt::Kind::Accessibility && granted.load();
        });
        QStringList opened;
        MacPermissionPrompt::setSettingsOpenerForTesting([&](const QString& a) { opened << a; });
        QPointer<MacPermissionPrompt> p = new MacPermission_Accessibility;
        p->show();
        QTRY_COMPARE_WITH_TIMEOUT(p->StatusText->text(), QStringLiteral("❌ Not granted"), 2000);
        QVERIFY(p->StatusText->styleSheet().contains(QStringLiteral("#B22222")));
        p->SettingsButton_Click();
        QCOMPARE(opened, QStringList{QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")});
        // a language change: the keyed texts at once, the status line at the next poll
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("zh-CN")));
        QCOMPARE(p->SettingsButton->text(), Localizer::Instance().Item(QStringLiteral("go_to_settings_action_AccessPriWnd")));
        QTRY_COMPARE_WITH_TIMEOUT(p->StatusText->text(), QStringLiteral("❌ 未授权"), 2000);
        // TARNVEL_SHOT_DIR keeps a picture of the prompt for a look
        if (qEnvironmentVariableIsSet("TARNVEL_SHOT_DIR"))
            p->grab().save(qEnvironmentVariable("TARNVEL_SHOT_DIR") + QStringLiteral("/prompt-zh.png"));
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        granted = true;
        QTRY_COMPARE_WITH_TIMEOUT(p->StatusText->text(), QStringLiteral("✅ Permission granted"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(p.isNull(), 3000);
        MacPermissionPrompt::setPermissionTestForTesting({});
        MacPermissionPrompt::setSettingsOpenerForTesting({});
    }

    void remindMeLaterClosesAndOffMacOSNothingIsStarted() {
        MacPermissionPrompt::setPermissionTestForTesting([](MacPermissionPrompt::Kind) { return false; });
        QPointer<MacPermissionPrompt> p = new MacPermission_CaptureScreen;
        p->show();
        // without a test opener, the Linux build starts no program and logs the failure
        p->SettingsButton_Click();
        QVERIFY(log().contains(QStringLiteral("[Error]")));
        QVERIFY(p);
        p->findChild<QPushButton*>(QStringLiteral("RemindMeLaterButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(p.isNull(), tvtest::scaled(5000));
        MacPermissionPrompt::setPermissionTestForTesting({});
    }
};

QTEST_MAIN(TestSecondaryWindows)
#include "test_secondary_windows.moc"
