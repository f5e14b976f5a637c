// The first-run guide driven by a manual clock: the typed script, the two messages it
// waits for, closing, and the window following the view model.

#include "settings/AppConfigManager.h"
#include "base/Clock.h"
#include "base/Localizer.h"
#include "timing/GuideWindowViewModel.h"
#include "dialogs/GuideWindow.h"
#include "../../tools/TimeScale.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

class TestGuide : public QObject {
    Q_OBJECT

    tv::ManualClock m_clock;
    std::unique_ptr<QTemporaryDir> m_home;

    static QString text(const char* key) { return Localizer::Instance()[QString::fromLatin1(key)]; }
    static QString opened() { return text("WelcomeMessage_IntroWnd") + "\n" + text("OpenFileInstruction_IntroWnd") + "\n"; }
    static QString started() { return opened() + text("StartShowInstruction_IntroWnd") + "\n"; }
    static QString finished() { return started() + text("TimingStartedHint_IntroWnd"); }

    static GuideWindowViewModel* vm() {
        GuideWindow* w = GuideWindowService::Current();
        return w ? w->viewModel() : nullptr;
    }
    static QString shown() { return vm() ? vm()->DisplayText() : QString(); }

    // Moves the manual clock on in typing steps until done() holds (bounded in real time).
    bool drive(const std::function<bool()>& done) {
        QDeadlineTimer limit(tvtest::scaled(20000));  // the whole script typed on the manual clock
        while (!limit.hasExpired()) {
            QCoreApplication::processEvents();
            if (done()) return true;
            m_clock.waitForSleepers(1, 50ms);
            m_clock.advance(40ms);
            std::this_thread::yield();
        }
        return false;
    }
    // Moves the clock on by about d once the guide sleeps again each time.
    void advance(std::chrono::milliseconds d) {
        for (auto t = 0ms; t < d; t += 100ms) {
            m_clock.waitForSleepers(1, tvtest::scaled(200ms));
            m_clock.advance(100ms);
            QCoreApplication::processEvents();
        }
    }
    // Closes the open guide and lets its window and view model go; their threads are joined.
    void closeGuide() {
        QPointer<GuideWindow> w = GuideWindowService::Current();
        if (!w) return;
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), tvtest::scaled(5000));
    }

