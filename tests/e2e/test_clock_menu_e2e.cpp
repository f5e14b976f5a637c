// The clock menu and the black screens in the real program on Xvfb + openbox: the menu
// opens at the clicked clock's lower-left corner and hides at a click, stays on screen at
// the bottom edge, quits the program, sits above a LibreOffice show with its settings and
// quit rows disabled; at time-up over an evince show a black screen covers the slides under
// the red clock until a key hides it, and the show goes on. The guide shows at the first
// start; the menu opens the about window (which takes the activation back) and the timing log.

#include "DesktopSupport.h"
#include "../tools/PictureChecks.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace e2e;

namespace {

std::optional<Geometry> visibleMenu() { return mappedWindow(QStringLiteral("^SharedMenuWnd$"), 10); }

// The menu's top row (the control mode) shows its blue in the screenshot.
bool modeRowShows(const QImage& shot, const QRect& menu) {
    int blue = 0;
    for (int x = menu.left() + 5; x < menu.right() - 5; ++x) {
        const QRgb c = shot.pixel(x, menu.top() + 5);
        blue += qBlue(c) > 150 && qRed(c) < 40;
    }
    return blue > menu.width() / 2;
}

// Pixels of the row at `top` (25 high) of a menu that are darker than a disabled row's text.
int darkPixels(const QImage& shot, const QRect& menu, int top) {
    int n = 0;
    for (int y = menu.top() + top + 3; y < menu.top() + top + 22; ++y)
        for (int x = menu.left() + 4; x < menu.right() - 4; ++x) {
            const QRgb c = shot.pixel(x, y);
            if (qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90) ++n;
        }
    return n;
}

// Share of black pixels in the screenshot outside `except`.
double blackShare(const QImage& shot, const QRect& except) {
    qint64 black = 0, all = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            if (except.contains(x, y)) continue;
            ++all;
            if ((shot.pixel(x, y) & 0xFFFFFF) == 0) ++black;
        }
    return all ? double(black) / double(all) : 0;
}

// Lines of dark text in the area: bands of rows that hold dark pixels.
int textLines(const QImage& shot, const QRect& area) {
    int lines = 0;
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x) {
            const QRgb c = shot.pixel(x, y);
            ink = qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100;
        }
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

// Share of light pixels (each channel above 200) in the area.
double lightShare(const QImage& shot, const QRect& area) {
    qint64 light = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            ++all;
            light += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
        }
    return all ? double(light) / double(all) : 0;
}

// Row tops inside the menu (1-pixel border, separators of 9): mode 45, settings, remote,
// adjust, [start/stop, pause, reset when shown], about, report, log, quit.
constexpr int kSettingsTop = 1 + 45 + 9;
constexpr int kAdjustTop = kSettingsTop + 25 + 25 + 9;
constexpr int kAboutTop = kAdjustTop + 25 + 9;  // the manual rows are off by default

}  // namespace

