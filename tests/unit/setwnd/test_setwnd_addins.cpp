// The slide-number tab's buttons on this system: the add-in check on a manual clock, the
// add-in page handed to a recording opener, and the macOS permission buttons, which here
// start nothing and claim nothing.

#include "../timing/TimingTestSupport.h"

#include "base/Clock.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "settings/AppConfigManager.h"
#include "setwnd/SetWnd.h"
#include "setwnd/SetWndServices.h"
#include "timing/MissionCenter.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <mutex>

using namespace std::chrono_literals;

namespace {

class FakeServices final {
public:
    QStringList urls, opened, notified;
    bool openerWorks = true;
    bool withProcess = false;
    bool urlWorks = true;
    bool openUrl(const QUrl& url) {
        urls << url.toString();
        return urlWorks;
    }
    tv::SetWndServices::Opened openWithDefaultProgram(const QString& path) {
        opened << path;
        tv::SetWndServices::Opened o;
        o.ok = openerWorks;
        if (withProcess) o.waitForExit = [](int) { return true; };
        return o;
    }
    void notify(const QString& text) { notified << text; }
    void sendToClients(const QString& text) {
        std::lock_guard lock(sentLock);
        sent << text;
    }
    QStringList sentFrames() {
        std::lock_guard lock(sentLock);
        return sent;
    }
    std::mutex sentLock;
    QStringList sent;
};

// Puts the fake's recorders into the settings window's services.
void install(const std::shared_ptr<FakeServices>& f) {
    tv::SetWndServices& s = tv::setWndServices();
    s.openUrl = [f](const QUrl& url) { return f->openUrl(url); };
    s.openDocument = [f](const QString& path) { return f->openWithDefaultProgram(path); };
    s.notify = [f](const QString& text) { f->notify(text); };
    s.sendFrame = [f](const QString& text) { f->sendToClients(text); };
}

QString L(const char* key) { return Localizer::Instance()[key]; }

}  // namespace

class TestSetWndAddins : public QObject {
    Q_OBJECT
    tv::ManualClock m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeServices> m_services;
    tv::SetWndServices m_saved;
    QPushButton* m_check = nullptr;

    // Ends the check's current half-second wait (the next round's caption follows).
    bool nextRound() {
        if (!m_clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5)))) return false;
        m_clock.advance(500ms);
        return true;
    }
    QString caption() {
        QCoreApplication::processEvents();
        return m_check->text();
    }

