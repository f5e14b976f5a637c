// The program on two monitors (two RandR monitors side by side on one 3200x1080 Xvfb
// screen, as a desktop with a second display reports them): a clock left on the second
// monitor stays there, under display scaling every place is in X11 pixels, and a clock
// on a monitor that is unplugged comes back onto the primary.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../../tools/TimeScale.h"

namespace {

const int kStartMs = tvtest::scaled(15000);  // a start's deadline, grown by the time scale

// Monitors on the display's one screen; they last as long as this connection (the X
// server drops a client's monitors when it disconnects). The first is the primary and
// takes the screen's output, so the server's own whole-screen monitor is replaced.
class Monitors {
public:
    explicit Monitors(const QList<QRect>& rects) {
        // A window that goes away while clocks() looks at it gives an X error, which must
        // not end the test (Xlib's own handler exits).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        const Window root = DefaultRootWindow(m_display);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        if (!res || res->noutput < 1) {
            if (res) XRRFreeScreenResources(res);
            return;
        }
        const RROutput output = res->outputs[0];
        m_output = output;
        m_crtc = res->ncrtc > 0 ? res->crtcs[0] : 0;
        if (m_crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, m_crtc)) {
                m_mode = crtc->mode;
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeScreenResources(res);
        m_rects = rects;
        for (int i = 0; i < rects.size(); ++i) setMonitor(i);
        XSync(m_display, False);
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(m_display, root, True, &count);
        m_ok = list && count == rects.size();
        if (list) XRRFreeMonitors(list);
    }
    ~Monitors() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ok() const { return m_ok; }

    // The projector unplugged: the last monitor goes away, then the screen shrinks to the
    // first one (Xvfb's one output has a single mode, so it is switched off for the shrink;
    // the first monitor stays listed). True when the server has done both.
    bool unplugLast(const QRect& first, int count) {
        if (!m_display || !m_crtc) return false;
        const Window root = DefaultRootWindow(m_display);
        XRRDeleteMonitor(m_display, root, XInternAtom(m_display, ("TV-" + QByteArray::number(count - 1)).constData(), False));
        XSync(m_display, False);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        if (!res) return false;
        const Status off = XRRSetCrtcConfig(m_display, res, m_crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        XRRFreeScreenResources(res);
        XRRSetScreenSize(m_display, root, first.width(), first.height(), first.width() * 254 / 960, first.height() * 254 / 960);
        XSync(m_display, False);
        int monitors = 0;
        XRRMonitorInfo* list = XRRGetMonitors(m_display, root, True, &monitors);
        if (list) XRRFreeMonitors(list);
        XWindowAttributes screen{};  // the root's size now (Xlib's own copy is not updated)
        XGetWindowAttributes(m_display, root, &screen);
        return off == RRSetConfigSuccess && monitors == count - 1 && screen.width == first.width();
    }

    // The projector plugged in again after unplugLast: the screen grows back to its size,
    // its output comes on again and the last monitor is listed again. True when the server
    // lists every monitor and the screen has its width again.
    bool replugLast(const QSize& screenSize) {
        if (!m_display || !m_crtc || !m_mode) return false;
        const Window root = DefaultRootWindow(m_display);
        XRRSetScreenSize(m_display, root, screenSize.width(), screenSize.height(), screenSize.width() * 254 / 960,
                         screenSize.height() * 254 / 960);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        if (!res) return false;
        RROutput output = m_output;
        const Status on = XRRSetCrtcConfig(m_display, res, m_crtc, CurrentTime, 0, 0, m_mode, RR_Rotate_0, &output, 1);
        XRRFreeScreenResources(res);
        setMonitor(int(m_rects.size()) - 1);
        XSync(m_display, False);
        int monitors = 0;
        XRRMonitorInfo* list = XRRGetMonitors(m_display, root, True, &monitors);
        if (list) XRRFreeMonitors(list);
        XWindowAttributes screen{};
        XGetWindowAttributes(m_display, root, &screen);
        return on == RRSetConfigSuccess && monitors == m_rects.size() && screen.width == screenSize.width();
    }

    // The mapped clock windows (titled "Tarnvel", bigger than a dot) where the X server has them.
    QList<QRect> clocks() {
        QList<QRect> out;
        if (!m_display) return out;
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &n)) return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable) continue;
            if (a.width <= 20 || a.height <= 20) continue;
            char* name = nullptr;
            const bool clock = XFetchName(m_display, children[i], &name) && name && std::strcmp(name, "Tarnvel") == 0;
            if (name) XFree(name);
            if (clock) out << QRect(a.x, a.y, a.width, a.height);
        }
        if (children) XFree(children);
        return out;
    }

