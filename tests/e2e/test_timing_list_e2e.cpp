// The per-document timing list in the program, driven like a user with xdotool under Xvfb,
// openbox and a tray host (trayer); Qt's own file picker gets typed paths. The program runs
// through its entry with a test hand (the shell driver): buttons, fields and rows are found
// by their object names and each click and typed text is checked before the next step.
//  1. Three documents added (talk.pdf at 00:01:30), one edited, one deleted, OK, quit: the
//     file holds exactly two entries.
//  2. After a restart a slide show of talk.pdf in evince is timed from its entry; bad input
//     in the dialog (a duplicate, emptied names, a typed "|") changes nothing, a document
//     with no timing is stored as 0; a kill -9 with unconfirmed edits leaves the file as
//     it was committed.
//  3. Open hands an odd path to the default application as one argument.
// Screenshots go to <build>/tests/screens/timing-list/ (heavy: about 60 s).

#include "DesktopSupport.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace e2e;

namespace {

void key(const QString& keys) { xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), keys}); }
void typeText(const QString& text) { xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}); }

// The first visible window whose name matches, within the time (grown by the time scale).
QString waitWindow(const QString& pattern, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < tvtest::scaled(ms)) {
        const QStringList ids = windowsNamed(pattern, true);
        if (!ids.isEmpty()) return ids.last();
        QTest::qWait(100);
    }
    return {};
}

// Whether no visible window matches any more, within the time (grown by the time scale).
bool waitGone(const QString& pattern, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < tvtest::scaled(ms)) {
        if (windowsNamed(pattern, true).isEmpty()) return true;
        QTest::qWait(100);
    }
    return false;
}

QByteArray sha256(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

}  // namespace

class TestTimingListEndToEnd : public QObject {
    Q_OBJECT
    e2e::Fixture m_fx{this};
    QProcess m_trayer;
    QString m_settings;  // the settings window's id
    QString m_screens = QStringLiteral(TARNVEL_TEST_DIR "/screens/timing-list");

