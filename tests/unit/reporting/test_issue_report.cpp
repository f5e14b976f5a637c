// The issue report window on the offscreen platform: the fields Submit sends, the standing
// answer to the start-up offer, and Issue Tracking on a manual clock.

#include "reporting/IssueReport.h"
#include "controls/MessageBox.h"
#include "tracking/IssueTrackingMode.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/Localizer.h"
#include "base/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "../../tools/TimeScale.h"

namespace {

MessageBox* visibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<MessageBox*>(w); b && b->isVisible()) return b;
    return nullptr;
}

QString field(const FormFields& fields, const QString& name) {
    for (const auto& f : fields)
        if (f.first == name) return f.second;
    return QStringLiteral("(missing)");
}

QString settingsText() {
    QFile f(AppConfigManager::ConfigFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class TestIssueReport : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    tv::ManualClock* m_clock = nullptr;

    // Presses Issue Tracking and answers the question.
    void confirmTracking(IssueReport* w, const QString& answer) {
        w->DebugButton->click();
        MessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = visibleBox()), tvtest::scaled(5000));
        QCOMPARE(box->MessageText()->text(), Localizer::Instance()["DebugPrompt_IssueReport"]);
        box->findChild<QPushButton*>(answer == "OK" ? QStringLiteral("OkButton") : QStringLiteral("CancelButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!box->isVisible(), tvtest::scaled(5000));
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        AppConfigManager::resetForTests();
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        m_clock = new tv::ManualClock;
        tv::setClock(m_clock);
    }
    void cleanupTestCase() {
        if (auto s = IssueTrackingMode::Source().exchange(nullptr)) s->request_stop();
        tv::setClock(nullptr);
    }

    void submitFields() {
        IssueReport w;
        FormFields f = w.formFields();
        QCOMPARE(field(f, "whereFrom"), QStringLiteral("IssueReport"));
        QCOMPARE(field(f, "FeedbackEmail"), QStringLiteral("/"));  // never touched
        QCOMPARE(field(f, "IssueType"), QStringLiteral("#"));
        QCOMPARE(field(f, "IssueContent"), QStringLiteral("/"));
        QCOMPARE(f.first().first, QStringLiteral("whereFrom"));
        // ticked in the other order: sent in the panel's order
        w.IssueTypeChecks->findChild<QCheckBox*>("Other_IssueReport")->click();
        w.IssueTypeChecks->findChild<QCheckBox*>("ControlIssue_IssueReport")->click();
        QTest::keyClicks(w.UserEmail, "x");
        QTest::keyClick(w.UserEmail, Qt::Key_Backspace);  // emptied by the user
        QTest::keyClicks(w.IssueContent, "It froze");
        f = w.formFields();
        QCOMPARE(field(f, "IssueType"), QStringLiteral("Controls、Other"));
        QCOMPARE(field(f, "FeedbackEmail"), QString());
        QCOMPARE(field(f, "IssueContent"), QStringLiteral("It froze"));
        QStringList names;
        for (const auto& p : f) names << p.first;
        QCOMPARE(names, (QStringList{"whereFrom", "FeedbackEmail", "IssueType", "IssueContent"}));
        QVERIFY(w.canS_U->isChecked());
        QCOMPARE(w.size(), QSize(500, 500));
        QCOMPARE(w.windowTitle(), QStringLiteral("Report Issue"));
    }

    // Before Submit the window says what a report sends, in each language, above the
    // screenshot box and inside the window (pictures in screens/reports/).
    void saysWhatIsSent() {
        const QString dir = QStringLiteral(TARNVEL_TEST_DIR "/screens/reports");
        QVERIFY(QDir().mkpath(dir));
        for (const char* code : {"en-US", "zh-CN", "zh-TW"}) {
            QVERIFY(Localizer::Instance().LoadLanguage(QString::fromLatin1(code)));
            IssueReport w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* note = w.findChild<QLabel*>(QStringLiteral("ReportContents"));
            QVERIFY(note);
            QCOMPARE(note->text(), Localizer::Instance()["ReportContents_IssueReport"]);
            QVERIFY(!note->text().isEmpty());
            const QRect noteRect(note->mapTo(&w, QPoint(0, 0)), note->size());
            QVERIFY2(w.rect().contains(noteRect), code);
            QVERIFY(noteRect.bottom() <= w.canS_U->mapTo(&w, QPoint(0, 0)).y());
            QVERIFY(note->height() >= note->heightForWidth(note->width()));  // wrapped, nothing cut
            QVERIFY(w.grab().save(dir + QStringLiteral("/issue-report-") + QLatin1String(code) + QStringLiteral(".png")));
        }
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
    }

    void helpImproveCyclesAndSaves() {
        AppConfigManager::RunConfig().setHelpImprove(std::nullopt);
        IssueReport w;
        QCOMPARE(w.HelpImproveCheck->checkState(), Qt::PartiallyChecked);
        // from none, each click moves on: true, false, none; each change rewrites the file
        const QList<std::optional<bool>> expected{true, false, std::nullopt};
        for (const std::optional<bool>& v : expected) {
            QFile::remove(AppConfigManager::ConfigFilePath());
            w.HelpImproveCheck->click();
            QCOMPARE(AppConfigManager::RunConfig().HelpImprove(), v);
            QCOMPARE(w.HelpImprove(), v);
            const QString text = settingsText();
            QVERIFY2(text.contains(v ? (*v ? "\"HelpImprove\": true" : "\"HelpImprove\": false") : "\"HelpImprove\": null"),
                     qPrintable(text));
        }
    }

    void trackingStartsStopsAndExpires() {
        QTemporaryDir logs;
        Log::Configure(logs.path());
        const QString images = QDir(commonFuns::DataFolder()).filePath("imageLogs");
        QDir(images).removeRecursively();

        // Cancel: nothing starts, the window stays
        auto* first = new IssueReport;
        QPointer<IssueReport> firstGuard(first);
        first->show();
        confirmTracking(first, "Cancel");
        QVERIFY(!IssueTrackingMode::IsActive());
        QVERIFY(first->isVisible());

        // OK without an imageLogs folder: tracking runs, the window closes
        QSignalSpy started(first, &IssueReport::trackingStarted);
        confirmTracking(first, "OK");
        QTRY_VERIFY_WITH_TIMEOUT(IssueTrackingMode::IsActive(), tvtest::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!firstGuard || !firstGuard->isVisible(), tvtest::scaled(5000));

        // a new window shows the running state; its button stops tracking at once
        auto* second = new IssueReport;
        QCOMPARE(second->DebugButton->text(), QStringLiteral("Issue Tracking(Tracking...)"));
        second->DebugButton->click();
        QVERIFY(!IssueTrackingMode::IsActive());
        QCOMPARE(second->DebugButton->text(), QStringLiteral("Issue Tracking"));
        second->show();

        // confirming empties imageLogs; 600 s later the period ends by itself
        QDir().mkpath(images);
        QFile(images + "/old.png").open(QIODevice::WriteOnly);
        confirmTracking(second, "OK");
        QTRY_VERIFY_WITH_TIMEOUT(IssueTrackingMode::IsActive(), tvtest::scaled(5000));
        QVERIFY(!QFile::exists(images + "/old.png"));
        const auto period = IssueTrackingMode::Source().load();
        QVERIFY(m_clock->waitForSleepers(1, tvtest::scaled(std::chrono::seconds(5))));
        m_clock->advance(std::chrono::seconds(599));
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(IssueTrackingMode::IsActive());
        m_clock->advance(std::chrono::seconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(!IssueTrackingMode::IsActive(), tvtest::scaled(5000));
        QVERIFY(!period->stop_requested());  // ended, not cancelled
        auto* third = new IssueReport;
        QCOMPARE(third->DebugButton->text(), QStringLiteral("Issue Tracking"));
        delete third;
    }

    // Starting clears the images of an earlier period; a folder not made yet is nothing to
    // clear, and only a failure is logged. Tracking starts in every case.
    void startingClearsTheImageLogs_data() {
        QTest::addColumn<QString>("before");  // "none", "folder" (with an image), "file"
        QTest::addColumn<bool>("warned");
        QTest::newRow("no folder yet: nothing logged") << "none" << false;
        QTest::newRow("a folder with images: emptied") << "folder" << false;
        QTest::newRow("a file in its place: the failure logged") << "file" << true;
    }
    void startingClearsTheImageLogs() {
        QFETCH(QString, before);
        QFETCH(bool, warned);
        QTemporaryDir logs;
        Log::Configure(logs.path());
        const QString images = QDir(commonFuns::DataFolder()).filePath("imageLogs");
        QDir(images).removeRecursively();
        QFile::remove(images);
        if (before == "folder") {
            QVERIFY(QDir().mkpath(images));
            QVERIFY(QFile(images + "/old.png").open(QIODevice::WriteOnly));
        } else if (before == "file") {
            QVERIFY(QFile(images).open(QIODevice::WriteOnly));
        }
        auto* w = new IssueReport;
        w->show();
        confirmTracking(w, "OK");
        QTRY_VERIFY_WITH_TIMEOUT(IssueTrackingMode::IsActive(), tvtest::scaled(5000));
        if (auto s = IssueTrackingMode::Source().exchange(nullptr)) s->request_stop();
        Log::CloseAndFlush();
        QFile log(logs.path() + "/logs/log.txt");
        const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        QVERIFY2(text.contains("Failed to clear image logs directory") == warned, text.constData());
        QVERIFY(!QFile::exists(images + "/old.png"));
        QFile::remove(images);
    }

    void anOldPeriodNeverEndsANewOne() {
        auto* w = new IssueReport;
        w->show();
        confirmTracking(w, "OK");
        QTRY_VERIFY_WITH_TIMEOUT(IssueTrackingMode::IsActive(), tvtest::scaled(5000));
        const auto firstPeriod = IssueTrackingMode::Source().load();
        // stop and start again from another window before the first period's end
        auto* again = new IssueReport;
        again->DebugButton->click();
        again->show();
        confirmTracking(again, "OK");
        QTRY_VERIFY_WITH_TIMEOUT(IssueTrackingMode::IsActive(), tvtest::scaled(5000));
        const auto secondPeriod = IssueTrackingMode::Source().load();
        QVERIFY(secondPeriod != firstPeriod);
        QTest::qWait(tvtest::scaled(50));  // the first period's thread has seen its cancel
        QCOMPARE(IssueTrackingMode::Source().load(), secondPeriod);
        if (auto s = IssueTrackingMode::Source().exchange(nullptr)) s->request_stop();
    }
};

QTEST_MAIN(TestIssueReport)
#include "test_issue_report.moc"
