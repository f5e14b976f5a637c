// The settings window of the built program under Xvfb with openbox and a tray host
// (trayer): opened from the tray menu, every tab and sub-tab photographed in English and
// again after switching to Simplified Chinese, then a duration typed and committed with OK.
// The screenshots go to <build>/tests/screens/settings/ for a person to look at.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

QString run(const QString& program, const QStringList& args, int ms = 10000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void key(const QString& keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}); }
void pause(int ms) { QTest::qWait(ms); }

}  // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QProcess m_trayer, m_tarnvel;
    QString m_window;
    QString m_screens = QStringLiteral(TARNVEL_TEST_DIR "/screens/settings");

    QString data() const { return m_home.path() + QStringLiteral("/Tarnvel"); }

    // The settings window's id, once it is mapped.
    QString findWindow(const QString& title) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            const QString id = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--name"), title})
                                   .section(QLatin1Char('\n'), 0, 0);
            if (!id.isEmpty()) return id;
            pause(200);
        }
        return QString();
    }

    void shoot(const QString& name) {
        pause(400);  // let the tab paint
        run(QStringLiteral("import"), {QStringLiteral("-window"), m_window, m_screens + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    // With the focus on the outer tab strip: each tab, and in Behavior each sub-tab.
    void shootAllTabs(const QString& language) {
        for (int tab = 0; tab < 6; ++tab) {
            shoot(QStringLiteral("%1-tab%2").arg(language).arg(tab));
            if (tab == 1) {
                key(QStringLiteral("Tab"));  // into the left tab strip
                for (int sub = 1; sub < 6; ++sub) {
                    key(QStringLiteral("Right"));
                    shoot(QStringLiteral("%1-tab1-sub%2").arg(language).arg(sub));
                }
                for (int sub = 1; sub < 6; ++sub) key(QStringLiteral("Left"));
                key(QStringLiteral("shift+Tab"));
            }
            if (tab < 5) key(QStringLiteral("Right"));
        }
        for (int tab = 0; tab < 5; ++tab) key(QStringLiteral("Left"));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        QDir().mkpath(m_screens);
        QDir().mkpath(data());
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
        QFile f(data() + QStringLiteral("/tqsettings.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(cfg).toJson());
        f.close();

        m_trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                  QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                  QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                                                  QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
        QVERIFY(m_trayer.waitForStarted(5000));
        pause(1000);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_tarnvel.setProcessEnvironment(env);
        m_tarnvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tarnvel.start(QStringLiteral(TARNVEL_BIN_DIR "/Tarnvel"), {});
        QVERIFY(m_tarnvel.waitForStarted(5000));
    }

    void cleanupTestCase() {
        for (QProcess* p : {&m_tarnvel, &m_trayer}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    void openFromTheTrayMenu() {
        // the tray icon sits first in trayer's strip at the top left
        QElapsedTimer t;
        t.start();
        while (m_window.isEmpty() && t.elapsed() < 30000) {
            pause(1000);
            run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("12"), QStringLiteral("12"),
                                            QStringLiteral("click"), QStringLiteral("3")});
            pause(700);
            key(QStringLiteral("Down"));
            key(QStringLiteral("Return"));  // "Settings", the menu's first entry
            const QString id = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--name"), QStringLiteral("Tarnvel Settings")});
            if (!id.isEmpty()) m_window = id.section(QLatin1Char('\n'), 0, 0);
        }
        QVERIFY2(!m_window.isEmpty(), "the settings window did not open from the tray menu");
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window});
        pause(500);
    }

    void everyTabInEnglishThenChinese() {
        QVERIFY(!m_window.isEmpty());
        shootAllTabs(QStringLiteral("en"));
        // Other tab: the language list, then the row's OK
        for (int tab = 0; tab < 5; ++tab) key(QStringLiteral("Right"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Down"));  // 简体中文(zh-CN)
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        pause(500);
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        for (int tab = 0; tab < 5; ++tab) key(QStringLiteral("Left"));
        shootAllTabs(QStringLiteral("zh"));
        for (const char* name : {"en-tab0", "en-tab1-sub5", "en-tab5", "zh-tab0", "zh-tab1-sub3", "zh-tab5"})
            QVERIFY2(QFile::exists(m_screens + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")), name);
    }

    void minutesThenOkAreSaved() {
        QVERIFY(!m_window.isEmpty());
        // from the tab strip on the Duration tab: hours, then minutes
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("ctrl+a"));
        run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("10")});
        shoot(QStringLiteral("minutes-10"));
        // OK is the last button of the bottom row
        const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : geometry.split(QLatin1Char('\n'))) {
            const int v = line.section(QLatin1Char('='), 1).toInt();
            if (line.startsWith(QLatin1String("X="))) x = v;
            else if (line.startsWith(QLatin1String("Y="))) y = v;
            else if (line.startsWith(QLatin1String("WIDTH="))) w = v;
            else if (line.startsWith(QLatin1String("HEIGHT="))) h = v;
        }
        QCOMPARE(QSize(w, h), QSize(600, 480));
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x + w - 40), QString::number(y + h - 20),
                                        QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8([this] {
                                     QFile f(data() + QStringLiteral("/tqsettings.json"));
                                     return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                                 }()).contains(QStringLiteral("\"Timing_Duration\": 600")),
                                 90000);  // the sanitizer build, on a loaded machine, took over 30 s
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
