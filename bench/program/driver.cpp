// The X side of the program benchmark: it opens ordinary windows, puts a
// presentation-like window ("deck.pdf") into full screen and times how long the
// clock window (override-redirect, titled "Tarnvel") takes to be mapped.
// It reads one command per line on standard input and answers one line:
//   open N                  create and map N ordinary windows; "ok N" once all are mapped
//   fsdelay TITLE MS [J]    wait (at most MS) until no clock window is viewable, pause a
//                           random 0..J ms (so that rounds do not keep one phase against
//                           the program's 200 ms detection period), then ask for a window
//                           TITLE that is full screen from the start; answers
//                           "ok DELAY_MS WM_MS": DELAY_MS from that request to the clock's
//                           MapNotify, WM_MS from the request to the window's own
//                           MapNotify (the window manager's part; the program may see the
//                           managed full-screen window and map the clock before that), or
//                           "error ..."
//   end                     leave full screen, then destroy the full-screen window
//   waithidden MS           wait until no clock window is viewable; "ok WAITED_MS"
//   clock                   "ok 1" when a clock window is viewable, "ok 0" otherwise
//   quit
#include <poll.h>
#include <random>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_connection_t* c = nullptr;
xcb_screen_t* screen = nullptr;
std::vector<xcb_window_t> ordinary;
xcb_window_t deck = 0;

xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void setText(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const std::string& s) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, uint32_t(s.size()), s.data());
}

std::string wmName(xcb_window_t w) {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
    std::string s;
    if (r && r->type != XCB_NONE)
        s.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return s;
}

// The clock windows: override-redirect children of the root titled "Tarnvel".
bool isClock(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool overrideRedirect = a && a->override_redirect;
    std::free(a);
    return overrideRedirect && wmName(w) == "Tarnvel";
}

bool clockViewable() {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return false;
    bool viewable = false;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !viewable; ++i) {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE && wmName(kids[i]) == "Tarnvel")
            viewable = true;
        std::free(a);
    }
    std::free(tree);
    return viewable;
}

xcb_window_t create(int16_t x, int16_t y, uint16_t width, uint16_t height, const std::string& title,
                    const std::string& instanceAndClass, bool fullScreen) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    setText(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
    setText(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    setText(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, instanceAndClass);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (fullScreen) {
        // The window manager reads the initial state when it maps the window.
        const xcb_atom_t fs = atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &fs);
    }
    xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}

// Handles events until `done` says so or the deadline passes; false on time-out.
bool pump(Clock::time_point deadline, const std::function<bool(xcb_generic_event_t*, Clock::time_point)>& done) {
    pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const auto at = Clock::now();
            const bool finished = done(ev, at);
            std::free(ev);
            if (finished) return true;
        }
        if (xcb_connection_has_error(c)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        poll(&fd, 1, int(left));
    }
}

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string openWindows(int n) {
    static const char* const classes[] = {"terminal", "editor", "files", "browser", "mail"};
    std::set<xcb_window_t> pending;
    for (int i = 0; i < n; ++i) {
        const std::string instance = classes[ordinary.size() % 5];
        std::string cls = instance;
        cls[0] = char(cls[0] - 'a' + 'A');
        const std::string title = "Notes " + std::to_string(ordinary.size() + 1) + " - Editor";
        const xcb_window_t w =
            create(int16_t(40 + 17 * (i % 40)), int16_t(30 + 13 * (i % 40)), uint16_t(420 + 7 * (i % 9)),
                   uint16_t(300 + 5 * (i % 7)), title, instance + '\0' + cls + '\0', false);
        ordinary.push_back(w);
        pending.insert(w);
    }
    const bool ok = pump(Clock::now() + std::chrono::seconds(30), [&](xcb_generic_event_t* ev, Clock::time_point) {
        if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY)
            pending.erase(reinterpret_cast<xcb_map_notify_event_t*>(ev)->window);
        return pending.empty();
    });
    return ok ? "ok " + std::to_string(n) : "error only " + std::to_string(n - int(pending.size())) + " mapped";
}

