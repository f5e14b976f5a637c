// One mode-1 pass of Panesight at 10, 40, 120 and 500 windows, and at 40 with
// three of the listed windows titled with 4 KB: a full pass (the whole desktop
// read afresh), a steady pass (the kept window list, nothing changed) and a raw
// xcb baseline: the stacking list and, for every window in one pipelined
// round, title, class, process, state, type, size and position, replies only
// freed. Run it on a display with a window manager, e.g.
//   scripts/with-xvfb --wm -- build-x/bench/panesight_bench
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "WindowSource.h"
#include "WndList.h"
#include "X11Source.h"

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

struct Atoms {
    xcb_atom_t stacking, check, desk, work, pid, netName, utf8, state, type;
};

// The plain way to read the window list with xcb: everything for every window.
size_t rawPass(xcb_connection_t* c, xcb_window_t root, const Atoms& a) {
    auto stackCookie = xcb_get_property(c, 0, root, a.stacking, XCB_ATOM_WINDOW, 0, 1u << 16);
    auto checkCookie = xcb_get_property(c, 0, root, a.check, XCB_ATOM_WINDOW, 0, 1);
    auto deskCookie = xcb_get_property(c, 0, root, a.desk, XCB_ATOM_CARDINAL, 0, 1);
    auto workCookie = xcb_get_property(c, 0, root, a.work, XCB_ATOM_CARDINAL, 0, 4096);
    auto* stack = xcb_get_property_reply(c, stackCookie, nullptr);
    std::free(xcb_get_property_reply(c, checkCookie, nullptr));
    std::free(xcb_get_property_reply(c, deskCookie, nullptr));
    std::free(xcb_get_property_reply(c, workCookie, nullptr));
    if (!stack)
        return 0;
    const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(stack));
    const size_t n = size_t(xcb_get_property_value_length(stack)) / 4;
    std::vector<unsigned> seqs;
    seqs.reserve(n * 7);
    for (size_t i = 0; i < n; ++i) {
        seqs.push_back(xcb_get_geometry(c, w[i]).sequence);
        seqs.push_back(xcb_translate_coordinates(c, w[i], root, 0, 0).sequence);
        seqs.push_back(xcb_get_property(c, 0, w[i], a.pid, XCB_ATOM_CARDINAL, 0, 1).sequence);
        seqs.push_back(xcb_get_property(c, 0, w[i], a.netName, a.utf8, 0, 1024).sequence);
        seqs.push_back(xcb_get_property(c, 0, w[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256).sequence);
        seqs.push_back(xcb_get_property(c, 0, w[i], a.state, XCB_ATOM_ATOM, 0, 64).sequence);
        seqs.push_back(xcb_get_property(c, 0, w[i], a.type, XCB_ATOM_ATOM, 0, 16).sequence);
    }
    xcb_flush(c);
    for (unsigned s : seqs) {
        xcb_generic_error_t* e = nullptr;
        std::free(xcb_wait_for_reply(c, s, &e));
        std::free(e);
    }
    std::free(stack);
    return n;
}

size_t clientCount(xcb_connection_t* c, xcb_window_t root, xcb_atom_t stacking) {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr);
    const size_t n = r ? size_t(xcb_get_property_value_length(r)) / 4 : 0;
    std::free(r);
    return n;
}