class TestClockMenuE2e : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};
    QString m_bin;

    QString shotDir() const {
        const QString d = m_fx.filePath(QStringLiteral("shots"));
        QDir().mkpath(d);
        return d;
    }

    Geometry waitClock() { return waitFor(mappedClock, 15000).value_or(Geometry{}); }

    // Right click on the clock; the menu's geometry once it is ready.
    Geometry openMenu(const Geometry& clock) {
        clickAt(clock.rect.center(), 3);
        return waitMenu();
    }

    // The menu once it is mapped and painted. Mapped alone is too early for a click elsewhere:
    // the pop-up takes the pointer just after it is mapped, and a click before that goes past
    // it; it is painted only after that.
    Geometry waitMenu() {
        const std::optional<Geometry> menu = waitFor(visibleMenu);
        if (!menu) return {};
        const QString probe = m_fx.filePath(QStringLiteral("menu-probe.png"));
        if (waitFor([&] { return modeRowShows(screenshot(probe), menu->rect); }, 15000)) return *menu;
        qWarning("the menu was mapped but not painted");
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        m_bin = QStringLiteral(TARNVEL_BIN_DIR);
        QVERIFY(QFile::exists(m_bin + QStringLiteral("/Tarnvel")));
    }

    void cleanup() { m_fx.endCase(); }

    void menuOpensAtTheClockCornerAndHidesAtAClick() {
        m_fx.freshHome(1);
        QVERIFY(m_fx.start());
        const Geometry clock = waitClock();
        QVERIFY(clock.viewable);
        const Geometry menu = openMenu(clock);
        QVERIFY2(menu.viewable, "the menu did not open");
        QVERIFY2(qAbs(menu.rect.left() - clock.rect.left()) <= 1 && qAbs(menu.rect.top() - (clock.rect.bottom() + 1)) <= 1,
                 qPrintable(QStringLiteral("menu at %1,%2; clock %3,%4 %5x%6")
                                .arg(menu.rect.left()).arg(menu.rect.top()).arg(clock.rect.left()).arg(clock.rect.top())
                                .arg(clock.rect.width()).arg(clock.rect.height())));
        screenshot(shotDir() + QStringLiteral("/menu-open.png"));
        // a left click on the clock hides it
        clickAt(clock.rect.center(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleMenu(), tvtest::scaled(10000));
        // so does a click elsewhere
        QVERIFY(openMenu(clock).viewable);
        clickAt(QPoint(900, 700), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleMenu(), tvtest::scaled(10000));
        // also when the menu came up while the right button was still down (a person's click
        // lasts longer than the menu takes to appear)
        xdo({QStringLiteral("mousemove"), QString::number(clock.rect.center().x()), QString::number(clock.rect.center().y())});
        QTest::qWait(100);  // paces the input as clickAt does; the X server keeps its order
        xdo({QStringLiteral("mousedown"), QStringLiteral("3")});
        QVERIFY(waitMenu().viewable);
        xdo({QStringLiteral("mouseup"), QStringLiteral("3")});
        clickAt(QPoint(900, 700), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleMenu(), tvtest::scaled(10000));
    }

    void menuAtTheBottomEdgeStaysOnScreen() {
        m_fx.freshHome(2);
        QVERIFY(m_fx.writeSettings({{QStringLiteral("WndRect"),
                                     QJsonObject{{QStringLiteral("X"), 1800}, {QStringLiteral("Y"), 990},
                                                 {QStringLiteral("Width"), 183}, {QStringLiteral("Height"), 82}}}}));
        QVERIFY(m_fx.start());
        const Geometry clock = waitClock();
        QVERIFY(clock.viewable);
        const Geometry menu = openMenu(clock);
        QVERIFY(menu.viewable);
        screenshot(shotDir() + QStringLiteral("/menu-bottom.png"));
        QVERIFY2(QRect(0, 0, 1920, 1080).contains(menu.rect),
                 qPrintable(QStringLiteral("menu %1,%2 %3x%4").arg(menu.rect.left()).arg(menu.rect.top()).arg(menu.rect.width()).arg(menu.rect.height())));
        QVERIFY(menu.rect.bottom() < clock.rect.top());
    }

    void quitFromTheMenuSavesTheClockAndEnds() {
        m_fx.freshHome(3);
        QVERIFY(m_fx.start());
        const Geometry clock = waitClock();
        const Geometry menu = openMenu(clock);
        QVERIFY(menu.viewable);
        clickAt(QPoint(menu.rect.left() + 30, menu.rect.bottom() - 13), 1);
        QVERIFY(m_fx.program()->waitForFinished(tvtest::scaled(15000)));
        QCOMPARE(m_fx.program()->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_fx.program()->exitCode(), 0);
        QVERIFY(m_fx.home().runLog().trimmed().endsWith(QStringLiteral("Program closed")));
        QFile f(m_fx.home().dataDir() + QStringLiteral("/tqsettings.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject r = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("WndRect")).toObject();
        QCOMPARE(QRect(r.value(QStringLiteral("X")).toInt(), r.value(QStringLiteral("Y")).toInt(),
                       r.value(QStringLiteral("Width")).toInt(), r.value(QStringLiteral("Height")).toInt()),
                 clock.rect);
    }

    void menuOverASlideShowIsOnTopWithSettingsAndQuitDisabled() {
        m_fx.freshHome(4);
        QVERIFY(makeDeck(m_fx.path()));
        QVERIFY(m_fx.start());
        const QString id = m_fx.startViewer(QStringLiteral("soffice"),
                                       {quietProfile(m_fx.filePath(QStringLiteral("lo-menu"))), QStringLiteral("--norestore"),
                                        QStringLiteral("--show"), m_fx.filePath(QStringLiteral("talk.odp"))},
                                       QStringLiteral("^Presenting: talk"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: talk")), tvtest::scaled(30000));
        const Geometry clock = waitClock();
        QVERIFY(clock.viewable);
        const Geometry menu = openMenu(clock);
        QVERIFY2(menu.viewable, "the menu did not open over the show");
        // the rows drawn as the checks below want them; how many are not, in the last picture
        const auto wrongRows = [&](const QImage& shot) {
            return double(!modeRowShows(shot, menu.rect) + (darkPixels(shot, menu.rect, kSettingsTop) != 0) +
                          (darkPixels(shot, menu.rect, kAdjustTop) != 0) +
                          (darkPixels(shot, menu.rect, menu.rect.height() - 1 - 25) != 0) +
                          (darkPixels(shot, menu.rect, kAboutTop) <= 10) + (darkPixels(shot, menu.rect, kSettingsTop + 25) <= 10));
        };
        const QImage shot = picturechecks::shootUntil([&] { return screenshot(shotDir() + QStringLiteral("/menu-over-show.png")); },
                                                      wrongRows, [](double wrong) { return wrong == 0; })
                                .picture;
        // on top: the mode row's blue shows in the screenshot
        QVERIFY2(modeRowShows(shot, menu.rect), "the menu is covered");
        QCOMPARE(darkPixels(shot, menu.rect, kSettingsTop), 0);
        QCOMPARE(darkPixels(shot, menu.rect, kAdjustTop), 0);  // timed
        QCOMPARE(darkPixels(shot, menu.rect, menu.rect.height() - 1 - 25), 0);  // quit
        QVERIFY(darkPixels(shot, menu.rect, kAboutTop) > 10);
        QVERIFY(darkPixels(shot, menu.rect, kSettingsTop + 25) > 10);  // remote control
        clickAt(clock.rect.center(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleMenu(), tvtest::scaled(10000));
    }

    void blackScreenAtTimeUpHidesAtAKeyAndTheShowGoesOn() {
        m_fx.freshHome(5);
        if (!QFile::exists(m_fx.filePath(QStringLiteral("talk.pdf")))) QVERIFY(makeDeck(m_fx.path()));
        QJsonArray files{QJsonObject{{QStringLiteral("IsSelected"), false},
                                     {QStringLiteral("FileTitle"), QStringLiteral("talk.pdf")},
                                     {QStringLiteral("Timing_Duration"), 5},
                                     {QStringLiteral("bTiming_Down"), true},
                                     {QStringLiteral("bTiming_OnePage"), false},
                                     {QStringLiteral("DocPath"), m_fx.filePath(QStringLiteral("talk.pdf"))}}};
        QVERIFY(m_fx.writeSettings({{QStringLiteral("Timing_Files"), files}, {QStringLiteral("BlackScreenWhenTimingUp"), true}}));
        QVERIFY(m_fx.start());
        const QString id = m_fx.startViewer(QStringLiteral("evince"),
                                       {QStringLiteral("--presentation"), m_fx.filePath(QStringLiteral("talk.pdf"))},
                                       QStringLiteral("^talk\\.pdf$"));
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.home().runLog().contains(QStringLiteral("Start Show: talk.pdf")), tvtest::scaled(30000));
        const QRect showRect = geometryOf(id).rect;
        QTRY_VERIFY_WITH_TIMEOUT(mappedWindow(QStringLiteral("^BlackScreen$")).has_value(), tvtest::scaled(30000));
        // the clock is raised above it, in its overtime colours
        Geometry clock;
        QImage shot;
        (void)QTest::qWaitFor(   // the checks below say what is missing
            [&] {
                clock = waitClock();
                shot = screenshot(shotDir() + QStringLiteral("/black-at-time-up.png"));
                return blackShare(shot, clock.rect) > 0.99 && clockShade(shot, clock.rect) == Shade::Alert;
            },
            tvtest::scaled(20000));
        QVERIFY2(blackShare(shot, clock.rect) > 0.99, "the black screen does not cover the show");
        QCOMPARE(clockShade(shot, clock.rect), Shade::Alert);

        xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!mappedWindow(QStringLiteral("^BlackScreen$")).has_value(), tvtest::scaled(10000));
        // Quiet time (scaled: a loaded machine acts later): an Escape that reached the show
        // would end it, and the engine would log its end, within it.
        QTest::qWait(tvtest::scaled(1500));
        screenshot(shotDir() + QStringLiteral("/black-hidden.png"));
        const Geometry show = geometryOf(id);
        QVERIFY(show.viewable);
        QCOMPARE(show.rect, showRect);
        QVERIFY(!m_fx.home().runLog().contains(QStringLiteral("End Show")));
    }
    // The guide at the first start; About and the timing log from the menu.
    void guideAboutAndTimingLog() {
        m_fx.freshHome(6);
        QVERIFY(m_fx.start());
        QTRY_VERIFY_WITH_TIMEOUT(mappedWindow(QStringLiteral("^Getting Started$")).has_value(), tvtest::scaled(10000));
        QTest::qWait(tvtest::scaled(500));  // drawn for the picture kept for a look; no check reads it
        screenshot(shotDir() + QStringLiteral("/guide-at-start.png"));
        const Geometry clock = waitClock();
        Geometry menu = openMenu(clock);
        QVERIFY(menu.viewable);
        clickAt(QPoint(menu.rect.left() + 30, menu.rect.top() + kAboutTop + 12), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(QStringLiteral("^About Tarnvel V[0-9.]+$"), true).isEmpty(), tvtest::scaled(10000));
        const QString about = windowsNamed(QStringLiteral("^About Tarnvel V[0-9.]+$"), true).first();
        QTest::qWait(tvtest::scaled(500));  // drawn for the picture kept for a look; no check reads it
        screenshot(shotDir() + QStringLiteral("/about.png"));
        // another window takes the activation: About takes it back
        QProcess other;
        other.start(QStringLiteral("xmessage"), {QStringLiteral("another window")});
        QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(QStringLiteral("^xmessage$"), true).isEmpty(), tvtest::scaled(10000));
        xdo({QStringLiteral("windowactivate"), windowsNamed(QStringLiteral("^xmessage$"), true).first()});
        QTRY_COMPARE_WITH_TIMEOUT(runOut(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed(), about, tvtest::scaled(10000));
        other.kill();
        other.waitForFinished(tvtest::scaled(2000));
        xdo({QStringLiteral("windowclose"), about});
        QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("^About Tarnvel"), true).isEmpty(), tvtest::scaled(10000));

        menu = openMenu(clock);
        QVERIFY(menu.viewable);
        clickAt(QPoint(menu.rect.left() + 30, menu.rect.top() + kAboutTop + 50 + 12), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(QStringLiteral("^Timing Log$"), true).isEmpty(), tvtest::scaled(10000));
        const QRect log = geometryOf(windowsNamed(QStringLiteral("^Timing Log$"), true).first()).rect;
        // The text field under the title bar, above the row of buttons (inside its border).
        const QRect text(log.left() + 16, log.top() + 54, log.width() - 32, log.height() - 54 - 80);
        // The field drawn (light; the window is black before it draws) before its lines are counted.
        const auto drawn = picturechecks::shootUntil([&] { return screenshot(shotDir() + QStringLiteral("/timing-log.png")); },
                                                     [&](const QImage& shot) { return lightShare(shot, text); },
                                                     [](double share) { return share > 0.9; });
        QVERIFY2(drawn.measure > 0.9, qPrintable(QStringLiteral("%1 of the text field light").arg(drawn.measure)));
        const QImage& hidden = drawn.picture;
        // The log holds only the start record, which is left out by default.
        QCOMPARE(textLines(hidden, text), 0);
        // the check box (left of the three buttons) shows the start and stop records
        clickAt(QPoint(log.right() - 384, log.bottom() - 36), 1);
        const QString shown = shotDir() + QStringLiteral("/timing-log-start-stop.png");
        QTRY_COMPARE_WITH_TIMEOUT(textLines(screenshot(shown), text), 1, tvtest::scaled(10000));
        // that one line is the whole log
        const QStringList records = m_fx.home().runLog().trimmed().split(QLatin1Char('\n'));
        QCOMPARE(records.size(), 1);
        QVERIFY(records.first().endsWith(QStringLiteral("Program started")));
    }
};

QTEST_GUILESS_MAIN(TestClockMenuE2e)
#include "test_clock_menu_e2e.moc"
