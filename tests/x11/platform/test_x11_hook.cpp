// The X11 hook and simulator against a real X server: key events from another client
// (xdotool) and from our own simulator, the hook service's start and stop cycles.

#include "platform/GlobalHook.h"
#include "platform/HookService.h"
#include "platform/InputSimulator.h"
#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../../tools/KeyGrabProbe.h"
#include "../../tools/TimeScale.h"

#include <mutex>
#include <thread>
#include <vector>

namespace {

struct KeyEvent {
    bool pressed;
    quint16 code;
    bool operator==(const KeyEvent&) const = default;
};

// Collects the events a hook delivers, with the threads they came on.
struct Recorder {
    std::mutex mutex;
    std::vector<KeyEvent> events;
    std::vector<std::thread::id> threads;

    void add(bool pressed, quint16 code) {
        std::lock_guard lock(mutex);
        events.push_back({pressed, code});
        threads.push_back(std::this_thread::get_id());
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::vector<KeyEvent> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    HookService::Handlers handlers() {
        return {[this](quint16 c) { add(true, c); }, [this](quint16 c) { add(false, c); }};
    }
};

QString describe(const std::vector<KeyEvent>& events) {
    QStringList parts;
    for (const auto& e : events) parts << QStringLiteral("%1%2").arg(e.pressed ? '+' : '-').arg(e.code, 0, 16);
    return parts.join(u' ');
}

void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    QVERIFY(p.waitForFinished(tvtest::scaled(5000)));
    QCOMPARE(p.exitCode(), 0);
}

// Starts a hook of the platform on a thread and waits until it receives events.
struct RunningHook {
    std::unique_ptr<tv::GlobalHook> hook = tv::createGlobalHook();
    std::thread thread;
    explicit RunningHook(Recorder& r) {
        hook->setKeyPressed([&r](quint16 c) { r.add(true, c); });
        hook->setKeyReleased([&r](quint16 c) { r.add(false, c); });
        thread = std::thread([this] { hook->run(); });
    }
    ~RunningHook() {
        hook->dispose();
        thread.join();
    }
};

// A window of the test's own, mapped and focused: the "program in front" that records the
// keys it receives.
struct FrontWindow {
    Display* d;
    Window w;
    explicit FrontWindow(Display* display) : d(display) {
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
        XMapWindow(d, w);
        XEvent e;
        do XWindowEvent(d, w, StructureNotifyMask, &e);
        while (e.type != MapNotify);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    ~FrontWindow() {
        XDestroyWindow(d, w);
        XSync(d, False);
    }
    // The keys pressed in the window so far ("F7"), read until `last` came or 5 s (scaled) passed.
    QStringList pressesUntil(const char* last) {
        QStringList keys;
        QElapsedTimer t;
        t.start();
        while (!keys.contains(QLatin1String(last)) && t.elapsed() < tvtest::scaled(5000)) {
            if (!XPending(d)) {
                QThread::msleep(5);
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == KeyPress) keys << QString::fromLatin1(XKeysymToString(XLookupKeysym(&e.xkey, 0)));
        }
        return keys;
    }
};

}  // namespace

class TestX11Hook : public QObject {
    Q_OBJECT

    // Like the program's own display connection: keeps the X server from resetting each
    // time the hook closes its connections. Also sends keys as a client of its own.
    Display* m_display = nullptr;

    void sendKey(KeySym sym, bool press) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), press ? True : False, CurrentTime);
        XSync(m_display, False);
    }