bool waitHidden(Clock::time_point deadline) {
    for (;;) {
        if (!clockViewable()) return true;
        if (Clock::now() >= deadline) return false;
        // An unmap of any root child may be the clock's; look again after it (or in 100 ms).
        pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)), [](xcb_generic_event_t* ev, auto) {
            return (ev->response_type & 0x7f) == XCB_UNMAP_NOTIFY;
        });
    }
}

std::string fsDelay(const std::string& title, int timeoutMs, int jitterMs) {
    if (deck) return "error a full-screen window is still open";
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!waitHidden(deadline)) return "error the clock stays visible";
    static std::mt19937 rng{std::random_device{}()};
    const auto pause = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, std::max(jitterMs, 0))(rng));
    pump(Clock::now() + pause, [](auto*, auto) { return false; });
    deadline += pause;
    Clock::time_point mapped{}, clockMapped{};
    deck = create(0, 0, 800, 600, title, std::string("viewer\0Viewer\0", 14), true);
    const auto requested = Clock::now();
    const bool ok = pump(deadline, [&](xcb_generic_event_t* ev, Clock::time_point at) {
        if ((ev->response_type & 0x7f) != XCB_MAP_NOTIFY) return false;
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        if (e->window == deck && e->event == deck) {
            mapped = at;
        } else if (e->event == screen->root && e->override_redirect && isClock(e->window)) {
            clockMapped = at;
        }
        return mapped != Clock::time_point{} && clockMapped != Clock::time_point{};
    });
    if (!ok) return mapped == Clock::time_point{} ? "error the window was not mapped" : "error the clock was not mapped";
    // The window manager must have taken it full screen.
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, deck), nullptr);
    const bool full = g && g->width == screen->width_in_pixels && g->height == screen->height_in_pixels;
    std::free(g);
    if (!full) return "error the window is not full screen";
    char buf[64];
    std::snprintf(buf, sizeof buf, "ok %.1f %.1f", msBetween(requested, clockMapped), msBetween(requested, mapped));
    return buf;
}

std::string endShow() {
    if (!deck) return "error no full-screen window";
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = deck;
    ev.type = atom("_NET_WM_STATE");
    ev.data.data32[0] = 0;  // remove
    ev.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
    ev.data.data32[3] = 1;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    // Left full screen once the window manager has made it smaller; then give the
    // detection loop (one pass every 200 ms) time to see the windowed state.
    pump(Clock::now() + std::chrono::seconds(5), [](xcb_generic_event_t* e, auto) {
        if ((e->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
        auto* ce = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        return ce->window == deck && ce->width < screen->width_in_pixels;
    });
    pump(Clock::now() + std::chrono::milliseconds(1000), [](auto*, auto) { return false; });
    xcb_destroy_window(c, deck);
    xcb_flush(c);
    deck = 0;
    return "ok";
}

}  // namespace

int main() {
    int screenNo = 0;
    c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
        std::printf("error no display\n");
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i) xcb_screen_next(&it);
    screen = it.data;
    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    xcb_flush(c);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready %d\n", int(getpid()));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string answer;
        if (cmd == "open") {
            int n = 0;
            in >> n;
            answer = openWindows(n);
        } else if (cmd == "fsdelay") {
            std::string title;
            int ms = 10000, jitter = 0;
            in >> title >> ms >> jitter;
            answer = fsDelay(title, ms, jitter);
        } else if (cmd == "end") {
            answer = endShow();
        } else if (cmd == "waithidden") {
            int ms = 10000;
            in >> ms;
            const auto start = Clock::now();
            answer = waitHidden(start + std::chrono::milliseconds(ms))
                         ? "ok " + std::to_string(int(msBetween(start, Clock::now())))
                         : "error the clock stays visible";
        } else if (cmd == "clock") {
            answer = clockViewable() ? "ok 1" : "ok 0";
        } else if (cmd == "quit") {
            break;
        } else {
            answer = "error unknown command " + cmd;
        }
        // Drop what piled up meanwhile, so the next measurement starts from fresh events.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) std::free(ev);
        std::printf("%s\n", answer.c_str());
    }
    xcb_disconnect(c);
    return 0;
}