private slots:
    void initTestCase() {
        QThreadPool::globalInstance()->setMaxThreadCount(8);
        tv::setClock(&m_clock);
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        m_check = new QPushButton(SetWnd::Instance());
        m_check->setObjectName(QStringLiteral("PluginCheckBTN"));
    }
    void cleanupTestCase() { tv::setClock(nullptr); }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("home")).toUtf8());
        qputenv("TMPDIR", m_dir->path().toUtf8());
        AppConfigManager::resetForTests();
        Log::Configure(m_dir->filePath(QStringLiteral("data")));
        m_services = std::make_shared<FakeServices>();
        m_saved = tv::setWndServices();
        install(m_services);
        MissionCenter::_pptAddinSeen = false;
        MissionCenter::_wpsAddinSeen = false;
        m_check->setText(QString());
        m_check->setStyleSheet(QString());
    }
    void cleanup() {
        QVERIFY(tvtest::waitUntil([&] {
            m_clock.advance(1s);
            return QThreadPool::globalInstance()->activeThreadCount() == 0;
        }));
        QCoreApplication::processEvents();
        tv::setWndServices() = m_saved;
        Log::CloseAndFlush();
    }

    void checkWithoutAddinTurnsRed() {
        SetWnd::Instance()->OnPluginCheckBTNClick();
        // A new empty presentation was handed to the default program; it yields no
        // process here, so nothing is asked to close it.
        QCOMPARE(m_services->opened.size(), 1);
        const QFileInfo file(m_services->opened.first());
        QVERIFY(file.fileName().endsWith(QStringLiteral(".pptx")));
        QCOMPARE(file.fileName().size(), 36 + 5);
        QCOMPARE(file.size(), 0);
        for (int round = 1; round <= 10; ++round) {
            QTRY_COMPARE_WITH_TIMEOUT(caption(), L("detecting_SetWndStr") + QString(round, QLatin1Char('.')), tvtest::scaled(5000));
            QVERIFY(nextRound());
        }
        QTRY_COMPARE_WITH_TIMEOUT(caption(), L("pluginNotDetected_SetWndStr"), tvtest::scaled(5000));
        QVERIFY(m_check->styleSheet().contains(QStringLiteral("#FFFF0000")));
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(m_services->sentFrames(), QStringList());
    }

    void addinAppearingTurnsGreen() {
        m_services->withProcess = true;  // an opener that gives a process: the file is closed again
        SetWnd::Instance()->OnPluginCheckBTNClick();
        QTRY_COMPARE_WITH_TIMEOUT(caption(), L("detecting_SetWndStr") + QStringLiteral("."), tvtest::scaled(5000));
        QVERIFY(nextRound());
        QTRY_COMPARE_WITH_TIMEOUT(caption(), L("detecting_SetWndStr") + QStringLiteral(".."), tvtest::scaled(5000));
        MissionCenter::_wpsAddinSeen = true;  // the add-in reports during the second round
        QVERIFY(nextRound());
        QTRY_COMPARE_WITH_TIMEOUT(caption(), L("pagePluginWorking_SetWndStr"), tvtest::scaled(5000));
        QVERIFY(m_check->styleSheet().contains(QStringLiteral("#FF00FF00")));
        QTRY_COMPARE_WITH_TIMEOUT(m_services->sentFrames().size(), 1, tvtest::scaled(5000));
        QCOMPARE(m_services->sentFrames().first(),
                 QStringLiteral("{\n  \"Cmd\": \"CloseAFile\",\n  \"DocPath\": \"%1\"\n}").arg(m_services->opened.first()));
    }

    void presentAddinIsAsked() {
        MissionCenter::_pptAddinSeen = true;
        SetWnd::Instance()->OnPluginCheckBTNClick();
        QTRY_COMPARE_WITH_TIMEOUT(m_services->sentFrames(),
                     QStringList{QStringLiteral("{\n  \"Cmd\": \"WhereThePlugin\",\n  \"DocPath\": \"\"\n}")}, tvtest::scaled(5000));
        QVERIFY(m_services->opened.isEmpty());
        QVERIFY(nextRound());
        QTRY_COMPARE_WITH_TIMEOUT(caption(), L("pagePluginWorking_SetWndStr"), tvtest::scaled(5000));
    }

    void openerFails() {
        m_services->openerWorks = false;
        SetWnd::Instance()->OnPluginCheckBTNClick();
        QCOMPARE(m_services->notified, QStringList{L("CannotStartPpt_SetWndStr")});
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(m_clock.sleepers(), size_t(0));  // no progress
    }

    void addinPage() {
        SetWnd::Instance()->BClick_SetupPPTAddin();
        QVERIFY(m_services->urls.isEmpty());
        SetWnd::Instance()->BClick_SetupWPPAddin();
        const QString page = QStringLiteral("http://127.0.0.1:58717/plugin/wps/publish.html");
        QCOMPARE(m_services->urls, QStringList{page});
        QVERIFY(m_services->notified.isEmpty());
        m_services->urlWorks = false;
        SetWnd::Instance()->BClick_SetupWPPAddin();
        QCOMPARE(m_services->notified, QStringList{L("AppRunError_CanNotOpenWW") + page});
    }

    void permissionButtonsHere() {
        QPushButton grant, reset, resetAll;
        QLabel grantNote(QStringLiteral("note")), resetNote(QStringLiteral("note")), allNote(QStringLiteral("note"));
        grant.setProperty("flyout", QVariant::fromValue<QObject*>(&grantNote));
        reset.setProperty("flyout", QVariant::fromValue<QObject*>(&resetNote));
        resetAll.setProperty("flyout", QVariant::fromValue<QObject*>(&allNote));
        // The grant buttons only show their note for three seconds (no script runs here).
        grant.move(100, 300);
        resetAll.move(100, 300);
        resetAll.setObjectName(QStringLiteral("ResetAllPri"));
        SetWnd::Instance()->BClick_EnableMicrosoftPPTPri(&grant);
        QVERIFY(grantNote.isVisible());
        // above its button (below it lie the lists), the reset-all note below its own
        QCOMPARE(grantNote.frameGeometry().bottom() + 1, grant.mapToGlobal(QPoint(0, 0)).y());
        QVERIFY(m_clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        m_clock.advance(3s);
        QTRY_VERIFY_WITH_TIMEOUT(!grantNote.isVisible(), tvtest::scaled(5000));
        SetWnd::Instance()->BClick_EnableMacKeyNotePri(nullptr);  // no button, no note: fine
        // The reset buttons withdraw nothing here and so claim nothing.
        SetWnd::Instance()->BClick_ResetPri(&reset);
        SetWnd::Instance()->BClick_ResetAllPri(&resetAll);
        QVERIFY(!resetNote.isVisible() && !allNote.isVisible());
        QVERIFY(m_services->notified.isEmpty());
        SetWnd::Instance()->ResetAllPri_PointerEntered(&resetAll);
        QVERIFY(allNote.isVisible());
        QCOMPARE(allNote.y(), resetAll.mapToGlobal(QPoint(0, resetAll.height())).y());
        SetWnd::Instance()->ResetAllPri_PointerExited(&resetAll);
        QVERIFY(!allNote.isVisible());
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(QDir(QDir::tempPath()).entryList({"*.scpt"}, QDir::Files).isEmpty());
        Log::CloseAndFlush();
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("data/ErrorFlag.txt"))));
        QFile log(m_dir->filePath(QStringLiteral("data/logs/log.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("BClick_ResetAllPri")));
        QVERIFY(!text.contains(QStringLiteral("[Error]")) && !text.contains(QStringLiteral("重置权限失败")));
    }
};

QTEST_MAIN(TestSetWndAddins)
#include "test_setwnd_addins.moc"