    QString settingsFile() const { return m_fx.home().dataDir() + QStringLiteral("/tqsettings.json"); }
    QString doc(const QString& name) const { return m_fx.filePath(QStringLiteral("docs/") + name); }
    QJsonArray listInFile() const {
        QFile f(settingsFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QByteArray bytes = f.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        return QJsonDocument::fromJson(bytes).object().value(QStringLiteral("Timing_Files")).toArray();
    }
    QStringList titlesInFile() const {
        QStringList out;
        for (const auto& v : listInFile()) out << v.toObject().value(QStringLiteral("FileTitle")).toString();
        return out;
    }

    void shoot(const QString& id, const QString& name) {
        QTest::qWait(tvtest::scaled(300));  // drawn for the picture kept for a look; no check reads it
        runOut(QStringLiteral("import"), {QStringLiteral("-window"), id, m_screens + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    // A click on that button (see Fixture::clickOn).
    void click(const QString& button) { QVERIFY(m_fx.clickOn(button)); }

    // Each start in the same program home (its output added to the one file).
    void start() { QVERIFY(m_fx.startWithHand()); }
    void quit() {
        m_fx.program()->terminate();  // the orderly quit of the tray
        QVERIFY(m_fx.program()->waitForFinished(tvtest::scaled(10000)));
        m_fx.stopProgram();
    }

    void openSettings() {
        m_settings = m_fx.openSettingsFromTray();
        QVERIFY2(!m_settings.isEmpty(), "the settings window did not open from the tray menu");
        // a known place, away from the tray strip
        xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), m_settings, QStringLiteral("100"), QStringLiteral("100")});
    }

    // The focus in that field of the window named like windowPattern, its text replaced by
    // the typed text, which the field must then hold.
    void typeInto(const QString& field, const QString& windowPattern, const QString& text) {
        QVERIFY(m_fx.focusOn(field, windowPattern));
        key(QStringLiteral("ctrl+a"));
        if (text.isEmpty()) key(QStringLiteral("BackSpace"));
        else typeText(text);
        QVERIFY(m_fx.stepDone(QTest::qWaitFor([&] { return m_fx.textOf(field) == text; }, tvtest::scaled(20000)), QStringLiteral("typed-") + field));
    }

    // The settings window's per-slide notice is on the screen: its pale yellow by the right
    // edge of the timing list, in the list's empty part, where it opens while the list holds
    // a few entries (a screenshot, so a notice covered by a dialog or stepped back reads as
    // not shown).
    bool noticeShown() {
        const QRect list = m_fx.where(QStringLiteral("Timing_FilesGrid"));
        if (list.isEmpty()) return false;
        const QImage shot = screenshot(m_fx.filePath(QStringLiteral("notice.png")));
        for (int y = list.top(); y <= list.bottom(); ++y)
            for (int dx = 40; dx < 50; ++dx)
                if (shot.pixelColor(list.right() - dx, y) == QColor(0xFF, 0xF2, 0xAB)) return true;
        return false;
    }
    // The notice steps back (or comes back) as it should; a failed step otherwise.
    bool noticeBecomes(bool shown, const QString& step) {
        return m_fx.stepDone(QTest::qWaitFor([&] { return noticeShown() == shown; }, tvtest::scaled(10000)), step);
    }

    // Picks one document in Qt's own picker by typing its path, after a click on Add (the
    // pointer's, also while the per-slide notice is open: it leaves the button free); with
    // noticeOpen, the notice must not stay over the picker.
    void pick(const QString& path, bool noticeOpen = false) {
        click(QStringLiteral("key:Add_SetWnd"));
        const QString pattern = QStringLiteral("^Chose a PPT/PDF File$");
        QVERIFY2(!waitWindow(pattern).isEmpty(), "the document picker did not open");
        if (noticeOpen) QVERIFY(noticeBecomes(false, QStringLiteral("notice-behind-picker")));
        typeInto(QStringLiteral("fileNameEdit"), pattern, path);
        key(QStringLiteral("Return"));
        QVERIFY(waitGone(pattern));
    }

    // In the open timing dialog: optionally a time, then OK.
    QString dialog() { return waitWindow(kDialog); }
    void typeTime(const QString& h, const QString& m, const QString& s) {
        typeInto(QStringLiteral("TimingFilesOptionWnd/HourBox"), kDialog, h);
        typeInto(QStringLiteral("TimingFilesOptionWnd/MinuteBox"), kDialog, m);
        typeInto(QStringLiteral("TimingFilesOptionWnd/SecondBox"), kDialog, s);
    }
    void dialogOk() {
        click(QStringLiteral("TimingFilesOptionWnd/OkButton"));
        QVERIFY(waitGone(kDialog));
    }
    // Makes that row of the list the current one; checked.
    void selectRow(int row) {
        const QString reply = m_fx.ask(QStringLiteral("setindex Timing_FilesGrid %1").arg(row), QStringLiteral("index Timing_FilesGrid:"));
        QVERIFY(m_fx.stepDone(reply.startsWith(QString::number(row) + QLatin1Char(' ')), QStringLiteral("select-row-%1").arg(row)));
    }

    inline static const QString kDialog = QStringLiteral("^File Timing Settings$");

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        QDir().mkpath(m_screens);
        QDir().mkpath(m_fx.filePath(QStringLiteral("docs")));
        for (const char* name : {"talk.pdf", "second.pdf", "third.pdf", "fourth.pdf", "fifth.pdf"}) writeColourPdf(doc(QString::fromLatin1(name)), 2);
        QVERIFY(m_fx.writeSettings({{QStringLiteral("ShowIntroWnd"), false}}));

        // a recording default application for PDF files
        const QString data = m_fx.filePath(QStringLiteral("data"));
        QDir().mkpath(data + QStringLiteral("/applications"));
        const QString recorder = m_fx.filePath(QStringLiteral("recorder.sh"));
        QFile r(recorder);
        QVERIFY(r.open(QIODevice::WriteOnly));
        r.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\necho \"count=$#\" >> '%1'\n")
                    .arg(m_fx.filePath(QStringLiteral("opened.txt")))
                    .toUtf8());
        r.close();
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile desktop(data + QStringLiteral("/applications/tvrecorder.desktop"));
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %f\nMimeType=application/pdf;\n")
                          .arg(recorder)
                          .toUtf8());
        desktop.close();
        QFile mimeapps(m_fx.home().configHome + QStringLiteral("/mimeapps.list"));
        QVERIFY(mimeapps.open(QIODevice::WriteOnly));
        mimeapps.write("[Default Applications]\napplication/pdf=tvrecorder.desktop\n");
        mimeapps.close();
        qputenv("XDG_DATA_HOME", data.toUtf8());

        m_trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                  QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                  QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                                                  QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
        QVERIFY(m_trayer.waitForStarted(tvtest::scaled(5000)));
    }

    void cleanup() {
        m_fx.stopViewer();
        m_fx.stopProgram();
    }

    void cleanupTestCase() {
        m_fx.stopViewer();
        m_fx.stopProgram();
        m_trayer.terminate();
        m_trayer.waitForFinished(tvtest::scaled(3000));
    }

    void addEditDeleteThenOk() {
        start();
        openSettings();
        // Per-slide timing ticked: its notice opens under the box, stays behind the
        // program's own dialogs (the picker, the timing dialog) and comes back with the
        // settings window; unticked again before the list is edited.
        QVERIFY(m_fx.tick(QStringLiteral("isOnePageTiming")));
        QVERIFY(noticeBecomes(true, QStringLiteral("notice-shown")));
        screenshot(m_screens + QStringLiteral("/notice-shown.png"));  // the whole screen: the notice is a window of its own
        pick(doc(QStringLiteral("talk.pdf")), true);
        QString d = dialog();
        QVERIFY2(!d.isEmpty(), "the timing dialog did not open");
        QVERIFY(noticeBecomes(false, QStringLiteral("notice-behind-dialog")));
        typeTime(QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("30"));
        shoot(d, QStringLiteral("dialog-add"));
        dialogOk();
        xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_settings});
        QVERIFY(noticeBecomes(true, QStringLiteral("notice-back")));
        QVERIFY(m_fx.clickOn(QStringLiteral("isOnePageTiming"), true));
        QVERIFY(noticeBecomes(false, QStringLiteral("notice-closed")));
        QCOMPARE(m_fx.ask(QStringLiteral("checked isOnePageTiming"), QStringLiteral("checked isOnePageTiming:")), QStringLiteral("0"));
        for (const char* name : {"second.pdf", "third.pdf"}) {
            pick(doc(QString::fromLatin1(name)));
            d = dialog();
            QVERIFY(!d.isEmpty());
            dialogOk();
        }
        shoot(m_settings, QStringLiteral("three-added"));
        selectRow(1);
        click(QStringLiteral("key:Modify_SetWnd"));
        d = dialog();
        QVERIFY2(!d.isEmpty(), "Edit did not open the timing dialog");
        typeTime(QStringLiteral("00"), QStringLiteral("02"), QStringLiteral("00"));
        shoot(d, QStringLiteral("dialog-edit"));
        dialogOk();
        selectRow(2);
        click(QStringLiteral("key:Delete_SetWnd"));
        shoot(m_settings, QStringLiteral("edited-and-deleted"));
        click(QStringLiteral("key:OK_SetWnd"));
        QVERIFY(waitGone(QStringLiteral("^Tarnvel Settings$")));
        quit();

        const QJsonArray list = listInFile();
        QCOMPARE(titlesInFile(), (QStringList{"talk.pdf", "second.pdf"}));
        QCOMPARE(list[0].toObject().value(QStringLiteral("Timing_Duration")).toInt(), 90);
        QCOMPARE(list[0].toObject().value(QStringLiteral("DocPath")).toString(), doc(QStringLiteral("talk.pdf")));
        QCOMPARE(list[1].toObject().value(QStringLiteral("Timing_Duration")).toInt(), 120);
    }

    void restartShowAndBadInput() {
        if (titlesInFile().size() != 2) QSKIP("the first visit failed");
        start();
        // the show is timed from its entry
        const QString show = m_fx.startViewer(QStringLiteral("evince"),
                                                {QStringLiteral("--presentation"), doc(QStringLiteral("talk.pdf"))},
                                                QStringLiteral("^talk\\.pdf$"));
        QVERIFY(!show.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: talk.pdf, Preset Duration: 90 Seconds")), tvtest::scaled(5000));
        m_fx.stopViewer();
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("End Show: talk.pdf")), tvtest::scaled(10000));

        openSettings();
        shoot(m_settings, QStringLiteral("restarted"));  // the grid: exactly the two entries
        // a duplicate: the notice once, no dialog
        pick(doc(QStringLiteral("talk.pdf")));
        const QString notice = waitWindow(QStringLiteral("^Notice$"));
        QVERIFY2(!notice.isEmpty(), "no notice for a duplicate");
        shoot(notice, QStringLiteral("duplicate-notice"));
        QCOMPARE(windowsNamed(QStringLiteral("^Notice$"), true).size(), 1);
        click(QStringLiteral("MessageBox/OkButton"));
        QVERIFY(waitGone(QStringLiteral("^Notice$")));
        QVERIFY(windowsNamed(QStringLiteral("^File Timing Settings$"), true).isEmpty());

        // emptied names, then a typed "|": nothing changes
        for (const QString& edit : {QString(), QStringLiteral("x|y")}) {
            pick(doc(QStringLiteral("fourth.pdf")));
            const QString d = dialog();
            QVERIFY(!d.isEmpty());
            typeInto(QStringLiteral("TimingFilesOptionWnd/FileBox"), kDialog, edit);
            dialogOk();
        }
        // no timing: stored as 0
        pick(doc(QStringLiteral("fifth.pdf")));
        QString d = dialog();
        QVERIFY(!d.isEmpty());
        QVERIFY(m_fx.tick(QStringLiteral("TimingFilesOptionWnd/isNoTiming")));
        shoot(d, QStringLiteral("dialog-no-timing"));
        dialogOk();
        click(QStringLiteral("key:OK_SetWnd"));
        QVERIFY(waitGone(QStringLiteral("^Tarnvel Settings$")));
        QTRY_COMPARE_WITH_TIMEOUT(titlesInFile(), (QStringList{"talk.pdf", "second.pdf", "fifth.pdf"}), tvtest::scaled(3000));
        QCOMPARE(listInFile()[2].toObject().value(QStringLiteral("Timing_Duration")).toInt(), 0);

        // unconfirmed edits and a crash: the file stays as committed
        const QByteArray committed = sha256(settingsFile());
        openSettings();
        selectRow(0);
        click(QStringLiteral("key:Delete_SetWnd"));
        pick(doc(QStringLiteral("fourth.pdf")));
        d = dialog();
        QVERIFY(!d.isEmpty());
        dialogOk();
        ::kill(pid_t(m_fx.program()->processId()), SIGKILL);
        QVERIFY(m_fx.program()->waitForFinished(tvtest::scaled(5000)));
        m_fx.stopProgram();
        QCOMPARE(sha256(settingsFile()), committed);
    }

    void openHandsTheExactPathOver() {
        // a path with blanks, quotes, "#", "%" and non-Latin letters, as imports may bring
        const QString odd = doc(QStringLiteral("my \"talk\" #1 100% 演示.pdf"));
        writeColourPdf(odd, 2);
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        const bool bom = bytes.startsWith("\xEF\xBB\xBF");
        if (bom) bytes.remove(0, 3);
        QJsonObject cfg = QJsonDocument::fromJson(bytes).object();
        cfg[QStringLiteral("Timing_Files")] = QJsonArray{QJsonObject{{QStringLiteral("FileTitle"), QStringLiteral("odd")},
                                                                     {QStringLiteral("Timing_Duration"), 60},
                                                                     {QStringLiteral("bTiming_Down"), true},
                                                                     {QStringLiteral("DocPath"), odd}}};
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(cfg).toJson());
        f.close();

        start();
        openSettings();
        selectRow(0);
        click(QStringLiteral("OnTiming_Files_Open_BTN"));
        const QString opened = m_fx.filePath(QStringLiteral("opened.txt"));
        const auto contents = [&opened] {
            QFile o(opened);
            return o.open(QIODevice::ReadOnly) ? QString::fromUtf8(o.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(contents().contains(QStringLiteral("count=")), tvtest::scaled(10000));
        QCOMPARE(contents(), odd + QStringLiteral("\ncount=1\n"));
        click(QStringLiteral("key:OK_SetWnd"));
        QVERIFY(waitGone(QStringLiteral("^Tarnvel Settings$")));
        quit();
        QCOMPARE(listInFile()[0].toObject().value(QStringLiteral("DocPath")).toString(), odd);
    }
};

QTEST_MAIN(TestTimingListEndToEnd)
#include "test_timing_list_e2e.moc"
