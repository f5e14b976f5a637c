// The settings window of the program under Xvfb with openbox and a tray host (trayer),
// run through the program's entry with a test hand (the shell driver): opened from the
// tray menu, every tab and sub-tab photographed in English and again after switching to
// Simplified Chinese, then a duration typed and committed with OK. Every step is checked
// through the driver before the next one (the menu row that is active, the tab in front,
// the widget with the focus, the field's text); a step that fails says what has the focus
// and keeps a screenshot of the screen (in the kept work folder). The screenshots go to <build>/tests/screens/settings/
// for a person to look at.

#include "../../e2e/DesktopSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>


namespace {

const int kStepMs = tvtest::scaled(20000);  // one step's effect (a screenshot that shows the change)

void key(const QString& keys) { e2e::xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}); }

}  // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
    e2e::Fixture m_fx{this};
    QProcess m_trayer;
    QString m_window;
    QImage m_lastShot;
    QString m_screens = QStringLiteral(TARNVEL_TEST_DIR "/screens/settings");

    QString data() const { return m_fx.home().dataDir(); }
    QString ask(const QString& cmd, const QString& prefix) { return m_fx.ask(cmd, prefix); }

    // A screenshot of the settings window; true once one has been taken that differs from
    // the one before (each shot shows another tab, language or value).
    bool shoot(const QString& name) {
        const QString path = m_screens + QLatin1Char('/') + name + QStringLiteral(".png");
        QImage shot;
        const bool ok = QTest::qWaitFor(
            [&] {
                e2e::runOut(QStringLiteral("import"), {QStringLiteral("-window"), m_window, path});
                shot = QImage(path);
                return !shot.isNull() && shot != m_lastShot;
            },
            kStepMs);
        m_lastShot = shot;
        return m_fx.stepDone(ok, QStringLiteral("shoot-") + name);
    }

    // Each tab, and in Behavior each sub-tab, photographed; the first tab in front at the end.
    bool shootAllTabs(const QString& language) {
        for (int tab = 0; tab < 6; ++tab) {
            if (!m_fx.showTab(QStringLiteral("SetTab"), tab) || !shoot(QStringLiteral("%1-tab%2").arg(language).arg(tab))) return false;
            if (tab != 1) continue;
            for (int sub = 1; sub < 6; ++sub) {
                if (!m_fx.showTab(QStringLiteral("BehaviorTabs"), sub) ||
                    !shoot(QStringLiteral("%1-tab1-sub%2").arg(language).arg(sub)))
                    return false;
            }
            if (!m_fx.showTab(QStringLiteral("BehaviorTabs"), 0)) return false;
        }
        return m_fx.showTab(QStringLiteral("SetTab"), 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        QDir().mkpath(m_screens);
        // a fresh data folder with one per-document entry
        const QJsonObject entry{{QStringLiteral("IsSelected"), false},
                                {QStringLiteral("FileTitle"), QStringLiteral("Quarterly review")},
                                {QStringLiteral("Timing_Duration"), 900},
                                {QStringLiteral("bTiming_Down"), true},
                                {QStringLiteral("bTiming_OnePage"), false},
                                {QStringLiteral("DocPath"), QStringLiteral("/talks/Quarterly review.pptx")}};
        const QJsonObject cfg{{QStringLiteral("Timing_Duration"), 480},
                              {QStringLiteral("Timing_Files"), QJsonArray{entry}},
                              {QStringLiteral("ShowIntroWnd"), false}};
        QVERIFY(m_fx.writeSettings(cfg));

        m_trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                  QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                  QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                                                  QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
        QVERIFY(m_trayer.waitForStarted(tvtest::scaled(5000)));
        QVERIFY(QTest::qWaitFor(
            [] {
                return !e2e::runOut(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                 QStringLiteral("--class"), QStringLiteral("trayer")})
                            .trimmed()
                            .isEmpty();
            },
            kStepMs));
        QVERIFY(m_fx.startWithHand());
    }

    void cleanup() { m_fx.keepWorkIfFailed(); }

    void cleanupTestCase() {
        m_fx.stopProgram();
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            if (!m_trayer.waitForFinished(tvtest::scaled(5000))) {
                m_trayer.kill();
                m_trayer.waitForFinished(tvtest::scaled(2000));
            }
        }
    }

    void openFromTheTrayMenu() {
        m_window = m_fx.openSettingsFromTray();
        QVERIFY2(!m_window.isEmpty(), "the settings window did not open from the tray menu");
    }

    void everyTabInEnglishThenChinese() {
        QVERIFY(!m_window.isEmpty());
        QVERIFY(shootAllTabs(QStringLiteral("en")));
        // Other tab: the language list, then the row's OK
        QVERIFY(m_fx.showTab(QStringLiteral("SetTab"), 5));
        const QString english = ask(QStringLiteral("index SetTab"), QStringLiteral("index SetTab:"));
        QVERIFY(m_fx.stepDone(ask(QStringLiteral("setindex LanguageList 1"), QStringLiteral("index LanguageList:"))
                                  .endsWith(QStringLiteral("(zh-CN)")),
                              QStringLiteral("pick-zh-CN")));
        QCOMPARE(ask(QStringLiteral("click ChangeLanguageButton"), QStringLiteral("clicked")), QStringLiteral("ChangeLanguageButton"));
        QVERIFY(m_fx.stepDone(
            QTest::qWaitFor([&] { return ask(QStringLiteral("index SetTab"), QStringLiteral("index SetTab:")) != english; }, kStepMs),
            QStringLiteral("tabs-in-chinese")));
        QVERIFY(shootAllTabs(QStringLiteral("zh")));
        for (const char* name : {"en-tab0", "en-tab1-sub5", "en-tab5", "zh-tab0", "zh-tab1-sub3", "zh-tab5"})
            QVERIFY2(QFile::exists(m_screens + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")), name);
    }

    void minutesThenOkAreSaved() {
        QVERIFY(!m_window.isEmpty());
        // on the Duration tab: the minutes of the duration, typed
        QVERIFY(m_fx.showTab(QStringLiteral("SetTab"), 0));
        QVERIFY(m_fx.focusOn(QStringLiteral("MinuteBox"), QStringLiteral("^Tarnvel ")));
        key(QStringLiteral("ctrl+a"));
        e2e::xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("10")});
        QVERIFY(m_fx.stepDone(QTest::qWaitFor([&] { return m_fx.textOf(QStringLiteral("MinuteBox")) == QLatin1String("10"); }, kStepMs),
                              QStringLiteral("type-minutes")));
        QVERIFY(shoot(QStringLiteral("minutes-10")));
        QCOMPARE(e2e::geometryOf(m_window).rect.size(), QSize(600, 480));
        // OK is the last button of the bottom row: a real click there, which also ends the edit
        QVERIFY(e2e::geometryOf(m_window).rect.contains(m_fx.where(QStringLiteral("key:OK_SetWnd"))));
        QVERIFY(m_fx.clickOn(QStringLiteral("key:OK_SetWnd")));
        QVERIFY(m_fx.stepDone(QTest::qWaitFor([&] { return !e2e::geometryOf(m_window).viewable; }, tvtest::scaled(60000)), QStringLiteral("ok-closes")));
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(e2e::fileBytes(data() + QStringLiteral("/tqsettings.json")))
                                     .contains(QStringLiteral("\"Timing_Duration\": 600")),
                                 tvtest::scaled(90000));  // the sanitizer build, on a loaded machine, took over 30 s
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
