// The input simulator over the X TEST extension, on a connection of its own.

#include "platform/InputSimulator.h"
#include "X11Keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace tv {
namespace {

// Each public call holds the mutex from start to end, so calls from several threads use the one
// connection in turn. The private helpers display() and activeWindow() expect the lock to be held
// already; taking it there again would deadlock.
class X11InputSimulator final : public InputSimulator {
public:
    ~X11InputSimulator() override {
        if (m_display) XCloseDisplay(m_display);
    }

    void keyPress(quint16 keyCode) override { key(keyCode, true); }
    void keyRelease(quint16 keyCode) override { key(keyCode, false); }

    void mouseMove(qint16 x, qint16 y) override {
        std::lock_guard lock(m_mutex);
        Display* d = display();
        // Screen -1 means the screen the pointer is on; the coordinates are absolute, not a
        // distance to move.
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        // Without this the request could stay in Xlib's output buffer; XSync sends it and waits
        // until the server has processed it.
        XSync(d, False);
    }
    void mousePress() override { button(true); }
    void mouseRelease() override { button(false); }

    // True only once the window manager names this window as the active one. The lock is held
    // during the wait, so key and mouse calls from other threads can be delayed by about half a
    // second.
    bool activateWindow(quint64 window) override {
        std::lock_guard lock(m_mutex);
        Display* d = display();
        const Window root = DefaultRootWindow(d);
        const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = static_cast<Window>(window);
        ev.xclient.message_type = active;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // sent on the user's behalf (like a pager): not refused as focus stealing
        ev.xclient.data.l[1] = CurrentTime;
        // Sent to the root window with these two masks because that is where a window manager
        // listens for such requests; the target window itself is not sent the event.
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(d, False);
        // The window manager acts on its own time; wait (bounded) until it reports the window.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // The property is read before the clock is checked, so a window that is active at once
        // returns without sleeping, and there is one last look after the final sleep.
        while (activeWindow(d, root, active) != window) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    // Opens the connection on first use. m_display is set only after the extension check, so a
    // failed attempt leaves it null and the next call tries again.
    Display* display() {
        if (m_display) return m_display;
        Display* d = XOpenDisplay(nullptr);
        if (!d) throw std::runtime_error("cannot open the X display for input simulation");
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor)) {
            XCloseDisplay(d);
            throw std::runtime_error("the X server has no XTEST extension");
        }
        m_display = d;
        return d;
    }

    // Gives 0 when the property is absent or does not hold exactly one window. Xlib hands over
    // 32-bit items as an array of long, even where long has 64 bits, hence the cast to unsigned
    // long.
    static quint64 activeWindow(Display* d, Window root, Atom active) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        quint64 result = 0;
        if (XGetWindowProperty(d, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32 && count == 1)
            result = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return result;
    }

    // Goes from hook code to keysyms to the keycode of the current keyboard map. An unknown code
    // throws invalid_argument; a known key that this keyboard lacks throws runtime_error.
    void key(quint16 code, bool press) {
        std::lock_guard lock(m_mutex);
        Display* d = display();
        unsigned long syms[2] = {NoSymbol, NoSymbol};
        const int n = x11::keysymsForCode(code, syms);
        if (n == 0) throw std::invalid_argument("no key for hook code " + std::to_string(code));
        KeyCode keycode = 0;
        // The first keysym with a key wins: for LeftMeta, XK_Meta_L is tried only if XK_Super_L
        // gives 0.
        for (int i = 0; i < n && keycode == 0; ++i) keycode = XKeysymToKeycode(d, syms[i]);
        if (keycode == 0) throw std::runtime_error("the keyboard map has no key for hook code " + std::to_string(code));
        XTestFakeKeyEvent(d, keycode, press ? True : False, CurrentTime);
        XSync(d, False);
    }

    void button(bool press) {
        std::lock_guard lock(m_mutex);
        Display* d = display();
        XTestFakeButtonEvent(d, Button1, press ? True : False, CurrentTime);
        XSync(d, False);
    }

    std::mutex m_mutex;
    Display* m_display = nullptr;
};

}  // namespace

// No connection is made here, so a missing display or XTEST extension shows only as an exception
// from the first call that needs it.
std::unique_ptr<InputSimulator> createInputSimulator() {
    return std::make_unique<X11InputSimulator>();
}

}  // namespace tv
