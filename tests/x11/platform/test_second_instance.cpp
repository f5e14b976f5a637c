// The program end to end: a second start makes the running instance's clock blink for 3
// seconds through the program's own channel and exits with 0, and the window that has the
// focus meanwhile receives no key at all (the hot-key hook is off, as by default).

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../../tools/TimeScale.h"

namespace {

const QString kTarnvel = QStringLiteral(TARNVEL_BIN_DIR "/Tarnvel");

// The clock window: the mapped override-redirect window titled "Tarnvel".
Window findClock(Display* d) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (QByteArray(name) == "Tarnvel" && a.width >= 30) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// A fingerprint of what the window shows now.
QByteArray snapshot(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return {};
    XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return {};
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(img->data, qsizetype(img->bytes_per_line) * img->height), QCryptographicHash::Md5);
    XDestroyImage(img);
    return hash;
}

// How often the picture changed while sampling for ms milliseconds.
int changesWithin(Display* d, Window w, int ms) {
    QElapsedTimer t;
    t.start();
    QByteArray last = snapshot(d, w);
    int changes = 0;
    while (t.elapsed() < ms) {
        QThread::msleep(20);
        const QByteArray now = snapshot(d, w);
        if (now != last) ++changes;
        last = now;
    }
    return changes;
}

// How often the picture changed within ms milliseconds from its first change (counted), which
// comes within waitMs (scaled: the running copy answers the second start on a loaded machine
// later); 0 when it did not change.
int changesFromTheFirst(Display* d, Window w, int waitMs, int ms) {
    QElapsedTimer t;
    t.start();
    const QByteArray still = snapshot(d, w);
    while (snapshot(d, w) == still) {
        if (t.elapsed() > tvtest::scaled(waitMs)) return 0;
        QThread::msleep(20);
    }
    return 1 + changesWithin(d, w, ms);
}

}  // namespace

class TestSecondInstance : public QObject {
    Q_OBJECT
private slots:
    void secondStartBlinksTheClockAndTypesNothing() {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Tarnvel")));
        QFile settings(home.path() + QStringLiteral("/Tarnvel/tqsettings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"EnabelManualCtrol": false, "ShowMachineTime": false, "ShowIntroWnd": false})");
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());

        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(kTarnvel, {});
        QVERIFY(first.waitForStarted(tvtest::scaled(30000)));

        Display* d = XOpenDisplay(nullptr);
        QVERIFY(d);
        Window clock = 0;
        QTRY_VERIFY_WITH_TIMEOUT((clock = findClock(d)) != 0, tvtest::scaled(15000));
        // Once drawn, the idle clock stands still.
        QTRY_VERIFY_WITH_TIMEOUT(changesWithin(d, clock, 300) == 0, tvtest::scaled(10000));

        // A window of another program (a slide show, a browser) that has the focus and
        // records every key it receives.
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const Window focused = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 10, 300, 200, 0, 0, 0);
        XSelectInput(other, focused, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(other, focused);
        for (XEvent e;;) {
            XNextEvent(other, &e);
            if (e.type == MapNotify) break;
        }
        XSetInputFocus(other, focused, RevertToParent, CurrentTime);
        XSync(other, False);
        Window now = 0;
        int revert = 0;
        XGetInputFocus(other, &now, &revert);
        QCOMPARE(now, focused);

        QElapsedTimer t;
        t.start();
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(kTarnvel, {});
        QVERIFY(second.waitForFinished(tvtest::scaled(10000)));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // a promise of the program (the second start gives way at once), not scaled
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        // the blink's pace (100 ms on, 100 off, three times) is the program's: its window is fixed
        const int blinkChanges = changesFromTheFirst(d, clock, 5000, 800);
        QVERIFY2(blinkChanges >= 3, qPrintable(QString::number(blinkChanges)));
        QVERIFY(first.state() == QProcess::Running);

        XSync(other, False);
        int keys = 0;
        while (XPending(other)) {
            XEvent e;
            XNextEvent(other, &e);
            if (e.type == KeyPress || e.type == KeyRelease) ++keys;
        }
        QCOMPARE(keys, 0);
        XGetInputFocus(other, &now, &revert);
        QCOMPARE(now, focused);  // nor was the focus taken away

        // The blink ends by itself (after 3 seconds) and leaves the clock standing still.
        QTRY_VERIFY_WITH_TIMEOUT(changesWithin(d, clock, 500) == 0, tvtest::scaled(15000));
        XDestroyWindow(other, focused);
        XCloseDisplay(other);
        XCloseDisplay(d);
        first.terminate();
        if (!first.waitForFinished(tvtest::scaled(5000))) first.kill();
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSecondInstance)
#include "test_second_instance.moc"
