// A window that retitles itself every 20 ms from a connection and thread of its own, as a
// clock or a chat window might, so that the desktop keeps changing between two looks at it.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tvtest {

class TickingWindow {
public:
    // window: one to retitle; 0: a small window of its own, made and mapped here.
    explicit TickingWindow(xcb_window_t window = 0) {
        m_thread = std::thread([this, window] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(c)) {
                xcb_disconnect(c);
                return;
            }
            xcb_window_t w = window;
            if (!w) {
                xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
                w = xcb_generate_id(c);
                xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 120, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                  screen->root_visual, 0, nullptr);
                xcb_map_window(c, w);
            }
            const auto atom = [&](const char* name) {
                auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
                const xcb_atom_t a = r ? r->atom : 0;
                std::free(r);
                return a;
            };
            const xcb_atom_t name = atom("_NET_WM_NAME");
            const xcb_atom_t utf8 = atom("UTF8_STRING");
            for (int i = 0; !m_done; ++i) {
                const std::string title = "tick " + std::to_string(i);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, utf8, 8, uint32_t(title.size()), title.data());
                xcb_flush(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the window's pace, not a wait
            }
            xcb_disconnect(c);
        });
    }
    ~TickingWindow() { stop(); }
    TickingWindow(const TickingWindow&) = delete;
    TickingWindow& operator=(const TickingWindow&) = delete;

    void stop() {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace tvtest
