// The settings window of the program under Xvfb with openbox and a tray host (trayer),
// run through the program's entry with a test hand (the shell driver): opened from the
// tray menu, every tab and sub-tab photographed in English and again after switching to
// Simplified Chinese, then a duration typed and committed with OK. Every step is checked
// through the driver before the next one (the menu row that is active, the tab in front,
// the widget with the focus, the field's text); a step that fails says what has the focus
// and keeps a screenshot of the screen. The screenshots go to <build>/tests/screens/settings/
// for a person to look at.

#include "../../e2e/DesktopSupport.h"
#include "../../tools/DriverProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

constexpr int kReplyMs = 30000;  // the driver's answer, even in the sanitizer build on a loaded machine
constexpr int kStepMs = 20000;   // one step's effect (a menu, a tab, the focus, a field)

void key(const QString& keys) { e2e::xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}); }

}  // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
    e2e::Fixture m_fx{this};
    QProcess m_trayer;
    std::unique_ptr<DriverProcess> m_driver;
    QString m_window;
    QImage m_lastShot;
    QString m_screens = QStringLiteral(TARNVEL_TEST_DIR "/screens/settings");

    QString data() const { return m_fx.home().dataDir(); }

    // The driver's reply to cmd without its prefix ("" when none came in time).
    QString ask(const QString& cmd, const QString& prefix) { return m_driver->ask(cmd, prefix, kReplyMs); }

    // ok as it is; when false, says what has the focus (in X and in the program) and keeps
    // a screenshot of the screen named after the step.
    bool checked(bool ok, const QString& step) {
        if (!ok) {
            e2e::reportFailedStep(step, m_screens + QStringLiteral("/failed-") + step + QStringLiteral(".png"),
                                  QStringLiteral("the program's active window|focus widget|class: ") +
                                      ask(QStringLiteral("focus"), QStringLiteral("focus:")));
        }
        return ok;
    }

    // Brings that tab (of SetTab, BehaviorTabs) to the front; true once the window says so.
    bool showTab(const QString& tabs, int index) {
        const QString prefix = QStringLiteral("index %1:").arg(tabs);
        const bool ok = ask(QStringLiteral("setindex %1 %2").arg(tabs).arg(index), prefix)
                            .startsWith(QString::number(index) + QLatin1Char(' '));
        return checked(ok, QStringLiteral("%1-%2").arg(tabs).arg(index));
    }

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
        return checked(ok, QStringLiteral("shoot-") + name);
    }

    // Each tab, and in Behavior each sub-tab, photographed; the first tab in front at the end.
    bool shootAllTabs(const QString& language) {
        for (int tab = 0; tab < 6; ++tab) {
            if (!showTab(QStringLiteral("SetTab"), tab) || !shoot(QStringLiteral("%1-tab%2").arg(language).arg(tab))) return false;
            if (tab != 1) continue;
            for (int sub = 1; sub < 6; ++sub) {
                if (!showTab(QStringLiteral("BehaviorTabs"), sub) ||
                    !shoot(QStringLiteral("%1-tab1-sub%2").arg(language).arg(sub)))
                    return false;
            }
            if (!showTab(QStringLiteral("BehaviorTabs"), 0)) return false;
        }
        return showTab(QStringLiteral("SetTab"), 0);
    }

    // The settings window active and the keyboard focus in that widget of it.
    bool focusOn(const QString& widget) {
        const bool ok = QTest::qWaitFor(
            [&] {
                e2e::xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window});
                const QStringList focus = ask(QStringLiteral("setfocus ") + widget, QStringLiteral("focus:")).split(QLatin1Char('|'));
                return focus.size() == 3 && focus[0] != QLatin1String("-") && focus[1] == widget;
            },
            kStepMs);
        return checked(ok, QStringLiteral("focus-") + widget);
    }

    // One try of the tray menu's "Settings" (its first row): true once the window shows.
    bool settingsFromTrayMenu() {
        // the tray icon sits first in trayer's strip at the top left
        e2e::xdo({QStringLiteral("mousemove"), QStringLiteral("12"), QStringLiteral("12"), QStringLiteral("click"), QStringLiteral("3")});
        const auto menuRow = [this] { return ask(QStringLiteral("menu"), QStringLiteral("menu:")); };
        if (!QTest::qWaitFor([&] { return menuRow() != QLatin1String("none"); }, 5000)) return false;  // no icon there yet
        key(QStringLiteral("Down"));
        if (!QTest::qWaitFor([&] { return menuRow() == QLatin1String("SettingsAction"); }, kStepMs)) {
            key(QStringLiteral("Escape"));
            return false;
        }
        key(QStringLiteral("Return"));
        QElapsedTimer t;
        t.start();
        while (m_window.isEmpty() && t.elapsed() < kStepMs) {
            m_window = e2e::windowsNamed(QStringLiteral("^Tarnvel Settings$"), true).value(0);
            if (m_window.isEmpty()) QTest::qWait(100);
        }
        return !m_window.isEmpty();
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
        QVERIFY(m_trayer.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor(
            [] {
                return !e2e::runOut(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                 QStringLiteral("--class"), QStringLiteral("trayer")})
                            .trimmed()
                            .isEmpty();
            },
            kStepMs));
        m_driver = std::make_unique<DriverProcess>(QStringLiteral(SHELL_DRIVER), m_fx.home().configHome);
        QCOMPARE(m_driver->waitLine(QStringLiteral("started"), 60000), QStringLiteral("started"));
    }

    void cleanupTestCase() {
        m_driver.reset();
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            if (!m_trayer.waitForFinished(5000)) {
                m_trayer.kill();
                m_trayer.waitForFinished(2000);
            }
        }
    }

    void openFromTheTrayMenu() {
        QElapsedTimer t;
        t.start();
        while (!settingsFromTrayMenu() && t.elapsed() < 60000) {
        }
        QVERIFY2(checked(!m_window.isEmpty(), QStringLiteral("open-from-tray")), "the settings window did not open from the tray menu");
    }

    void everyTabInEnglishThenChinese() {
        QVERIFY(!m_window.isEmpty());
        QVERIFY(shootAllTabs(QStringLiteral("en")));
        // Other tab: the language list, then the row's OK
        QVERIFY(showTab(QStringLiteral("SetTab"), 5));
        const QString english = ask(QStringLiteral("index SetTab"), QStringLiteral("index SetTab:"));
        QVERIFY(checked(ask(QStringLiteral("setindex LanguageList 1"), QStringLiteral("index LanguageList:"))
                            .endsWith(QStringLiteral("(zh-CN)")),
                        QStringLiteral("pick-zh-CN")));
        QCOMPARE(ask(QStringLiteral("click ChangeLanguageButton"), QStringLiteral("clicked")), QStringLiteral("ChangeLanguageButton"));
        QVERIFY(checked(QTest::qWaitFor([&] { return ask(QStringLiteral("index SetTab"), QStringLiteral("index SetTab:")) != english; },
                                        kStepMs),
                        QStringLiteral("tabs-in-chinese")));
        QVERIFY(shootAllTabs(QStringLiteral("zh")));
        for (const char* name : {"en-tab0", "en-tab1-sub5", "en-tab5", "zh-tab0", "zh-tab1-sub3", "zh-tab5"})
            QVERIFY2(QFile::exists(m_screens + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")), name);
    }

    void minutesThenOkAreSaved() {
        QVERIFY(!m_window.isEmpty());
        // on the Duration tab: the minutes of the duration, typed
        QVERIFY(showTab(QStringLiteral("SetTab"), 0));
        QVERIFY(focusOn(QStringLiteral("MinuteBox")));
        key(QStringLiteral("ctrl+a"));
        e2e::xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("10")});
        QVERIFY(checked(QTest::qWaitFor([&] { return ask(QStringLiteral("text MinuteBox"), QStringLiteral("text MinuteBox:")) == QLatin1String("10"); },
                                        kStepMs),
                        QStringLiteral("type-minutes")));
        QVERIFY(shoot(QStringLiteral("minutes-10")));
        QCOMPARE(e2e::geometryOf(m_window).rect.size(), QSize(600, 480));
        // OK is the last button of the bottom row: a real click there, which also ends the edit
        const QStringList ok = ask(QStringLiteral("where key:OK_SetWnd"), QStringLiteral("where key:OK_SetWnd:")).split(QLatin1Char(' '));
        QCOMPARE(ok.size(), 4);
        const QRect button(ok[0].toInt(), ok[1].toInt(), ok[2].toInt(), ok[3].toInt());
        QVERIFY(e2e::geometryOf(m_window).rect.contains(button));
        e2e::clickAt(button.center());
        QVERIFY(checked(QTest::qWaitFor([&] { return !e2e::geometryOf(m_window).viewable; }, 60000), QStringLiteral("ok-closes")));
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(e2e::fileBytes(data() + QStringLiteral("/tqsettings.json")))
                                     .contains(QStringLiteral("\"Timing_Duration\": 600")),
                                 90000);  // the sanitizer build, on a loaded machine, took over 30 s
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