private:
    // Monitor i of the list, named "TV-i"; the first is the primary and holds the output.
    void setMonitor(int i) {
        const QRect& r = m_rects[i];
        XRRMonitorInfo* m = XRRAllocateMonitor(m_display, i == 0 ? 1 : 0);
        m->name = XInternAtom(m_display, ("TV-" + QByteArray::number(i)).constData(), False);
        m->primary = i == 0;
        m->x = r.x();
        m->y = r.y();
        m->width = r.width();
        m->height = r.height();
        m->mwidth = r.width() * 254 / 960;
        m->mheight = r.height() * 254 / 960;
        if (i == 0) m->outputs[0] = m_output;
        XRRSetMonitor(m_display, DefaultRootWindow(m_display), m);
        XRRFreeMonitors(m);
    }

    Display* m_display = nullptr;
    RRCrtc m_crtc = 0;
    RROutput m_output = 0;
    RRMode m_mode = 0;
    QList<QRect> m_rects;
    bool m_ok = false;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Driver {
public:
    Driver(const QString& configHome, const QStringList& extraEnv = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        for (const QString& kv : extraEnv) env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        m_proc.setProcessEnvironment(env);
        m_proc.start(QStringLiteral(SHELL_DRIVER), {});
    }
    ~Driver() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(tvtest::scaled(5000));
        }
    }
    void send(const char* cmd) {
        m_proc.write(cmd);
        m_proc.write("\n");
        m_proc.waitForBytesWritten(tvtest::scaled(1000));
    }
    QString ask(const char* cmd, const QString& prefix) {
        if (cmd) {
            m_proc.write(cmd);
            m_proc.write("\n");
            m_proc.waitForBytesWritten(tvtest::scaled(1000));
        }
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_proc.canReadLine()) {
                const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
                if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
            }
            if (m_proc.state() == QProcess::NotRunning || t.elapsed() > kStartMs) return QStringLiteral("(none)");
            m_proc.waitForReadyRead(100);
        }
    }
    bool quit() {
        m_proc.write("quit\n");
        return m_proc.waitForFinished(kStartMs) && m_proc.exitCode() == 0;
    }

private:
    QProcess m_proc;
};