private slots:
    void initTestCase() {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_home->path().toUtf8());
        AppConfigManager::resetForTests();
        QVERIFY(Localizer::Instance().LoadLanguage("en-US"));
        QCOMPARE(text("WelcomeMessage_IntroWnd"), QStringLiteral("Welcome to Tarnvel!"));
        tv::setClock(&m_clock);
    }
    void cleanup() {
        closeGuide();
        QCOMPARE(m_clock.sleepers(), std::size_t(0));  // nothing of the guide runs on
    }
    void cleanupTestCase() { tv::setClock(nullptr); }

    void scriptTypesAndWaitsForTheEngine() {
        GuideWindowService::ShowGuide();
        GuideWindow* w = GuideWindowService::Current();
        QVERIFY(w);
        QCOMPARE(GuideWindowViewModel::Instance(), w->viewModel());

        // The line feed set on the script's thread is not covered by the typed text posted before it.
        QVERIFY(drive([] { return shown().startsWith(text("WelcomeMessage_IntroWnd") + "\n"); }));
        QCoreApplication::processEvents();
        QCOMPARE(shown(), text("WelcomeMessage_IntroWnd") + "\n_");
        QCOMPARE(w->GuideTextBlock->text(), shown());

        // Typed up to the first wait; the cursor blinks and nothing more is typed.
        QVERIFY(drive([] { return shown().startsWith(opened()) && shown().size() > opened().size(); }));
        QVERIFY(drive([] { return shown() == opened(); }));
        QVERIFY(drive([] { return shown() == opened() + "_"; }));
        QCOMPARE(w->GuideTextBlock->text(), shown());
        advance(3000ms);
        QVERIFY2(shown() == opened() || shown() == opened() + "_", qPrintable(shown()));

        GuideWindowViewModel::Instance()->SendMessage("M_Doc_OpenDoc");
        QVERIFY(drive([] { return shown().startsWith(started()); }));
        advance(3000ms);
        QVERIFY(!shown().contains(text("TimingStartedHint_IntroWnd")));

        GuideWindowViewModel::Instance()->SendMessage("M_Doc_FullScreen");
        QVERIFY(drive([] { return shown() == finished(); }));
        QTRY_COMPARE_WITH_TIMEOUT(m_clock.sleepers(), std::size_t(0), tvtest::scaled(5000));  // finished: the window stays, nothing runs
        m_clock.advance(2s);
        QCoreApplication::processEvents();
        QCOMPARE(shown(), finished());
        QCOMPARE(w->GuideTextBlock->text(), finished());
        QCOMPARE(GuideWindowService::Current(), w);
    }

    // A language change while the script runs: what is typed stays, the next lines and the
    // window's texts come in the new language; the window has its icon.
    void languageChangeMidScript() {
        GuideWindowService::ShowGuide();
        GuideWindow* w = GuideWindowService::Current();
        QVERIFY(w);
        QVERIFY(!w->windowIcon().isNull());
        QVERIFY(drive([] { return shown().startsWith(opened()); }));
        const QString englishPart = opened();
        QVERIFY(Localizer::Instance().LoadLanguage("zh-CN"));
        QCOMPARE(w->windowTitle(), text("Title_IntroWnd"));
        QVERIFY(w->windowTitle() != QStringLiteral("Getting Started"));
        GuideWindowViewModel::Instance()->SendMessage("M_Doc_OpenDoc");
        QVERIFY(drive([&] { return shown().startsWith(englishPart + text("StartShowInstruction_IntroWnd") + "\n"); }));
        QVERIFY(Localizer::Instance().LoadLanguage("en-US"));
    }

    // Messages that come before their wait are remembered and finish it at once.
    void earlyMessagesFinishTheirWaits() {
        GuideWindowService::ShowGuide();
        GuideWindowViewModel::Instance()->SendMessage("M_Doc_FullScreen");
        GuideWindowViewModel::Instance()->SendMessage("M_Doc_OpenDoc");
        QVERIFY(drive([] { return shown() == finished(); }));
    }

    void closingEndsEverything_data() {
        QTest::addColumn<QString>("closeWhen");
        QTest::newRow("typing") << QStringLiteral("Welcome");
        QTest::newRow("waiting") << opened();
        QTest::newRow("second wait") << started();
    }
    void closingEndsEverything() {
        QFETCH(QString, closeWhen);
        GuideWindowService::ShowGuide();
        QPointer<GuideWindow> w = GuideWindowService::Current();
        QPointer<GuideWindowViewModel> model = w->viewModel();
        if (closeWhen == started()) model->SendMessage("M_Doc_OpenDoc");
        QVERIFY(drive([&] { return model->DisplayText().startsWith(closeWhen); }));

        w->setAttribute(Qt::WA_DeleteOnClose, false);  // kept to look at its view model
        w->close();
        QVERIFY(!GuideWindowViewModel::Instance());
        QVERIFY(!GuideWindowService::Current());
        const QString frozen = model->DisplayText();
        model->SendMessage("M_Doc_OpenDoc");  // does nothing now
        model->SendMessage("M_Doc_FullScreen");
        m_clock.advance(5s);
        QCoreApplication::processEvents();
        QCOMPARE(model->DisplayText(), frozen);
        QCOMPARE(w->GuideTextBlock->text(), frozen);
        delete w.data();  // joins the guide's threads
        QVERIFY(model.isNull());
    }

    // Opening a guide while one is open closes the old one; the new one starts afresh.
    void reopeningReplacesTheOpenGuide() {
        GuideWindowService::ShowGuide();
        QPointer<GuideWindow> old = GuideWindowService::Current();
        QVERIFY(drive([] { return shown().startsWith(opened()); }));
        QPointer<GuideWindowViewModel> oldModel = old->viewModel();

        GuideWindowService::ShowGuide();
        QVERIFY(GuideWindowService::Current() != old.data());
        QCOMPARE(GuideWindowViewModel::Instance(), vm());
        QVERIFY(shown().isEmpty());
        QVERIFY(old.isNull() || !old->isVisible());
        if (oldModel) oldModel->SendMessage("M_Doc_OpenDoc");  // the old guide is gone
        QVERIFY(drive([] { return shown().startsWith(opened()); }));
        advance(2000ms);
        QVERIFY(!shown().contains(text("StartShowInstruction_IntroWnd")));
    }

    // The check box writes the settings file at once and follows changes made elsewhere.
    void showGuideCheckBoxSavesTheSetting() {
        Config& cfg = AppConfigManager::RunConfig();
        cfg.setShowIntroWnd(true);
        GuideWindowService::ShowGuide();
        QCheckBox* box = GuideWindowService::Current()->ShowGuideCheck;
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!cfg.ShowIntroWnd());
        QFile f(AppConfigManager::ConfigFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value("ShowIntroWnd").toBool(true), false);

        cfg.setShowIntroWnd(true);
        QTRY_VERIFY_WITH_TIMEOUT(box->isChecked(), tvtest::scaled(5000));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestGuide t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_guide.moc"
