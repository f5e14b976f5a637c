// The settings window's behaviour offscreen: OK and its frames to the remote clients,
// Cancel and the close button going back to the backup (settings and file), live edits,
// the per-document list's Add, Modify, Delete and Open, and the per-document timing
// dialog. Pickers, dialogs, message boxes, the launcher and the engine are recorders.

#include "app/WindowRegistrations.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/TimePickerControl.h"
#include "controls/WindowRegistry.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/JsonTypes.h"
#include "settings/TQJsonContext.h"
#include "settings/TimingFilesCfg.h"
#include "setwnd/SetWnd.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/Templates.h"
#include "setwnd/TimingFilesOptionWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include "../../tools/TimeScale.h"

namespace {

// A file that is missing or cannot be opened reads as empty, so a test that compares two readings
// has to make sure the first one held something.
QByteArray fileBytes() {
    QFile f(AppConfigManager::ConfigFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two configurations are compared through their serialized text, so a test covers every serialized
// setting without naming it, the per-document list included.
QString configJson(const Config& c) { return TQJsonContext::Default().Serialize(c); }

// The defaults give a countdown over the whole document with no path, so a test names only what
// matters to it.
TimingFilesCfgPtr entry(const QString& title, int seconds, const QString& path = QString(), bool down = true,
                        bool onePage = false) {
    auto e = std::make_shared<TimingFilesCfg>();
    e->setFileTitle(title);
    e->setTiming_Duration(seconds);
    e->setDocPath(path);
    e->setbTiming_Down(down);
    e->setbTiming_OnePage(onePage);
    return e;
}

// The dialog is created behind a service or the window registry, neither of which hands back a
// pointer, so it is looked up among the top-level widgets. The visibility check skips a dialog
// that is already closed but not yet deleted. Null means none is showing.
TimingFilesOptionWnd* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TimingFilesOptionWnd*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// The arguments of one call to the timing dialog service. Whether an owner was passed tells the
// two callers apart: Add passes none, Modify passes one.
struct DialogCall {
    bool owned = false;
    QString names;
    int seconds = 0;
    bool down = false, onePage = false;
};

}  // namespace

class TestSetWndCommit : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // The one settings window, shared by all tests and never deleted here. State a test leaves in
    // it, such as the current tab, is still there for the next test.
    SetWnd* w = nullptr;
    Config* c = nullptr;
    // The services as the program registered them, taken before the recorders replace them. They
    // are put back at the end, and the last test runs the real timing dialog through them.
    tv::SetWndServices m_saved;

    // recorders
    QStringList m_frames, m_shown, m_messages, m_opened;
    int m_restarts = 0, m_ends = 0, m_ctrlMode = 0;
    // These two are answers the recorders give, not things they record: whether the engine is
    // timing, and whether the system manages to open a document.
    bool m_timing = false, m_openSucceeds = true;
    QStringList m_picked;
    // What the timing dialog answers. No value stands for the close button, an empty text for
    // Cancel, and otherwise the text is the names, the seconds, the countdown flag and the
    // per-slide flag with bars between them.
    std::optional<QString> m_dialogResult;
    QList<DialogCall> m_dialogs;

    // Besides emptying the records, this puts the preset answers back to their defaults, so a test
    // sets m_timing, m_picked and the like after init has run.
    void resetRecorders() {
        m_frames.clear();
        m_shown.clear();
        m_messages.clear();
        m_opened.clear();
        m_dialogs.clear();
        m_restarts = m_ends = m_ctrlMode = 0;
        m_timing = false;
        m_openSucceeds = true;
        m_picked.clear();
        m_dialogResult.reset();
    }

    // The lock covers both the clearing and the refilling, so another thread that takes it never
    // sees the list half built.
    void setList(const QList<TimingFilesCfgPtr>& entries) {
        std::lock_guard lock(c->Timing_FilesLock);
        c->Timing_Files()->clear();
        for (const auto& e : entries) c->Timing_Files()->append(e);
    }
    // Reads a snapshot, so no lock has to be held while the titles are collected. The order is
    // that of the list.
    QStringList titles() const {
        QStringList out;
        for (const auto& e : c->Timing_Files()->snapshot()) out << e->FileTitle();
        return out;
    }
    // The model is refreshed first so that its rows match a list that setList has just replaced.
    // Each row is then added to the selection in the order given, which lets a test select rows
    // out of list order; an empty list of rows leaves nothing selected.
    void selectRows(const QList<int>& rows) {
        w->timingFilesModel()->refresh();
        auto* sel = w->Timing_FilesGrid->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(w->timingFilesModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The rows come in the selection model's order, which need not be ascending, so this suits
    // checks on a single selected row.
    QList<int> selectedRows() const {
        QList<int> out;
        for (const QModelIndex& i : w->Timing_FilesGrid->selectionModel()->selectedRows()) out << i.row();
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // This has to come before the configuration is first asked for, so that the tests read and
        // write a settings file in the temporary folder and leave the user's own alone.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        AppConfigManager::resetForTests();
        // The language is fixed before the window is built, because some tests compare with
        // English texts such as the dialog's title.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        c = &AppConfigManager::RunConfig();
        // the program's registrations first (the window names the clock menu opens), then
        // recorders over what they set
        tv::registerProgramWindows();
        auto& s = tv::setWndServices();
        // Copied after registerProgramWindows and before the first recorder is set. Any earlier
        // and the program's own functions would be missing from the copy; any later and it would
        // hold recorders.
        m_saved = s;
        s.sendFrame = [this](const QString& f) { m_frames << f; };
        s.hasEngine = [] { return true; };
        s.engineIsTiming = [this] { return m_timing; };
        s.showDefault = [this](const QString& caller) { m_shown << caller; };
        s.endShow = [this] { ++m_ends; };
        s.setCtrlMode = [this](int mode) { m_ctrlMode = mode; };
        s.restartDetection = [this] { ++m_restarts; };
        s.startHook = s.stopHook = [] {};
        // Answers OK at once, so no test stalls in a modal box. The tests look at the text only.
        s.messageBox = [this](QWidget*, const QString& text, MessageBoxButtonSet) -> MessageBoxResult {
            m_messages << text;
            return QStringLiteral("OK");
        };
        s.pickFiles = [this](QWidget*, const QString&, const QStringList&) { return m_picked; };
        // The call is recorded before the preset answer is returned, so a cancelled dialog still
        // counts as opened.
        s.timingDialog = [this](QWidget* owner, const QString& names, int seconds, bool down, bool onePage) {
            m_dialogs << DialogCall{owner != nullptr, names, seconds, down, onePage};
            return m_dialogResult;
        };
        s.openWithDefaultApp = [this](const QString& path) {
            m_opened << path;
            return m_openSucceeds;
        };
        // The window is first asked for once the recorders are in place, so anything it calls
        // while being built reaches them.
        w = SetWnd::Instance();
        QVERIFY(w);
    }

    void cleanupTestCase() { tv::setWndServices() = m_saved; }

    // Each test starts with the window shown over settings that are the same in memory, in the
    // file and in the backup. Only the settings listed here are put back; another one that a test
    // changes stays as it was left, as NetPort does after the backup test.
    void init() {
        // Hiding comes first because the backup is taken only when the window opens from hidden.
        // Left visible, it would keep the backup of the previous test.
        w->hide();
        resetRecorders();
        c->setTiming_Duration(480);
        c->setShowMachineTime(false);
        c->setTiming_Down(true);
        c->setcleanManualCtrol(false);
        c->setEnablePageInfo(false);
        setList({});
        // Writes the values above to the file, so that Cancel and a failed save have a known state
        // to be compared with.
        QVERIFY(AppConfigManager::CommitConfig());
        SetWnd::Open();
        QVERIFY(w->isVisible());
        // The setters and the opening may themselves have reached the recorders; a second reset
        // leaves the test with its own calls only.
        resetRecorders();
    }

    void okSendsWhatChanged_data() {
        // 0 leaves the settings alone, 1 changes the three plain ones, and 2 turns on fully manual
        // control.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("timing");
        QTest::addColumn<QStringList>("frames");  // after the list frame, "SP" stands for it
        QTest::addColumn<int>("ends");
        // "Nothing" speaks of the settings: the list frame goes out on every OK, whether or not
        // anything else changed.
        QTest::newRow("nothing") << 0 << false << QStringList{"SP"} << 0;
        QTest::newRow("duration, machine time, direction")
            << 1 << false << QStringList{"SP", "cmdd=DefCDT600", "cmdd=ShowTime1", "cmdd=Timimg1"} << 0;
        // The mode frame goes out ahead of the list, while the frames for plain settings follow
        // it. The running show is ended once; in the idle row below there is none to end.
        QTest::newRow("fully manual mid-show") << 2 << true << QStringList{"cmdd=CtrlMode2", "SP"} << 1;
        QTest::newRow("fully manual while idle") << 2 << false << QStringList{"cmdd=CtrlMode2", "SP"} << 0;
    }
    void okSendsWhatChanged() {
        QFETCH(int, change);
        QFETCH(bool, timing);
        QFETCH(QStringList, frames);
        QFETCH(int, ends);
        // The list is filled after the window opened, so the frame has to carry the running list
        // and not the empty one in the backup.
        setList({entry(QStringLiteral("talk.pdf"), 90, QStringLiteral("/d/talk.pdf"))});
        m_timing = timing;
        if (change == 1) {
            c->setTiming_Duration(600);
            c->setShowMachineTime(true);
            c->setTiming_Down(false);
        } else if (change == 2) {
            c->setcleanManualCtrol(true);
        }
        w->OnOkClick();
        QVERIFY(!w->isVisible());
        QString list;
        {
            // Serializing walks the live list, so it is done under the list's lock, in a block of
            // its own so that the lock is released before the checks.
            std::lock_guard lock(c->Timing_FilesLock);
            list = TQJsonContext::Default().Serialize(*c->Timing_Files());
        }
        // Guards the comparison below: were the serialized list empty, a frame without any entries
        // would match it.
        QVERIFY(list.contains(QStringLiteral("talk.pdf")));
        for (QString& f : frames)
            if (f == QLatin1String("SP")) f = QStringLiteral("cmdd=SP") + list;
        // Comparing the whole list of frames checks their order and exact spelling, and that no
        // frame was sent for a setting that stayed the same.
        QCOMPARE(m_frames, frames);
        QCOMPARE(m_ends, ends);
        if (change == 2) QCOMPARE(m_ctrlMode, 2);
        // Detection is restarted once by every OK, also when no setting changed.
        QCOMPARE(m_restarts, 1);
        QVERIFY(m_shown.endsWith(QStringLiteral("OnOkClick")));
        // committed: the file holds the running settings
        auto saved = AppConfigManager::LoadConfigFromFile();
        // The file is loaded into a separate configuration, so this compares what was written and
        // not the running object with itself.
        QCOMPARE(configJson(*saved), configJson(*c));
    }

    void cancelAndCloseGoBack_data() {
        QTest::addColumn<bool>("viaCloseButton");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close button") << true;
    }
    void cancelAndCloseGoBack() {
        QFETCH(bool, viaCloseButton);
        // OK also hides the window, which is what lets the Open below take a fresh backup holding
        // the two entries.
        w->OnOkClick();  // a first visit that commits a list
        setList({entry(QStringLiteral("a.pdf"), 60), entry(QStringLiteral("b.pdf"), 70)});
        // Without this commit the file would lack the two entries, and going back to the backup
        // could not leave it byte for byte the same.
        QVERIFY(AppConfigManager::CommitConfig());
        SetWnd::Open();
        const QString before = configJson(*c);
        const QByteArray bytes = fileBytes();

        c->setWndForeColor(QStringLiteral("#FF123456"));
        c->setTiming_Duration(1234);
        // Edits an entry in place, from 60 to 5 seconds. If the backup shared its entries with the
        // running list, this would change the backup too and Cancel could not bring the 60 back.
        c->Timing_Files()->at(0)->setTiming_Duration(5);
        {
            std::lock_guard lock(c->Timing_FilesLock);
            // One entry goes and another comes, so the list still has two. A restore that looked
            // only at the length would miss the change.
            c->Timing_Files()->removeAt(1);
            c->Timing_Files()->append(entry(QStringLiteral("c.pdf"), 80));
        }
        // The OK at the start of the test sent frames of its own; they must not count against the
        // cancel.
        m_frames.clear();
        w->close();  // a close asked by the system changes nothing
        QVERIFY(w->isVisible());
        // The window staying visible is not enough: the refused close must not have undone the
        // edits either.
        QVERIFY(configJson(*c) != before);
        viaCloseButton ? w->CloseButton_Click() : w->OnCancelClick();
        QVERIFY(!w->isVisible());
        QCOMPARE(configJson(*c), before);
        QCOMPARE(fileBytes(), bytes);
        // Going back is silent: the remote clients were never told of the edits, so there is
        // nothing to take back.
        QVERIFY(m_frames.isEmpty());
    }

    void okWithAFailedSaveKeepsTheWindowAndSaysSo_data() {
        QTest::addColumn<bool>("thenOk");  // after the failure: OK again with room, or Cancel
        QTest::newRow("then OK again") << true;
        QTest::newRow("then Cancel") << false;
    }
    void okWithAFailedSaveKeepsTheWindowAndSaysSo() {
        QFETCH(bool, thenOk);
        // a write that fails part way, as on a full disk or a data folder that cannot be
        // written (permissions do not stop this test's user): the file-size limit
        const QByteArray old = fileBytes();
        // Half of this size becomes the limit below. A tiny or unreadable file would leave no room
        // for the log line the test looks for.
        QVERIFY(old.size() > 100);
        const QString before = configJson(*c);
        c->setTiming_Duration(777);
        // By default this signal ends the process when a write passes the file-size limit.
        // Ignored, it lets the write fail with an error that the save code can handle.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit tiny = saved;
        // Only the soft limit is lowered, so the process may raise it again afterwards. With a
        // settings file of 4000 bytes, for example, writing stops at 2000.
        tiny.rlim_cur = rlim_t(old.size() / 2);  // room for a fresh log, not for the settings
        const QString logFolder = m_home.path() + QStringLiteral("/failedSave");
        // A new folder gives a log that starts from nothing. A log that had already grown past the
        // limit could not take the error line.
        Log::Configure(logFolder);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        // No check stands between this call and the lifting of the limit. A failed check returns
        // from the test at once and would leave the tiny limit in force for the tests after it.
        w->OnOkClick();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        // The old file has to survive whole, which it would not if the save wrote straight over it
        // and stopped half way.
        QCOMPARE(fileBytes(), old);
        // not reported as saved: the window stays with the edit, says so, and the rest of OK
        // waits for a save that succeeds
        QVERIFY(w->isVisible());
        QCOMPARE(c->Timing_Duration(), 777);
        QCOMPARE(m_messages, QStringList{Localizer::Instance()[QStringLiteral("SettingsNotSaved_SetWndStr")]});
        QVERIFY(m_frames.isEmpty());
        QCOMPARE(m_restarts, 0);
        // Closing the log makes sure its last lines are in the file before it is read.
        Log::CloseAndFlush();
        QFile log(logFolder + QStringLiteral("/logs/log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("[SaveConfigToFile_1]"));
        if (thenOk) {
            // a save that succeeds closes the window and runs the rest of OK
            w->OnOkClick();
            QVERIFY(!w->isVisible());
            // Still the one message from the failed attempt; the save that succeeds adds none.
            QCOMPARE(m_messages.size(), 1);
            QCOMPARE(configJson(*AppConfigManager::LoadConfigFromFile()), configJson(*c));
            // The duration is still seen as changed from 480 although OK had been pressed once
            // already, so the failed attempt must not have moved the backup forward.
            QVERIFY(m_frames.contains(QStringLiteral("cmdd=DefCDT777")));
            QCOMPARE(m_restarts, 1);
        } else {
            // Cancel goes back to what was saved, as without the failure
            w->OnCancelClick();
            QVERIFY(!w->isVisible());
            // The text taken before the edit equals what init committed, so the 777 is gone from
            // memory, and the file was never touched.
            QCOMPARE(configJson(*c), before);
            QCOMPARE(fileBytes(), old);
        }
    }

    void liveEditsRedrawOnlyWhileIdle() {
        // init left 480, so this is a real change and redraws once, directly within the setter.
        c->setTiming_Duration(500);
        QCOMPARE(m_shown.count(QStringLiteral("OnConfigInternalPropertyChanged")), 1);
        m_timing = true;
        c->setTiming_Duration(501);
        // The count stays at 1: while the engine is timing, the edit to 501 must not draw the
        // default display over the running show.
        QCOMPARE(m_shown.count(QStringLiteral("OnConfigInternalPropertyChanged")), 1);
        // the class-wide change is posted, and redraws while the window is shown
        m_shown.clear();
        // This notice arrives through the event loop, so it has to be waited for. It comes even
        // though the engine still counts as timing.
        QTRY_VERIFY_WITH_TIMEOUT(m_shown.contains(QStringLiteral("OnGlobalConfigChanged")), tvtest::scaled(5000));

        // remote commands edit from other threads while the UI thread edits too
        m_timing = false;
        // The values run from 1000 to 1006 (i = 8 gives 1001), so nearly every call is a real
        // change that sends notices while the other thread sends its own.
        QThread* worker = QThread::create([this] {
            for (int i = 0; i < 2000; ++i) c->setTiming_Duration(1000 + i % 7);
        });
        worker->start();
        for (int i = 0; i < 2000; ++i) c->setShowMachineTime(i % 2);
        // The UI thread waits here without running its event loop. A setter that waited for the UI
        // thread to handle something would never return, and the time limit turns that into a
        // failure.
        QVERIFY(worker->wait(10000));
        delete worker;
        // Delivers notices the worker's edits may have queued for the UI thread, so that they do
        // not turn up in the middle of a later test.
        QCoreApplication::processEvents();
    }

    void openFromHiddenTakesTheBackup() {
        // the clock menu's control-mode label: the same opener, at the Controls tab
        w->hide();
        // Changed while the window is hidden, so it belongs to the state that the opening below
        // backs up.
        c->setNetPort(40101);
        SetWnd::Open(QPoint(30, 40), true);
        QCOMPARE(w->SetTab->currentIndex(), 3);
        QCOMPARE(AppConfigManager::BakConfig().NetPort(), 40101);
        // Changed while the window is shown, so it counts as an edit. Had the next Open taken a
        // new backup, Cancel would keep 40102 and not return to 40101.
        c->setNetPort(40102);
        SetWnd::Open();  // already shown: the backup stays
        QCOMPARE(AppConfigManager::BakConfig().NetPort(), 40101);
        w->OnCancelClick();
        QCOMPARE(c->NetPort(), 40101);
        // The window is shared, so the tab is put back for the tests that follow.
        w->SetTab->setCurrentIndex(0);
    }

    // In rows where no dialog is expected, the answer "x|1|True|False" is bait: if the dialog were
    // opened after all, an entry named x would show up in the list.
    void addTable_data() {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("result");  // "-" for none
        QTest::addColumn<QStringList>("titles");  // the whole list afterwards
        QTest::addColumn<QStringList>("paths");   // and its paths
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("dialog");
        const QString d = QStringLiteral("/docs/");
        // The answer's 90 seconds differ from the default of 480 that the dialog is given, so the
        // entries show which of the two was used.
        QTest::newRow("two files") << QStringList{} << QStringList{d + "talk.pdf", d + "deck.pptx"}
                                   << "talk.pdf\ndeck.pptx\n|90|True|False" << QStringList{"talk.pdf", "deck.pptx"}
                                   << QStringList{d + "talk.pdf", d + "deck.pptx"} << QStringList{} << true;
        // Paths are matched by name and not by position: the first line takes the path of the
        // second file picked, and the typed name, which no picked file has, gets an empty path.
        QTest::newRow("names reordered and one typed: paths by name")
            << QStringList{} << QStringList{d + "talk.pdf", d + "deck.pptx"} << "deck.pptx\nextra\ntalk.pdf\n|90|False|True"
            << QStringList{"deck.pptx", "extra", "talk.pdf"} << QStringList{d + "deck.pptx", "", d + "talk.pdf"}
            << QStringList{} << true;
        // a document is refused where the lookup would time it from a listed entry, and
        // only there
        QTest::newRow("second file listed without its ending")
            << QStringList{"old"} << QStringList{d + "new.pdf", d + "old.pdf"} << "x|1|True|False"
            << QStringList{"old"} << QStringList{""} << QStringList{"FileAlreadyInList_SetWndStr"} << false;
        QTest::newRow("the same file refused")
            << QStringList{"talk.pdf"} << QStringList{d + "talk.pdf"} << "x|1|True|False" << QStringList{"talk.pdf"}
            << QStringList{""} << QStringList{"FileAlreadyInList_SetWndStr"} << false;
        // Finding the listed title somewhere inside the picked name is not enough for a match;
        // "talk.pdf" does not cover "final talk.pdf".
        QTest::newRow("a name holding a listed one accepted")
            << QStringList{"talk.pdf"} << QStringList{d + "final talk.pdf"} << "final talk.pdf\n|90|True|False"
            << QStringList{"talk.pdf", "final talk.pdf"} << QStringList{"", d + "final talk.pdf"} << QStringList{} << true;
        QTest::newRow("a name held by a listed one accepted")
            << QStringList{"old talk"} << QStringList{d + "talk.pdf"} << "talk.pdf\n|90|True|False"
            << QStringList{"old talk", "talk.pdf"} << QStringList{"", d + "talk.pdf"} << QStringList{} << true;
        // Only the last ending is dropped when names are matched: "review.v2.odp" becomes
        // "review.v2" and not "review".
        QTest::newRow("dotted deck listed by its show's name")
            << QStringList{"review.v2"} << QStringList{d + "review.v2.odp"} << "x|1|True|False" << QStringList{"review.v2"}
            << QStringList{""} << QStringList{"FileAlreadyInList_SetWndStr"} << false;
        // Every text contains the empty one, so a plain containment check would refuse new.pdf
        // here.
        QTest::newRow("an entry without a title refuses nothing")
            << QStringList{""} << QStringList{d + "new.pdf"} << "new.pdf\n|90|True|False" << QStringList{"", "new.pdf"}
            << QStringList{"", d + "new.pdf"} << QStringList{} << true;
        // The bar separates the fields of the dialog's answer. "a|b.pdf" would make five fields
        // out of four, so the name is turned away before the dialog opens.
        QTest::newRow("a name with a bar is refused")
            << QStringList{} << QStringList{d + "a|b.pdf"} << "a|b.pdf\n|90|True|False" << QStringList{} << QStringList{}
            << QStringList{"FileNameNotAllowed_SetWndStr"} << false;
        // An empty text is a given answer that adds nothing; the close button, in the next row,
        // gives no answer at all. Both leave the list empty without a message.
        QTest::newRow("cancel") << QStringList{} << QStringList{d + "talk.pdf"} << "" << QStringList{} << QStringList{}
                                << QStringList{} << true;
        QTest::newRow("close button") << QStringList{} << QStringList{d + "talk.pdf"} << "-" << QStringList{}
                                      << QStringList{} << QStringList{} << true;
        // A bar typed into the names in the dialog splits the answer into five fields. The whole
        // answer is dropped and nothing is added.
        QTest::newRow("a typed bar") << QStringList{} << QStringList{d + "talk.pdf"} << "talk|.pdf\n|90|True|False"
                                     << QStringList{} << QStringList{} << QStringList{} << true;
        QTest::newRow("names emptied") << QStringList{} << QStringList{d + "talk.pdf"} << "|90|True|False"
                                       << QStringList{} << QStringList{} << QStringList{} << true;
        QTest::newRow("no timing is 0") << QStringList{} << QStringList{d + "talk.pdf"} << "talk.pdf\n|0|True|False"
                                        << QStringList{"talk.pdf"} << QStringList{d + "talk.pdf"} << QStringList{} << true;
        // "9x" is not read as 9 or as 0; the answer is dropped and no entry is made.
        QTest::newRow("not a number") << QStringList{} << QStringList{d + "talk.pdf"} << "talk.pdf\n|9x|True|False"
                                      << QStringList{} << QStringList{} << QStringList{} << true;
        QTest::newRow("nothing picked") << QStringList{} << QStringList{} << "x|1|True|False" << QStringList{}
                                        << QStringList{} << QStringList{} << false;
    }
    void addTable() {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, picked);
        QFETCH(QString, result);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, messages);
        QFETCH(bool, dialog);
        QList<TimingFilesCfgPtr> start;
        // Listed entries are made without a path, which is why the expected paths hold an empty
        // text for them.
        for (const QString& t : listed) start << entry(t, 60);
        setList(start);
        m_picked = picked;
        // With "-" the answer stays without a value, as init left it. An empty text is still set,
        // which keeps Cancel apart from the close button.
        if (result != QLatin1String("-")) m_dialogResult = result;
        c->setTiming_Duration(480);
        w->OnTiming_Files_Add();

        // The column fetched above hides the member function of the same name, hence the explicit
        // this.
        QCOMPARE(this->titles(), titles);
        const auto list = c->Timing_Files()->snapshot();
        QStringList shownPaths;
        for (const auto& e : list) shownPaths << e->DocPath();
        QCOMPARE(shownPaths, paths);
        QStringList expectedTexts;
        // The table holds the keys, and the texts are looked up here, so rewording a message does
        // not break the test.
        for (const QString& key : messages) expectedTexts << Localizer::Instance()[key];
        QCOMPARE(m_messages, expectedTexts);
        QCOMPARE(m_dialogs.size(), dialog ? 1 : 0);
        if (dialog) {
            // shown on its own with the picked names, the default duration, counting down
            QVERIFY(!m_dialogs[0].owned);
            QCOMPARE(m_dialogs[0].seconds, 480);
            QVERIFY(m_dialogs[0].down);
            QVERIFY(!m_dialogs[0].onePage);
            QString names;
            // Every name ends with a line break, the last one too: two picked files give
            // "talk.pdf\ndeck.pptx\n".
            for (const QString& p : picked) names += QFileInfo(p).fileName() + QLatin1Char('\n');
            QCOMPARE(m_dialogs[0].names, names);
            // the last row is selected, also after a cancel, and stays so once the grid has
            // taken the queued change notices
            QCoreApplication::processEvents();
            if (!list.isEmpty()) QCOMPARE(selectedRows(), QList<int>{int(list.size()) - 1});
        }
        // The table has no column for durations, so the values taken from the answer are checked
        // for chosen rows only.
        if (QTest::currentDataTag() == QByteArray("two files")) {
            QCOMPARE(list[0]->Timing_Duration(), 90);
            QVERIFY(list[1]->bTiming_Down());
        }
        if (QTest::currentDataTag() == QByteArray("no timing is 0")) QCOMPARE(list[0]->Timing_Duration(), 0);
    }

    // Add refuses a document exactly when the lookup would time it from the listed entry:
    // every pair of many generated names (dots in names, document and other endings, any
    // case, names within names), each listed alone, then picked.
    void addRefusesWhatTheLookupTakesForTheSameDocument() {
        // Ten stems with nine endings make 90 names and so 8100 pairs. Some names come up twice,
        // such as "review.v2", once as a stem and once as "review" with an ending.
        const QStringList stems{"talk", "Talk", "final talk", "talk extra", "review.v2", "review", "Dr. Smith talk",
                                "2026.12.18 keynote", "Q3 review v2.1", "v2"};
        const QStringList endings{"", ".pdf", ".PDF", ".pptx", ".key", ".odp", ".v2", ".txt", ".v2.odp"};
        QStringList names;
        for (const QString& stem : stems)
            for (const QString& ending : endings) names << stem + ending;
        int refused = 0, accepted = 0;
        for (const QString& listed : names) {
            for (const QString& picked : names) {
                setList({entry(listed, 60)});
                m_messages.clear();
                m_dialogs.clear();
                m_picked = {QStringLiteral("/docs/") + picked};
                // Cancelling keeps the list at its single entry, so the lookup below is asked
                // about the listed name and not about one that Add has just put in.
                m_dialogResult.reset();  // the dialog, when it opens, is cancelled
                w->OnTiming_Files_Add();
                const bool wasRefused = !m_messages.isEmpty();
                // The lookup gets the bare file name, without the folder that the picked path
                // carries.
                const bool lookupTakesIt = c->findTimingFile(picked) != nullptr;
                QVERIFY2(wasRefused == lookupTakesIt,
                         qPrintable(QStringLiteral("\"%1\" listed, \"%2\" picked: Add %3, the lookup %4")
                                        .arg(listed, picked, wasRefused ? "refuses" : "accepts",
                                             lookupTakesIt ? "takes the entry" : "does not")));
                QCOMPARE(m_dialogs.size(), wasRefused ? 0 : 1);
                (wasRefused ? refused : accepted)++;
            }
        }
        // both answers occur often enough to mean something
        QVERIFY(refused > names.size());
        // More than 90 refusals and more than 4050 accepted pairs are needed. If Add and the
        // lookup agreed only because both always said the same thing, one of the two checks would
        // fail.
        QVERIFY(accepted > names.size() * names.size() / 2);
    }

    void modifySetsTheSelectedEntries() {
        // The entries differ in direction and in per-slide timing, so setting them all alike
        // changes at least one flag in each of the first three.
        setList({entry(QStringLiteral("a.pdf"), 60, "", true, false), entry(QStringLiteral("b.pdf"), 70, "", false, true),
                 entry(QStringLiteral("c.pdf"), 80, QStringLiteral("/d/c.pdf"), true, false),
                 entry(QStringLiteral("d.pdf"), 90)});
        // Selected out of order on purpose: the names and the starting duration handed to the
        // dialog must follow the list and not the order of the clicks.
        selectRows({2, 0, 1});
        m_dialogResult = QStringLiteral("a.pdf\nb.pdf\nc.pdf\n|300|False|True");
        w->OnTiming_Files_Modi();
        QCOMPARE(m_dialogs.size(), 1);
        QVERIFY(m_dialogs[0].owned);
        QCOMPARE(m_dialogs[0].names, QStringLiteral("a.pdf\nb.pdf\nc.pdf\n"));
        QCOMPARE(m_dialogs[0].seconds, 80);  // the last selected one in list order
        QVERIFY(m_dialogs[0].down);
        const auto list = c->Timing_Files()->snapshot();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list[i]->Timing_Duration(), 300);
            QVERIFY(!list[i]->bTiming_Down());
            QVERIFY(list[i]->bTiming_OnePage());
        }
        // Modify sets the timing only; the path stays, and the fourth entry, which was not
        // selected, keeps its 90 seconds.
        QCOMPARE(list[2]->DocPath(), QStringLiteral("/d/c.pdf"));
        QCOMPARE(list[3]->Timing_Duration(), 90);

        // a name edited in the dialog changes only the entries whose title it is
        selectRows({3});
        // Row 3 is d.pdf, but the answer names a.pdf and a title nobody has. So a.pdf changes
        // although it is not selected, d.pdf stays at 90, and nothing is renamed or added.
        m_dialogResult = QStringLiteral("a.pdf\nrenamed.pdf\n|10|True|False");
        w->Timing_FilesGrid_DoubleTapped();
        QCOMPARE(c->Timing_Files()->at(0)->Timing_Duration(), 10);
        QCOMPARE(c->Timing_Files()->at(3)->Timing_Duration(), 90);
        QCOMPARE(titles(), (QStringList{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));

        // cancelled, or nothing selected: nothing changes
        m_dialogResult.reset();
        w->OnTiming_Files_Modi();
        selectRows({});
        w->OnTiming_Files_Modi();
        // Three openings: the first Modify, the double tap and the cancelled one. With nothing
        // selected the dialog does not open.
        QCOMPARE(m_dialogs.size(), 3);
        QCOMPARE(c->Timing_Files()->at(3)->Timing_Duration(), 90);
    }

    void deleteRemovesTheSelectedEntries() {
        setList({entry(QStringLiteral("a.pdf"), 60), entry(QStringLiteral("b.pdf"), 70), entry(QStringLiteral("c.pdf"), 80)});
        // With nothing selected, Delete does nothing and shows no message.
        selectRows({});
        w->OnTiming_Files_Del();
        QCOMPARE(titles().size(), 3);
        // Rows with a gap between them: once row 0 is gone, c.pdf sits at index 1, so removing by
        // the old index 2 would miss it.
        selectRows({0, 2});
        w->OnTiming_Files_Del();
        QCOMPARE(titles(), QStringList{"b.pdf"});
        QVERIFY(m_messages.isEmpty());
    }

    void openTable() {
        QTemporaryDir docs;
        // Quotes and spaces would break a command line put together as text, and "#" and "%" mean
        // something in a URL. The path must arrive unchanged despite them.
        const QString odd = docs.path() + QStringLiteral("/my \"talk\" #1 100% 演示.pdf");
        const QString text = docs.path() + QStringLiteral("/notes.txt");
        for (const QString& p : {odd, text}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A folder with a document's ending: the path exists and the ending fits, yet it is not a
        // file to open.
        QDir().mkpath(docs.path() + QStringLiteral("/folder.pdf"));
        // The rows below go by this order: 0 has no path, 1 can be opened, and 2 to 5 are a
        // missing file, another kind of file, a folder and a relative path.
        setList({entry(QStringLiteral("nopath"), 60), entry(QStringLiteral("odd"), 60, odd),
                 entry(QStringLiteral("gone"), 60, docs.path() + QStringLiteral("/gone.pdf")),
                 entry(QStringLiteral("txt"), 60, text), entry(QStringLiteral("dir"), 60, docs.path() + QStringLiteral("/folder.pdf")),
                 entry(QStringLiteral("relative"), 60, QStringLiteral("talk.pdf"))});
        const QString notFound = Localizer::Instance()["PathOrSourceNotFound_SetWndStr"];

        selectRows({});
        w->OnTiming_Files_Open();
        QVERIFY(m_messages.isEmpty());  // posted
        // The message comes through the event loop and not within the click, so it has to be
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{Localizer::Instance()["PleaseSelectFirst_SetWndStr"]}, tvtest::scaled(5000));
        m_messages.clear();

        selectRows({0});
        // Without a path the button is off, and the handler called directly does nothing either,
        // not even show a message.
        QVERIFY(!w->OnTiming_Files_Open_BTN->isEnabled());
        w->OnTiming_Files_Open();
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_opened.isEmpty());

        // Each of the four has a path, so the button is on and the refusal comes only at the
        // click, with one message each.
        for (int row : {2, 3, 4, 5}) {
            selectRows({row});
            QVERIFY(w->OnTiming_Files_Open_BTN->isEnabled());
            w->OnTiming_Files_Open();
        }
        QCOMPARE(m_messages, QStringList(4, notFound));
        QVERIFY(m_opened.isEmpty());

        selectRows({1});
        w->OnTiming_Files_Open();
        QCOMPARE(m_opened, QStringList{odd});
        QVERIFY(m_frames.isEmpty());
        // the system could not open it: the add-ins are asked to
        m_openSucceeds = false;
        // Same row, but the system now reports failure. One command carrying the unchanged path
        // goes out to the clients.
        w->OnTiming_Files_Open();
        QCOMPARE(m_frames.size(), 1);
        const auto cmd = TQJsonContext::Default().DeserializeCmdObj(m_frames[0].toUtf8());
        QVERIFY(cmd);
        QCOMPARE(cmd->Cmd(), QStringLiteral("OpenAFile"));
        QCOMPARE(cmd->DocPath(), odd);
        // Still the four from before: handing the document over to the add-ins shows no message.
        QCOMPARE(m_messages.size(), 4);
    }

    void bundleIdentifiers() {
        // The first two names begin with the same words, so the longer one must not be taken for
        // the shorter. The lower-case spelling shows that case does not matter, and a name that is
        // not known gives no identifier.
        QCOMPARE(SetWnd::PPTAppBundleId(QStringLiteral("kingsoft wps global")), QStringLiteral("com.kingsoft.wpsoffice.mac.global"));
        QCOMPARE(SetWnd::PPTAppBundleId(QStringLiteral("Kingsoft WPS")), QStringLiteral("com.kingsoft.wpsoffice.mac"));
        QCOMPARE(SetWnd::PPTAppBundleId(QStringLiteral("Microsoft PowerPoint")), QStringLiteral("com.Microsoft.Powerpoint"));
        QCOMPARE(SetWnd::PPTAppBundleId(QStringLiteral("System-defined default")), QString());
    }

    // ---- the dialog itself ----

    void dialogResultText() {
        TimingFilesOptionWnd d(QStringLiteral("a b.pdf\nc.pdf\n"), 300, true, false);
        QCOMPARE(d.size(), QSize(500, 410));
        QCOMPARE(d.windowTitle(), QStringLiteral("File Timing Settings"));
        // There is no answer until OK is pressed, so a dialog closed in another way cannot pass
        // for an accepted one.
        QVERIFY(!d.ResultText());
        // Only a duration of 0 ticks this box; 300 leaves it off.
        QVERIFY(!d.isNoTiming->isChecked());
        // for a person to look at
        QDir().mkpath(QStringLiteral(TARNVEL_TEST_DIR "/screens"));
        d.grab().save(QStringLiteral(TARNVEL_TEST_DIR "/screens/timing-dialog.png"));
        d.OnClick_OK();
        QCOMPARE(d.ResultText(), std::optional<QString>(QStringLiteral("a b.pdf\nc.pdf\n|300|True|False")));
        QCOMPARE(d.result(), int(QDialog::Accepted));

        // a value above what can be typed survives when it is not edited
        TimingFilesOptionWnd big(QStringLiteral("x\n"), 400000, false, true);
        // 400000 seconds are 111 hours, 6 minutes and 40 seconds, so the box shows three digits.
        // The exact number comes back because nothing was edited.
        QCOMPARE(big.aTimePicker->HourBox()->text(), QStringLiteral("111"));
        big.OnClick_OK();
        QCOMPARE(*big.ResultText(), QStringLiteral("x\n|400000|False|True"));
    }

    // A name holding bidirectional formatting characters is shown escaped, so it cannot
    // pose as another name in the box; the names go back as they came, also when another
    // line was edited, so Edit never renames an entry it was not asked to.
    void dialogShowsBidiNamesEscaped() {
        // U+202E makes the text after it run right to left, so unescaped this name would be
        // displayed as "budgetfdp.xls", with what looks like another ending.
        const QString posing = QStringLiteral("budget") + QChar(0x202E) + QStringLiteral("slx.pdf");
        const QString isolated = QChar(0x2067) + QStringLiteral("talk.pdf") + QChar(0x2069);
        const QString names = posing + QStringLiteral("\nplain.pdf\n") + isolated + QStringLiteral("\n");
        TimingFilesOptionWnd d(names, 60, true, false);
        QCOMPARE(d.FileBox->toPlainText(),
                 QStringLiteral("budget\\u202eslx.pdf\nplain.pdf\n\\u2067talk.pdf\\u2069\n"));
        QCOMPARE(d.resultFromControls(), names + QStringLiteral("|60|True|False"));
        // Only the middle line is edited, within the escaped text. The other two lines have to be
        // turned back into their original characters, or they would no longer match their entries'
        // titles.
        d.FileBox->setPlainText(d.FileBox->toPlainText().replace(QStringLiteral("plain.pdf"), QStringLiteral("other.pdf")));
        d.OnClick_OK();
        QCOMPARE(*d.ResultText(), posing + QStringLiteral("\nother.pdf\n") + isolated + QStringLiteral("\n|60|True|False"));
    }

    void dialogNoTiming() {
        c->setTiming_Duration(480);
        // A duration of 0 means no timing: the box is ticked, and the picker is off and shows
        // zeros.
        TimingFilesOptionWnd d(QStringLiteral("x\n"), 0, true, false);
        QVERIFY(d.isNoTiming->isChecked());
        QVERIFY(!d.aTimePicker->isEnabled());
        QCOMPARE(d.aTimePicker->HourBox()->text() + d.aTimePicker->MinuteBox()->text() + d.aTimePicker->SecondBox()->text(),
                 QStringLiteral("000000"));
        QCOMPARE(d.resultFromControls(), QStringLiteral("x\n|0|True|False"));
        d.isNoTiming->setChecked(false);
        QVERIFY(d.aTimePicker->isEnabled());
        // Turning timing back on offers the default duration, since there is no earlier one to
        // return to: 480 seconds, shown as 08 minutes.
        QCOMPARE(d.aTimePicker->TotalSeconds(), 480);
        QCOMPARE(d.aTimePicker->MinuteBox()->text(), QStringLiteral("08"));
    }

    void dialogPerSlideNeedsSlideNumbers() {
        c->setEnablePageInfo(false);
        TimingFilesOptionWnd passed(QStringLiteral("x\n"), 60, true, true);
        QVERIFY(passed.isOnePageTiming->isChecked());  // passed in: stays on until clicked

        TimingFilesOptionWnd d(QStringLiteral("x\n"), 60, true, false);
        d.show();
        // The click is simulated on a real window, so the dialog has to be on screen before it is
        // sent.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(d.isOnePageTiming, Qt::LeftButton);
        // While slide numbers are off, the click is taken back and a notice is shown in its place.
        QVERIFY(!d.isOnePageTiming->isChecked());
        QCOMPARE(m_messages, QStringList{Localizer::Instance()["PptFeatureNotice_SetWndStr"]});
        // The text must hold a real line break, not the two characters of an escape sequence.
        QVERIFY(Localizer::Instance()["PptFeatureNotice_SetWndStr"].contains(QLatin1Char('\n')));

        c->setEnablePageInfo(true);
        QTest::mouseClick(d.isOnePageTiming, Qt::LeftButton);
        QVERIFY(d.isOnePageTiming->isChecked());
        // With slide numbers on, the tick stays and a hint shows inside the dialog, with no
        // further message box. Clearing the tick hides the hint again.
        QVERIFY(d.perSlideNotice()->isVisible());
        QCOMPARE(m_messages.size(), 1);
        QTest::mouseClick(d.isOnePageTiming, Qt::LeftButton);
        QVERIFY(!d.perSlideNotice()->isVisible());
        c->setEnablePageInfo(false);
    }

    void standaloneResults_data() {
        QTest::addColumn<int>("how");  // 0 OK, 1 Cancel, 2 close button, 3 system close
        QTest::addColumn<QVariant>("result");
        // The name is passed without a closing line break and comes back without one, so the bar
        // follows it directly.
        QTest::newRow("OK") << 0 << QVariant(QStringLiteral("talk.pdf|90|True|False"));
        // Cancel answers with an empty text that is still a valid value, whereas both ways of
        // closing the window answer with an invalid one.
        QTest::newRow("Cancel") << 1 << QVariant(QString(QLatin1String("")));
        QTest::newRow("close button") << 2 << QVariant();
        QTest::newRow("system close") << 3 << QVariant();
    }
    void standaloneResults() {
        // through the name the clock menu opens it by
        QFETCH(int, how);
        QFETCH(QVariant, result);
        QList<QVariant> answers;
        QVERIFY(tv::windows::openWindow(QStringLiteral("TimingFilesOptionWnd"),
                                        {QStringLiteral("talk.pdf"), 90, true, false},
                                        [&answers](const QVariant& r) { answers << r; }));
        TimingFilesOptionWnd* d = openDialog();
        QVERIFY(d);
        QVERIFY(!d->parentWidget());
        // Turns null once the dialog is deleted, which makes its removal testable without touching
        // a dangling pointer.
        QPointer<TimingFilesOptionWnd> guard(d);
        if (how == 0) QTest::mouseClick(d->okButton, Qt::LeftButton);
        else if (how == 1) QTest::mouseClick(d->cancelButton, Qt::LeftButton);
        else if (how == 2) d->CloseButton_Click();
        else d->close();
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, tvtest::scaled(5000));
        // Validity is compared on its own, because an invalid value also converts to an empty text
        // and would look the same as Cancel.
        QCOMPARE(answers[0].isValid(), result.isValid());
        if (result.isValid()) QCOMPARE(answers[0].toString(), result.toString());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, tvtest::scaled(5000));  // a new window at each opening, gone once closed
        QTest::qWait(1);  // one turn of the event loop: a second answer would be posted at once
        QCOMPARE(answers.size(), 1);
    }

    void modalDialogGivesNoTextAfterCancel() {
        // Uses the program's own timing dialog in place of the recorder, so a real modal dialog is
        // opened.
        tv::SetWndServices defaults = m_saved;
        for (const bool ok : {true, false}) {
            // The call below returns only when the dialog is closed, so the click is queued
            // beforehand and runs inside the dialog's own event loop.
            QTimer::singleShot(0, [ok] {
                TimingFilesOptionWnd* d = openDialog();
                QVERIFY(d);
                QVERIFY(d->isModal());
                QTest::mouseClick(ok ? d->okButton : d->cancelButton, Qt::LeftButton);
            });
            const auto r = defaults.timingDialog(w, QStringLiteral("a.pdf\n"), 60, false, false);
            if (ok) QCOMPARE(r, std::optional<QString>(QStringLiteral("a.pdf\n|60|False|False")));
            else QVERIFY(!r);
        }
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc include after it is there
// because the test class is declared in a source file and not in a header.
QTEST_MAIN(TestSetWndCommit)
#include "test_setwnd_commit.moc"
