// The black screens on a display with two X screens (Xvfb :N.0 1280x720 and :N.1 1024x768,
// one openbox each): one black window per screen, each screen black in its screenshot, a
// click hides only its own screen's window, the toggle closes and shows sets, and time-up
// replaces a shown set. Run once more with QT_SCALE_FACTOR=2: every pixel is still covered.

#include "base/CommonFuns.h"
#include "settings/AppConfigManager.h"
#include "timing/MissionCenter.h"
#include "timing/ui/BlackScreenWindow.h"

#include "../../tools/PictureChecks.h"
#include "../../tools/TimeScale.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace {

QString run(const QString& program, const QStringList& args, const QString& display = QString()) {
    QProcess p;
    if (!display.isEmpty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    if (!p.waitForFinished(tvtest::scaled(15000))) p.kill();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString displayOf(int screen) {
    QString d = qEnvironmentVariable("DISPLAY");
    d = d.left(d.indexOf(QLatin1Char('.')) < 0 ? d.size() : d.indexOf(QLatin1Char('.')));
    return d + QLatin1Char('.') + QString::number(screen);
}

QList<QWidget*> blackWindows() {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String("BlackScreen") && w->isVisible()) found << w;
    return found;
}

// True when the X server reports the window mapped.
bool mapped(QWidget* w) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())}).contains(QStringLiteral("IsViewable"));
}

// A screenshot of one X screen, kept at path.
QImage screenshotOf(int screen, const QString& path) {
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, displayOf(screen));
    return QImage(path);
}

// Share of non-black pixels in a screenshot (0 when all black).
double nonBlack(const QImage& shot) {
    if (shot.isNull()) return 1.0;
    qint64 bad = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) != 0) ++bad;
    return double(bad) / (double(shot.width()) * shot.height());
}

// The share of non-black pixels of that screen, once its screenshot answers `ok` or the
// time (scaled) has passed: the windows on it may draw after they are mapped.
template <typename Ok>
double nonBlackOnce(int screen, const QString& path, Ok ok) {
    return picturechecks::shootUntil([&] { return screenshotOf(screen, path); }, nonBlack, ok, 5000).measure;
}
const auto allBlack = [](double share) { return share == 0.0; };

// A window with a light colour on every screen, under the black windows.
QWidget* whiteBackdrop(QScreen* screen) {
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setStyleSheet(QStringLiteral("background: white;"));
    w->setScreen(screen);
    w->setGeometry(screen->geometry());
    w->showFullScreen();
    return w;
}

}  // namespace

class TestBlackScreenX11 : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QWidget m_main;
    std::unique_ptr<MissionCenter> m_engine;
    QList<QPointer<QWidget>> m_backdrops;

    QString shot(const QString& name) { return m_dir.filePath(name); }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        AppConfigManager::resetForTests();
        m_main.resize(10, 10);
        m_main.show();
        commonFuns::SetMainWindow(m_main.windowHandle());
        BlackScreenWindow::registerWithEngine();
        m_engine = std::make_unique<MissionCenter>();
        QCOMPARE(QGuiApplication::screens().size(), 2);
        for (QScreen* s : QGuiApplication::screens()) m_backdrops << whiteBackdrop(s);
        for (auto& w : m_backdrops) QTRY_VERIFY_WITH_TIMEOUT(mapped(w), tvtest::scaled(5000));
    }

    void cleanupTestCase() {
        for (auto& w : m_backdrops) delete w.data();
        m_engine.reset();
        if (qEnvironmentVariableIsSet("TARNVEL_KEEP_SHOTS")) m_dir.setAutoRemove(false);
    }

    void everyScreenGoesBlack() {
        m_engine->IF_BlackScreen();
        QTRY_COMPARE_WITH_TIMEOUT(blackWindows().size(), 2, tvtest::scaled(5000));
        QList<QScreen*> on;
        for (QWidget* w : blackWindows()) {
            QTRY_VERIFY_WITH_TIMEOUT(mapped(w), tvtest::scaled(5000));
            on << w->screen();
        }
        QVERIFY(on.contains(QGuiApplication::screens().at(0)) && on.contains(QGuiApplication::screens().at(1)));
        QCOMPARE(nonBlackOnce(0, shot("screen0.png"), allBlack), 0.0);
        QCOMPARE(nonBlackOnce(1, shot("screen1.png"), allBlack), 0.0);
    }

    void aClickHidesOnlyItsScreensWindow() {
        QCOMPARE(blackWindows().size(), 2);
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--screen"), QStringLiteral("0"),
                                        QStringLiteral("200"), QStringLiteral("200"), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(blackWindows().size(), 1, tvtest::scaled(5000));
        QCOMPARE(blackWindows().first()->screen(), QGuiApplication::screens().at(1));
        const double backdrop = nonBlackOnce(0, shot("screen0-after-click.png"), [](double share) { return share > 0.5; });
        QVERIFY2(backdrop > 0.5, qPrintable(QString::number(backdrop)));  // the white backdrop again
        QCOMPARE(nonBlackOnce(1, shot("screen1-after-click.png"), allBlack), 0.0);
    }

    void toggleClosesTheSetThenShowsANewOne() {
        QList<QPointer<QWidget>> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QLatin1String("BlackScreen")) before << w;
        m_engine->IF_ToggleBlackScreen();  // one window is still visible: close both
        QTRY_COMPARE_WITH_TIMEOUT(blackWindows().size(), 0, tvtest::scaled(5000));
        m_engine->IF_ToggleBlackScreen();  // nothing visible: a new set
        QTRY_COMPARE_WITH_TIMEOUT(blackWindows().size(), 2, tvtest::scaled(5000));
        for (QWidget* w : blackWindows()) QVERIFY(!before.contains(w));
    }

    void aKeyHidesTheWindowThatHasTheKeyboard() {
        QCOMPARE(blackWindows().size(), 2);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_COMPARE_WITH_TIMEOUT(blackWindows().size(), 1, tvtest::scaled(5000));
    }

    void timeUpReplacesAShownSet() {
        m_engine->IF_ToggleBlackScreen();
        QTRY_COMPARE_WITH_TIMEOUT(blackWindows().size(), 0, tvtest::scaled(5000));
        m_engine->IF_BlackScreen();
        QTRY_COMPARE_WITH_TIMEOUT(blackWindows().size(), 2, tvtest::scaled(5000));
        const QList<QWidget*> first = blackWindows();
        QList<QPointer<QWidget>> watched(first.begin(), first.end());
        m_engine->IF_BlackScreen();
        // the first set is closed and deleted, a new one covers both screens
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(watched.begin(), watched.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }), tvtest::scaled(5000));
        QCOMPARE(blackWindows().size(), 2);
        QCOMPARE(nonBlackOnce(0, shot("screen0-replaced.png"), allBlack), 0.0);
        QCOMPARE(nonBlackOnce(1, shot("screen1-replaced.png"), allBlack), 0.0);
    }
};

QTEST_MAIN(TestBlackScreenX11)
#include "test_black_screen_x11.moc"