void writeSettings(const QString& home, const QJsonObject& values) {
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Tarnvel")));
    QJsonObject all = values;
    all.insert(QStringLiteral("ShowIntroWnd"), false);
    QFile f(home + QStringLiteral("/Tarnvel/tqsettings.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(all).toJson());
}

QJsonObject rect(int x, int y, int w, int h) {
    return QJsonObject{{QStringLiteral("X"), x}, {QStringLiteral("Y"), y}, {QStringLiteral("Width"), w}, {QStringLiteral("Height"), h}};
}

QPoint storedPlace(const QString& home, const char* key) {
    const QJsonObject r = QJsonDocument::fromJson(readAll(home + QStringLiteral("/Tarnvel/tqsettings.json")))
                              .object().value(QLatin1String(key)).toObject();
    return QPoint(r.value(QStringLiteral("X")).toInt(), r.value(QStringLiteral("Y")).toInt());
}

}  // namespace

class TestTwoMonitors : public QObject {
    Q_OBJECT
    std::unique_ptr<Monitors> m_monitors;

private slots:
    void initTestCase() {
        // left: the primary, 1920x1080; right: a 1280x1024 projector beside it
        m_monitors = std::make_unique<Monitors>(QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)});
        QVERIFY2(m_monitors->ok(), "the X server did not take the two monitors");
    }
    void cleanupTestCase() { m_monitors.reset(); }

    void clockOnTheSecondMonitorStaysThere() {
        QTemporaryDir home;
        writeSettings(home.path(), {{QStringLiteral("WndRect"), rect(2500, 400, 300, 100)}});
        Driver p(home.path());
        QCOMPARE(p.ask(nullptr, QStringLiteral("started")), QString());
        QVERIFY(p.ask("rect", QStringLiteral("rect:")).startsWith(QStringLiteral("2500 400 ")));
        QVERIFY(p.quit());
        QCOMPARE(storedPlace(home.path(), "WndRect"), QPoint(2500, 400));
    }

    void clockOfADetachedMonitorComesToThePrimary() {
        QTemporaryDir home;
        writeSettings(home.path(), {{QStringLiteral("WndRect"), rect(3300, 400, 300, 100)}});  // beyond both
        Driver p(home.path());
        QCOMPARE(p.ask(nullptr, QStringLiteral("started")), QString());
        QVERIFY(p.ask("rect", QStringLiteral("rect:")).startsWith(QStringLiteral("100 60 ")));
        QVERIFY(p.quit());
        QCOMPARE(storedPlace(home.path(), "WndRect"), QPoint(100, 60));
    }

    void scaledDisplayKeepsX11Pixels_data() {
        QTest::addColumn<QString>("scale");
        QTest::newRow("no scaling") << QStringLiteral("1");
        QTest::newRow("scaling 2") << QStringLiteral("2");
    }
    void scaledDisplayKeepsX11Pixels() {
        // Both clocks stored in X11 pixels: the main one near the primary's far corner, the
        // extended one on the projector. Whatever the scaling, both stay where they are.
        QFETCH(QString, scale);
        QTemporaryDir home;
        writeSettings(home.path(), {{QStringLiteral("WndRect"), rect(1700, 950, 200, 80)},
                                    {QStringLiteral("ShowExClockWnd"), true},
                                    {QStringLiteral("WndExRect"), rect(2900, 900, 250, 90)}});
        Driver p(home.path(), {QStringLiteral("QT_SCALE_FACTOR=") + scale});
        QCOMPARE(p.ask(nullptr, QStringLiteral("started")), QString());
        QVERIFY2(p.ask("rect", QStringLiteral("rect:")).startsWith(QStringLiteral("1700 950 ")), "main clock moved");
        QString ex;
        QElapsedTimer t;
        t.start();
        do {  // the extended window is created on the UI thread
            ex = p.ask("rectex", QStringLiteral("rectex:"));
        } while (ex == QLatin1String("none") && t.elapsed() < tvtest::scaled(5000));
        QVERIFY2(ex.startsWith(QStringLiteral("2900 900 ")), qPrintable(ex));
        QVERIFY(p.quit());
        QCOMPARE(storedPlace(home.path(), "WndRect"), QPoint(1700, 950));
        QCOMPARE(storedPlace(home.path(), "WndExRect"), QPoint(2900, 900));
    }

    // A clock on the projector's left edge, its corner on the seam or 20 px inside the
    // primary: at start-up with both monitors it stays on the projector; when the projector
    // is unplugged it comes to the primary; a start with its place beyond the primary's
    // edge puts it on the primary too. The projector is plugged in again afterwards.
    void clockOnTheSeamOfAnUnpluggedMonitor_data() {
        QTest::addColumn<int>("x");
        QTest::newRow("corner on the seam") << 1920;
        QTest::newRow("20 px on the primary") << 1900;
    }
    void clockOnTheSeamOfAnUnpluggedMonitor() {
        QFETCH(int, x);
        const QRect primary(0, 0, 1920, 1080);
        const auto replug = qScopeGuard([this] { QVERIFY2(m_monitors->replugLast(QSize(3200, 1080)), "the projector did not come back"); });
        const auto mainClock = [&] {
            const QList<QRect> all = m_monitors->clocks();
            return all.size() == 1 ? all.first() : QRect();
        };
        {  // at start-up with both monitors, and then the projector unplugged
            QTemporaryDir home;
            writeSettings(home.path(), {{QStringLiteral("WndRect"), rect(x, 400, 300, 100)}, {QStringLiteral("ShowExClockWnd"), false}});
            Driver p(home.path());
            QCOMPARE(p.ask(nullptr, QStringLiteral("started")), QString());
            QVERIFY(p.ask("rect", QStringLiteral("rect:")).startsWith(QStringLiteral("%1 400 ").arg(x)));
            QTRY_COMPARE_WITH_TIMEOUT(mainClock().topLeft(), QPoint(x, 400), tvtest::scaled(10000));
            QVERIFY2(m_monitors->unplugLast(primary, 2), "the X server did not take the unplugging");
            QTRY_COMPARE_WITH_TIMEOUT(mainClock().topLeft(), QPoint(100, 60), tvtest::scaled(10000));
            QVERIFY(p.quit());
            QCOMPARE(storedPlace(home.path(), "WndRect"), QPoint(100, 60));
        }
        {  // at start-up with the primary alone
            QTemporaryDir home;
            writeSettings(home.path(), {{QStringLiteral("WndRect"), rect(x, 400, 300, 100)}, {QStringLiteral("ShowExClockWnd"), false}});
            Driver p(home.path());
            QCOMPARE(p.ask(nullptr, QStringLiteral("started")), QString());
            QVERIFY(p.ask("rect", QStringLiteral("rect:")).startsWith(QStringLiteral("100 60 ")));
            QTRY_VERIFY_WITH_TIMEOUT(primary.contains(mainClock()), tvtest::scaled(10000));
            QVERIFY(p.quit());
            QCOMPARE(storedPlace(home.path(), "WndRect"), QPoint(100, 60));
        }
    }

    // Last: it unplugs the projector for good. The clock dragged onto the projector (its
    // stored place is there) comes back onto the primary when the projector goes away, and
    // the tray's Show brings back a clock whose corner no screen holds.
    void clockOfAnUnpluggedMonitorComesToThePrimary() {
        const QRect primary(0, 0, 1920, 1080);
        QTemporaryDir home;
        writeSettings(home.path(), {{QStringLiteral("WndRect"), rect(2500, 400, 300, 100)},
                                    {QStringLiteral("ShowExClockWnd"), true},
                                    {QStringLiteral("WndExRect"), rect(2900, 900, 250, 90)}});
        Driver p(home.path());
        QCOMPARE(p.ask(nullptr, QStringLiteral("started")), QString());
        const auto mainClock = [&] {
            const QList<QRect> all = m_monitors->clocks();
            return all.size() == 1 ? all.first() : QRect();
        };
        const auto corners = [&] {
            QList<QPoint> out;
            for (const QRect& r : m_monitors->clocks()) out << r.topLeft();
            std::sort(out.begin(), out.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
            return out;
        };
        // both clocks up where they were stored, on the projector
        QTRY_COMPARE_WITH_TIMEOUT(corners(), (QList<QPoint>{QPoint(2500, 400), QPoint(2900, 900)}), tvtest::scaled(10000));

        QVERIFY2(m_monitors->unplugLast(primary, 2), "the X server did not take the unplugging");
        // the extra clock closes, the main one comes to the primary's start place
        QTRY_COMPARE_WITH_TIMEOUT(mainClock().topLeft(), QPoint(100, 60), tvtest::scaled(10000));
        QVERIFY(primary.contains(mainClock()));

        // dragged until its corner is off the left edge: Show brings it back
        const QRect at = mainClock();
        const QPoint grab(at.right() - 10, at.center().y());
        const auto xdo = [](const QStringList& args) {
            QProcess x;
            x.start(QStringLiteral("xdotool"), args);
            return x.waitForFinished(tvtest::scaled(10000)) && x.exitCode() == 0;
        };
        QVERIFY(xdo({QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(xdo({QStringLiteral("mousemove"), QStringLiteral("5"), QString::number(grab.y())}));
        QTRY_VERIFY_WITH_TIMEOUT(mainClock().x() < 0, tvtest::scaled(10000));
        QVERIFY(xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
        p.send("show");
        QTRY_COMPARE_WITH_TIMEOUT(mainClock().topLeft(), QPoint(100, 60), tvtest::scaled(10000));
        QVERIFY(p.quit());
        QCOMPARE(storedPlace(home.path(), "WndRect"), QPoint(100, 60));
    }
};

QTEST_GUILESS_MAIN(TestTwoMonitors)
#include "test_two_monitors.moc"