template <typename F>
double micros(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    int screenNo = 0;
    xcb_connection_t* maker = xcb_connect(nullptr, &screenNo);
    xcb_connection_t* raw = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(maker) || xcb_connection_has_error(raw)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(maker));
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    const xcb_window_t root = screen->root;
    const Atoms a{atom(raw, "_NET_CLIENT_LIST_STACKING"), atom(raw, "_NET_SUPPORTING_WM_CHECK"),
                  atom(raw, "_NET_CURRENT_DESKTOP"),      atom(raw, "_NET_WORKAREA"),
                  atom(raw, "_NET_WM_PID"),               atom(raw, "_NET_WM_NAME"),
                  atom(raw, "UTF8_STRING"),               atom(raw, "_NET_WM_STATE"),
                  atom(raw, "_NET_WM_WINDOW_TYPE")};
    const xcb_atom_t netName = atom(maker, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(maker, "UTF8_STRING");

    std::printf("windows      full_us  steady_us  raw_xcb_us  full/raw  records\n");
    size_t made = 0;
    const size_t before = clientCount(raw, root, a.stacking);
    std::vector<xcb_window_t> listed; // the windows titled like documents
    auto retitle = [&](xcb_window_t w, const std::string& title) {
        xcb_change_property(maker, XCB_PROP_MODE_REPLACE, w, netName, utf8, 8, uint32_t(title.size()), title.data());
    };
    // 40 windows twice: the second time three listed windows carry 4 KB titles.
    const size_t targets[] = {10, 40, 40, 120, 500};
    for (size_t round = 0; round < std::size(targets); ++round) {
        const size_t target = targets[round];
        const bool longTitles = round == 2;
        if (longTitles)
            for (size_t i = 0; i < 3; ++i)
                retitle(listed[i], std::string(4092, char('a' + i)) + ".pdf");
        if (round == 3)
            for (size_t i = 0; i < 3; ++i)
                retitle(listed[i], "handout-" + std::to_string(i * 10) + ".pdf");
        for (; made < target; ++made) {
            const xcb_window_t w = xcb_generate_id(maker);
            xcb_create_window(maker, XCB_COPY_FROM_PARENT, w, root, int16_t(made * 7 % 600), int16_t(made * 5 % 400),
                              320, 240, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            // Every tenth window looks like a PDF document, so the effective list is not empty.
            const std::string title = made % 10 == 0 ? "handout-" + std::to_string(made) + ".pdf"
                                                     : "Bench window " + std::to_string(made);
            if (made % 10 == 0)
                listed.push_back(w);
            retitle(w, title);
            const char cls[] = "bench\0Bench";
            xcb_change_property(maker, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
            xcb_map_window(maker, w);
        }
        xcb_flush(maker);
        // Wait (bounded) until the window manager lists them all.
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (clientCount(raw, root, a.stacking) < before + target && Clock::now() < until)
            std::free(xcb_get_input_focus_reply(raw, xcb_get_input_focus(raw), nullptr));
        if (clientCount(raw, root, a.stacking) < before + target) {
            std::fprintf(stderr, "the window manager does not list the windows; is one running?\n");
            return 1;
        }

        // What getWndInfos(1) does, on the kept list and on a fresh one; the
        // records are counted once after the timing.
        std::string text;
        auto steady = [&] { text = panesight::wndInfosText(*panesight::makePlatformSource(), 1).value_or(""); };
        auto full = [&] { text = panesight::wndInfosText(*panesight::x11::makeUncachedSource(), 1).value_or(""); };
        // Let the window manager settle (on a loaded machine it may take a
        // while over new windows and long titles, and each of its changes makes
        // the next steady pass a changed one), then take the three in turn so
        // that all meet the same load on the machine.
        const auto settled = Clock::now() + std::chrono::seconds(2);
        for (int i = 0; i < 100 || Clock::now() < settled; ++i) {
            full();
            steady();
            rawPass(raw, root, a);
        }
        std::vector<double> fullRuns, steadyRuns, baseRuns;
        for (int i = 0; i < 400; ++i) {
            fullRuns.push_back(micros(full));
            steadyRuns.push_back(micros(steady));
            baseRuns.push_back(micros([&] { rawPass(raw, root, a); }));
        }
        const double f = median(fullRuns);
        const double st = median(steadyRuns);
        const double base = median(baseRuns);
        size_t records = 0;
        for (size_t p = text.find("\"WndH\""); p != std::string::npos; p = text.find("\"WndH\"", p + 1))
            ++records;
        std::printf("%7zu%-5s  %7.1f  %9.1f  %10.1f  %8.2f  %7zu\n", target, longTitles ? " 4KB" : "", f, st, base,
                    f / base, records);
    }
    xcb_disconnect(maker);
    xcb_disconnect(raw);
    return 0;
}
