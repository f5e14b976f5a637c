#pragma once
// Whether another X client holds a key on the root window: this client's grab of it
// (without modifiers) is refused with BadAccess. A grab that succeeds is given back.

#include <X11/Xlib.h>

namespace tvtest {

inline int& lastXError() {
    static int error = 0;
    return error;
}

inline bool keyHeldByAnother(Display* d, KeySym sym) {
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
        lastXError() = e->error_code;
        return 0;
    });
    lastXError() = 0;
    const KeyCode kc = XKeysymToKeycode(d, sym);
    XGrabKey(d, kc, 0, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    const bool refused = lastXError() == BadAccess;
    if (!lastXError()) XUngrabKey(d, kc, 0, DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(previous);
    return refused;
}

}  // namespace tvtest