private slots:
    void initTestCase() {
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
    }
    void cleanupTestCase() { XCloseDisplay(m_display); }

    void keyFromAnotherClientReachesHandlerInOrderOnOneWorker() {
        Recorder r;
        RunningHook h(r);
        QVERIFY(h.hook->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        xdotool({QStringLiteral("key"), QStringLiteral("F2"), QStringLiteral("a"), QStringLiteral("F12")});
        QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(6), tvtest::scaled(5000));
        const std::vector<KeyEvent> expected{{true, 0x71}, {false, 0x71}, {true, tv::keys::A}, {false, tv::keys::A},
                                             {true, 0x7B}, {false, 0x7B}};
        QCOMPARE(describe(r.snapshot()), describe(expected));
        std::lock_guard lock(r.mutex);
        for (auto id : r.threads) {
            QCOMPARE(id, r.threads.front());
            QVERIFY(id != std::this_thread::get_id());
            QVERIFY(id != h.thread.get_id());
        }
    }

    void leftAndRightShiftAreToldApart() {
        Recorder r;
        RunningHook h(r);
        QVERIFY(h.hook->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        sendKey(XK_Shift_L, true);
        sendKey(XK_Shift_R, true);
        sendKey(XK_Shift_R, false);
        sendKey(XK_Shift_L, false);
        QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(4), tvtest::scaled(5000));
        const std::vector<KeyEvent> expected{{true, 0xA010}, {true, 0xB010}, {false, 0xB010}, {false, 0xA010}};
        QCOMPARE(describe(r.snapshot()), describe(expected));
    }

    void simulatorWorksWithoutHookAndIsSeenByOne() {
        // The simulator needs no running hook in its own process...
        auto sim = tv::createInputSimulator();
        sim->keyPress(tv::keys::Escape);
        sim->keyRelease(tv::keys::Escape);
        // ...and its keys, including the show-and-blink chord, reach a hook.
        Recorder r;
        RunningHook h(r);
        QVERIFY(h.hook->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        for (quint16 code : {tv::keys::Enter, tv::keys::M, tv::keys::P, tv::keys::W, tv::keys::LeftAlt,
                             tv::keys::LeftMeta}) {
            sim->keyPress(code);
            sim->keyRelease(code);
        }
        // the presenter's chord, both shifts and F5
        for (quint16 code : {tv::keys::LeftShift, tv::keys::RightShift, tv::keys::F5}) sim->keyPress(code);
        for (quint16 code : {tv::keys::LeftShift, tv::keys::RightShift, tv::keys::F5}) sim->keyRelease(code);
        QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(18), tvtest::scaled(5000));
        const std::vector<KeyEvent> all = r.snapshot();
        const std::vector<KeyEvent> keys(all.begin(), all.begin() + 12);
        const std::vector<KeyEvent> chord(all.begin() + 12, all.end());
        QVERIFY((keys == std::vector<KeyEvent>{{true, 0x0A}, {false, 0x0A}, {true, 0x4D}, {false, 0x4D},
                                               {true, 0x50}, {false, 0x50}, {true, 0x57}, {false, 0x57},
                                               {true, 0xA012}, {false, 0xA012}, {true, 0xA09D}, {false, 0xA09D}}));
        QVERIFY((chord == std::vector<KeyEvent>{{true, 0xA010}, {true, 0xB010}, {true, 0x74},
                                                {false, 0xA010}, {false, 0xB010}, {false, 0x74}}));
    }

    void simulatorMovesPointerAndPressesPrimaryButton() {
        auto sim = tv::createInputSimulator();
        sim->mouseMove(123, 234);
        Display* d = m_display;
        auto pointer = [d](int& x, int& y, unsigned& mask) {
            Window root, child;
            int wx, wy;
            XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
        };
        int x = 0, y = 0;
        unsigned mask = 0;
        pointer(x, y, mask);
        QCOMPARE(x, 123);
        QCOMPARE(y, 234);
        QVERIFY(!(mask & Button1Mask));
        sim->mousePress();
        pointer(x, y, mask);
        QVERIFY(mask & Button1Mask);
        sim->mouseRelease();
        pointer(x, y, mask);
        QVERIFY(!(mask & Button1Mask));
    }

    void simulatorRefusesCodeWithoutKey() {
        auto sim = tv::createInputSimulator();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, sim->keyPress(0x7FFF));
    }

    void serviceStartStopStartGivesWorkingNewHook() {
        Recorder r;
        HookService service(r.handlers());
        service.StartHook();
        auto first = service.globalHook();
        QVERIFY(first);
        QVERIFY(first->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        service.StopHook();
        QVERIFY(first->isDisposed());
        QVERIFY(!service.globalHook());

        service.StartHook();
        auto second = service.globalHook();
        QVERIFY(second && second != first);
        QVERIFY(second->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        xdotool({QStringLiteral("key"), QStringLiteral("F2")});
        QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(2), tvtest::scaled(5000));
        QCOMPARE(describe(r.snapshot()), describe({{true, 0x71}, {false, 0x71}}));
    }

    // The keys taken during a show reach the hook but not the window in front, whatever
    // modifiers are on: a lock (CapsLock, NumLock) or a held Shift or Control (the engine
    // acts on F7 with or without them, so the show must not receive it either). Given back,
    // they reach the window again. A key another client holds is left to it and still seen.
    void takenKeysReachOnlyTheHook() {
        Recorder r;
        HookService service(r.handlers());
        service.setExclusiveKeys({tv::keys::F1 + 6});   // F7, set before the hook starts
        service.StartHook();
        auto hook = service.globalHook();
        QVERIFY(hook->waitUntilReading(tvtest::scaled(std::chrono::seconds(5))));
        QTRY_VERIFY_WITH_TIMEOUT(hook->exclusiveKeysApplied() >= 1, tvtest::scaled(5000));
        QVERIFY(tvtest::keyHeldByAnother(m_display, XK_F7));
        FrontWindow front(m_display);

        auto press = [&](KeySym sym) {
            sendKey(sym, true);
            sendKey(sym, false);
        };
        press(XK_F7);
        press(XK_F8);
        QCOMPARE(front.pressesUntil("F8"), QStringList{"F8"});
        QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(4), tvtest::scaled(5000));
        QCOMPARE(describe(r.snapshot()), describe({{true, 0x76}, {false, 0x76}, {true, 0x77}, {false, 0x77}}));

        // The modifiers the server has in effect now.
        auto effective = [&] {
            XkbStateRec state{};
            XkbGetState(m_display, XkbUseCoreKbd, &state);
            return unsigned(state.mods);
        };
        struct Row {
            const char* label;
            KeySym key;    // the modifier's key
            bool lock;     // a lock: pressed once to turn it on, once more to turn it off; else held down
            unsigned mask; // its modifier bit, which must be in effect while F7 is pressed
            quint16 code;  // its hook code (none for the locks)
        };
        const Row rows[] = {
            {"CapsLock on", XK_Caps_Lock, true, LockMask, 0},
            {"NumLock on", XK_Num_Lock, true, XkbKeysymToModifiers(m_display, XK_Num_Lock), 0},
            {"Shift held", XK_Shift_L, false, ShiftMask, tv::keys::LeftShift},
            {"Control held", XK_Control_L, false, ControlMask, tv::keys::LeftControl},
        };
        for (const Row& row : rows) {
            const QString key = QString::fromLatin1(XKeysymToString(row.key));
            QVERIFY2(row.mask != 0, row.label);
            QVERIFY2(!(effective() & row.mask), row.label);
            const std::size_t before = r.count();
            if (row.lock) press(row.key);
            else sendKey(row.key, true);
            QVERIFY2(effective() & row.mask, row.label);
            press(XK_F7);
            if (row.lock) press(row.key);
            else sendKey(row.key, false);
            QVERIFY2(!(effective() & row.mask), row.label);
            press(XK_F8);
            const QStringList expected = row.lock ? QStringList{key, key, "F8"} : QStringList{key, "F8"};
            const QStringList got = front.pressesUntil("F8");
            QVERIFY2(got == expected, qPrintable(QStringLiteral("%1: the window got %2").arg(row.label, got.join(u' '))));
            // The hook saw F7 and F8 all the same (the locks have no code of their own).
            std::vector<KeyEvent> seen{{true, 0x76}, {false, 0x76}, {true, 0x77}, {false, 0x77}};
            if (!row.lock) {
                seen.insert(seen.begin() + 2, KeyEvent{false, row.code});
                seen.insert(seen.begin(), KeyEvent{true, row.code});
            }
            QTRY_COMPARE_WITH_TIMEOUT(r.count(), before + seen.size(), tvtest::scaled(5000));
            const std::vector<KeyEvent> all = r.snapshot();
            QCOMPARE(QStringLiteral("%1: %2").arg(row.label, describe({all.begin() + long(before), all.end()})),
                     QStringLiteral("%1: %2").arg(row.label, describe(seen)));
        }

        // Given back: the window receives F7 again.
        const int applied = hook->exclusiveKeysApplied();
        service.setExclusiveKeys({});
        QTRY_VERIFY_WITH_TIMEOUT(hook->exclusiveKeysApplied() > applied, tvtest::scaled(5000));
        QVERIFY(!tvtest::keyHeldByAnother(m_display, XK_F7));
        press(XK_F7);
        QCOMPARE(front.pressesUntil("F7"), QStringList{"F7"});

        // F9 held by another client: F7 is taken all the same, F9 stays that client's and is watched.
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        auto closeOther = qScopeGuard([&] { XCloseDisplay(other); });
        XGrabKey(other, XKeysymToKeycode(other, XK_F9), 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        service.setExclusiveKeys({tv::keys::F1 + 8, tv::keys::F1 + 6});
        QTRY_VERIFY_WITH_TIMEOUT(hook->exclusiveKeysApplied() > applied + 1, tvtest::scaled(5000));
        QVERIFY(tvtest::keyHeldByAnother(m_display, XK_F7));
        const std::size_t before = r.count();
        press(XK_F9);
        QTRY_COMPARE_WITH_TIMEOUT(r.count(), before + 2, tvtest::scaled(5000));
        XUngrabKey(other, XKeysymToKeycode(other, XK_F9), 0, DefaultRootWindow(other));
        XSync(other, False);
        QVERIFY(!tvtest::keyHeldByAnother(m_display, XK_F9));   // the hook did not take it

        // The end of the hook gives every key back.
        service.StopHook();
        QVERIFY(!tvtest::keyHeldByAnother(m_display, XK_F7));
    }

    void tenStopStartCyclesEachWithinASecond() {
        Recorder r;
        HookService service(r.handlers());
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            service.StartHook();
            // a cycle within a second is a promise of the hook, not scaled
            QVERIFY(service.globalHook()->waitUntilReading(std::chrono::seconds(1)));
            service.StopHook();
            QVERIFY2(t.elapsed() < 1000, qPrintable(QStringLiteral("cycle %1 took %2 ms").arg(i).arg(t.elapsed())));
        }
        // Stopping right after starting, before the hook has begun to read, also ends it.
        service.StartHook();
        auto hook = service.globalHook();
        service.StopHook();
        QVERIFY(hook->isDisposed());
        QVERIFY(!hook->waitUntilReading(tvtest::scaled(std::chrono::milliseconds(200))));  // quiet time (scaled)
    }
};

QTEST_GUILESS_MAIN(TestX11Hook)
#include "test_x11_hook.moc"
