// The clock windows on X11: override-redirect windows that stay above full-screen
// windows by being raised again, never take the focus, show a premultiplied image
// (blended by a compositing manager, else cut to shape from the image's alpha) and
// report presses. One connection, one event thread; every export takes the lock.
#include "paneprobe.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <new>
#include <vector>

namespace {

constexpr int kWindows = 2;
constexpr const char kTitle[] = "Tarnvel";
constexpr auto kRaiseEvery = std::chrono::seconds(1);

struct Wnd {
    xcb_window_t id = 0;
    int x = 0, y = 0, w = 0, h = 0;
    double bgOpacity = 0.8, fgOpacity = 1.0, opacity = 1.0;
    bool shown = false;
    MouseClickCallback callback = nullptr;
    bool hasImage = false;
    // dragging with the left button
    bool dragging = false;
    int dragRootX = 0, dragRootY = 0, dragWinX = 0, dragWinY = 0;
};

struct Visual {
    xcb_visualid_t id = 0;
    uint8_t depth = 0;
    uint32_t red = 0, green = 0, blue = 0;
};

int shiftOf(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

uint32_t scaleTo(uint32_t value8, uint32_t mask) {
    if (!mask) return 0;
    const int shift = shiftOf(mask);
    const uint32_t max = mask >> shift;
    return ((value8 * max + 127) / 255) << shift;
}

// The largest side of a window or pixmap the X protocol can carry.
constexpr int kMaxSide = 32767;

class Probe {
public:
    Probe() { open(); }

    bool ok() const { return m_conn != nullptr; }

    void showTopWnd(int i, int x, int y, int w, int h, double bg, double fg) {
        // Sizes travel as 16-bit values in the protocol: larger ones would wrap.
        w = std::clamp(w, 1, kMaxSide);
        h = std::clamp(h, 1, kMaxSide);
        std::lock_guard lock(m_mutex);
        Wnd& wnd = m_wnd[i];
        wnd.bgOpacity = bg;
        wnd.fgOpacity = fg;
        if (!wnd.id) {
            create(wnd, x, y, std::max(w, 1), std::max(h, 1));
        } else {
            wnd.x = x;
            wnd.y = y;
            uint32_t values[4] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0};
            uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
            if (!wnd.hasImage) {
                wnd.w = std::max(w, 1);
                wnd.h = std::max(h, 1);
                values[2] = static_cast<uint32_t>(wnd.w);
                values[3] = static_cast<uint32_t>(wnd.h);
                mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
            }
            xcb_configure_window(m_conn, wnd.id, mask, values);
        }
        map(wnd);
        xcb_flush(m_conn);
    }

    void setCallback(int i, MouseClickCallback cb) {
        std::lock_guard lock(m_mutex);
        m_wnd[i].callback = cb;
    }

    void updateImage(int i, const PaneprobeImage& img) {
        if (img.width <= 0 || img.height <= 0 || img.width > kMaxSide || img.height > kMaxSide || !img.pixels) return;
        std::lock_guard lock(m_mutex);
        Wnd& wnd = m_wnd[i];
        if (!wnd.id) return;
        const int w = img.width, h = img.height;

        // Convert (and copy) the pixels into the server's format while the caller's buffer is valid.
        std::vector<uint8_t> data(static_cast<size_t>(w) * h * 4);
        const bool lsb = m_imageByteOrder == XCB_IMAGE_ORDER_LSB_FIRST;
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
            const uint8_t* s = img.pixels + p * 4;
            uint32_t b = s[0], g = s[1], r = s[2], a = s[3];
            uint32_t v;
            if (m_argb) {
                v = (a << 24) | scaleTo(r, m_visual.red) | scaleTo(g, m_visual.green) | scaleTo(b, m_visual.blue);
            } else {
                // No blending below the window: show the colour at full strength.
                if (a > 0 && a < 255) {
                    r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                    g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                    b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
                }
                v = scaleTo(r, m_visual.red) | scaleTo(g, m_visual.green) | scaleTo(b, m_visual.blue);
            }
            uint8_t* d = data.data() + p * 4;
            if (lsb) {
                d[0] = v & 0xff, d[1] = (v >> 8) & 0xff, d[2] = (v >> 16) & 0xff, d[3] = v >> 24;
            } else {
                d[0] = v >> 24, d[1] = (v >> 16) & 0xff, d[2] = (v >> 8) & 0xff, d[3] = v & 0xff;
            }
        }

        xcb_pixmap_t pix = xcb_generate_id(m_conn);
        xcb_create_pixmap(m_conn, m_visual.depth, pix, wnd.id, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
        xcb_gcontext_t gc = xcb_generate_id(m_conn);
        xcb_create_gc(m_conn, gc, pix, 0, nullptr);
        // Put the rows in pieces that fit one request.
        const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(m_conn)) * 4 - 64;
        const int rowsPer = std::max<int>(1, static_cast<int>(maxBytes / (static_cast<size_t>(w) * 4)));
        for (int y0 = 0; y0 < h; y0 += rowsPer) {
            const int rows = std::min(rowsPer, h - y0);
            xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, static_cast<uint16_t>(w),
                          static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y0), 0, m_visual.depth,
                          static_cast<uint32_t>(rows) * w * 4, data.data() + static_cast<size_t>(y0) * w * 4);
        }
        xcb_free_gc(m_conn, gc);

        if (wnd.w != w || wnd.h != h) {
            wnd.w = w;
            wnd.h = h;
            const uint32_t size[2] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
            xcb_configure_window(m_conn, wnd.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        }
        // The window's background is the image: the server repaints it without our help.
        xcb_change_window_attributes(m_conn, wnd.id, XCB_CW_BACK_PIXMAP, &pix);
        xcb_free_pixmap(m_conn, pix);
        if (!m_argb && m_shape) applyShape(wnd, img);
        wnd.hasImage = true;
        xcb_clear_area(m_conn, 0, wnd.id, 0, 0, 0, 0);
        xcb_flush(m_conn);
    }

    void close(int i) {
        std::lock_guard lock(m_mutex);
        Wnd& wnd = m_wnd[i];
        if (wnd.id) {
            xcb_destroy_window(m_conn, wnd.id);
            xcb_flush(m_conn);
        }
        wnd = Wnd{};
    }

    void setOpacity(int i, double opacity) {
        std::lock_guard lock(m_mutex);
        Wnd& wnd = m_wnd[i];
        opacity = std::clamp(opacity, 0.0, 1.0);
        wnd.opacity = opacity;
        if (!wnd.id) return;
        if (opacity >= 1.0) {
            xcb_delete_property(m_conn, wnd.id, m_atomOpacity);
        } else {
            const uint32_t value = static_cast<uint32_t>(opacity * 0xffffffffu);
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, wnd.id, m_atomOpacity, XCB_ATOM_CARDINAL, 32, 1, &value);
        }
        xcb_flush(m_conn);
    }

    void show(int i) {
        std::lock_guard lock(m_mutex);
        if (!m_wnd[i].id) return;
        map(m_wnd[i]);
        xcb_flush(m_conn);
    }

    void hide(int i) {
        std::lock_guard lock(m_mutex);
        Wnd& wnd = m_wnd[i];
        if (!wnd.id) return;
        wnd.shown = false;
        wnd.dragging = false;
        xcb_unmap_window(m_conn, wnd.id);
        xcb_flush(m_conn);
    }

    bool rect(int i, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        std::lock_guard lock(m_mutex);
        const Wnd& wnd = m_wnd[i];
        if (!wnd.id) return false;
        x = wnd.x;
        y = wnd.y;
        w = wnd.w;
        h = wnd.h;
        return true;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_conn, cookie, nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    void open() {
        int screenNo = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return;
        }
        m_conn = c;
        const xcb_setup_t* setup = xcb_get_setup(c);
        m_imageByteOrder = setup->image_byte_order;
        auto it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
        m_screen = it.data;

        m_atomOpacity = atom("_NET_WM_WINDOW_OPACITY");
        m_atomNetWmName = atom("_NET_WM_NAME");
        m_atomUtf8 = atom("UTF8_STRING");

        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
        m_shape = shape && shape->present;

        // A compositing manager blends 32-bit windows; without one, shape the window instead.
        const xcb_atom_t cm = atom(("_NET_WM_CM_S" + std::to_string(screenNo)).c_str());
        bool compositor = false;
        if (cm != XCB_ATOM_NONE) {
            auto reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, cm), nullptr);
            compositor = reply && reply->owner != XCB_NONE;
            std::free(reply);
        }
        if (compositor) pickArgbVisual();
        if (!m_argb) pickRootVisual();

        // Other windows being mapped or restacked: raise the clocks again at once.
        const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_screen->root, XCB_CW_EVENT_MASK, &rootEvents);
        xcb_flush(c);

        std::thread([this] { eventLoop(); }).detach();
    }

    void pickRootVisual() {
        m_visual.depth = m_screen->root_depth;
        m_visual.id = m_screen->root_visual;
        for (auto d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == m_visual.id) {
                    m_visual.red = v.data->red_mask;
                    m_visual.green = v.data->green_mask;
                    m_visual.blue = v.data->blue_mask;
                }
            }
        }
        m_colormap = m_screen->default_colormap;
    }

    void pickArgbVisual() {
        for (auto d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != 32) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) continue;
                m_visual = {v.data->visual_id, 32, v.data->red_mask, v.data->green_mask, v.data->blue_mask};
                m_colormap = xcb_generate_id(m_conn);
                xcb_create_colormap(m_conn, XCB_COLORMAP_ALLOC_NONE, m_colormap, m_screen->root, m_visual.id);
                m_argb = true;
                return;
            }
        }
    }

    void create(Wnd& wnd, int x, int y, int w, int h) {
        wnd.id = xcb_generate_id(m_conn);
        wnd.x = x;
        wnd.y = y;
        wnd.w = w;
        wnd.h = h;
        const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                              XCB_CW_COLORMAP;
        const uint32_t values[] = {0, 0, 1,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                   m_colormap};
        xcb_create_window(m_conn, m_visual.depth, wnd.id, m_screen->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_visual.id, mask, values);
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, wnd.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof kTitle - 1, kTitle);
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, wnd.id, m_atomNetWmName, m_atomUtf8, 8, sizeof kTitle - 1,
                            kTitle);
        static const char wmClass[] = "tarnvel\0Tarnvel";
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, wnd.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        // WM_HINTS with input = False: the clock never asks for the keyboard focus.
        const uint32_t hints[9] = {1u /* InputHint */, 0, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, wnd.id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        if (wnd.opacity < 1.0) {
            const uint32_t value = static_cast<uint32_t>(wnd.opacity * 0xffffffffu);
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, wnd.id, m_atomOpacity, XCB_ATOM_CARDINAL, 32, 1, &value);
        }
    }

    void map(Wnd& wnd) {
        wnd.shown = true;
        xcb_map_window(m_conn, wnd.id);
        raise(wnd);
    }

    void raise(const Wnd& wnd) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_conn, wnd.id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }

    // Bounding shape from the image's alpha: the rows' opaque runs, equal rows merged into bands.
    void applyShape(const Wnd& wnd, const PaneprobeImage& img) {
        std::vector<xcb_rectangle_t> rects;
        std::vector<std::pair<int, int>> prevRuns, runs;
        size_t bandStart = 0;
        int bandY = 0;
        auto flushBand = [&](int yEnd) {
            for (size_t k = bandStart; k < rects.size(); ++k) rects[k].height = static_cast<uint16_t>(yEnd - bandY);
        };
        for (int y = 0; y < img.height; ++y) {
            runs.clear();
            const uint8_t* row = img.pixels + static_cast<size_t>(y) * img.width * 4;
            for (int x = 0; x < img.width;) {
                while (x < img.width && row[x * 4 + 3] < 128) ++x;
                const int start = x;
                while (x < img.width && row[x * 4 + 3] >= 128) ++x;
                if (x > start) runs.emplace_back(start, x - start);
            }
            if (y > 0 && runs == prevRuns) continue;  // same band
            flushBand(y);
            bandStart = rects.size();
            bandY = y;
            for (auto [sx, len] : runs)
                rects.push_back({static_cast<int16_t>(sx), static_cast<int16_t>(y), static_cast<uint16_t>(len), 1});
            prevRuns = runs;
        }
        flushBand(img.height);
        xcb_shape_rectangles(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, wnd.id, 0, 0,
                             static_cast<uint32_t>(rects.size()), rects.data());
    }

    int indexOf(xcb_window_t id) const {
        for (int i = 0; i < kWindows; ++i)
            if (m_wnd[i].id && m_wnd[i].id == id) return i;
        return -1;
    }

    void raiseAllLocked() {
        for (auto& wnd : m_wnd)
            if (wnd.id && wnd.shown) raise(wnd);
        xcb_flush(m_conn);
    }

    void eventLoop() {
        auto nextRaise = std::chrono::steady_clock::now() + kRaiseEvery;
        pollfd fd = {xcb_get_file_descriptor(m_conn), POLLIN, 0};
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextRaise) {
                std::lock_guard lock(m_mutex);
                raiseAllLocked();
                nextRaise = now + kRaiseEvery;
            }
            // Events already read into xcb's queue are handled before waiting again.
            bool handled = false;
            while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
                handle(ev);
                std::free(ev);
                handled = true;
            }
            if (xcb_connection_has_error(m_conn)) return;
            if (handled) continue;
            const int timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextRaise - std::chrono::steady_clock::now())
                    .count());
            poll(&fd, 1, std::max(timeout, 0) + 1);
        }
    }

    void handle(xcb_generic_event_t* ev) {
        MouseClickCallback report = nullptr;
        int32_t args[5] = {0, 0, 0, 0, 0};
        {
            std::lock_guard lock(m_mutex);
            switch (ev->response_type & 0x7f) {
            case XCB_BUTTON_PRESS: {
                auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
                const int i = indexOf(e->event);
                if (i < 0) break;
                Wnd& wnd = m_wnd[i];
                if (e->detail == 1) {
                    wnd.dragging = true;
                    wnd.dragRootX = e->root_x;
                    wnd.dragRootY = e->root_y;
                    wnd.dragWinX = wnd.x;
                    wnd.dragWinY = wnd.y;
                } else {
                    // A press gives this connection the pointer until the button comes up
                    // again. Only the left button's drag needs it; any other press opens
                    // something of the program's (the right one the menu), which must be able
                    // to take the pointer at once, while the button may still be down: a menu
                    // that failed to grab it would not see the click that should close it.
                    // The round trip makes sure the server has let go before the report.
                    xcb_ungrab_pointer(m_conn, e->time);
                    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
                }
                report = wnd.callback;
                args[0] = e->detail;
                args[1] = wnd.x;
                args[2] = wnd.y;
                args[3] = wnd.w;
                args[4] = wnd.h;
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
                const int i = indexOf(e->event);
                if (i < 0 || !m_wnd[i].dragging) break;
                Wnd& wnd = m_wnd[i];
                wnd.x = wnd.dragWinX + (e->root_x - wnd.dragRootX);
                wnd.y = wnd.dragWinY + (e->root_y - wnd.dragRootY);
                const uint32_t pos[2] = {static_cast<uint32_t>(wnd.x), static_cast<uint32_t>(wnd.y)};
                xcb_configure_window(m_conn, wnd.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
                xcb_flush(m_conn);
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* e = reinterpret_cast<xcb_button_release_event_t*>(ev);
                const int i = indexOf(e->event);
                if (i >= 0 && e->detail == 1) m_wnd[i].dragging = false;
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                if (e->event == m_screen->root && !e->override_redirect && indexOf(e->window) < 0) raiseAllLocked();
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                if (e->event == m_screen->root && !e->override_redirect && indexOf(e->window) < 0) raiseAllLocked();
                break;
            }
            default:
                break;
            }
        }
        if (report) report(args[0], args[1], args[2], args[3], args[4]);
    }

    std::mutex m_mutex;
    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    uint8_t m_imageByteOrder = XCB_IMAGE_ORDER_LSB_FIRST;
    Visual m_visual;
    xcb_colormap_t m_colormap = 0;
    bool m_argb = false;
    bool m_shape = false;
    xcb_atom_t m_atomOpacity = XCB_ATOM_NONE;
    xcb_atom_t m_atomNetWmName = XCB_ATOM_NONE;
    xcb_atom_t m_atomUtf8 = XCB_ATOM_NONE;
    Wnd m_wnd[kWindows];
};

// The one connection of the process, opened at the first call and kept for its life
// (the event thread runs until the process ends).
Probe* probe(int index) {
    if (index < 0 || index >= kWindows) return nullptr;
    static Probe* p = new Probe();
    return p->ok() ? p : nullptr;
}

}  // namespace

extern "C" {

void ShowTopWnd(int index, int x, int y, int width, int height, double bgOpacity, double fgOpacity) {
    if (Probe* p = probe(index)) p->showTopWnd(index, x, y, width, height, bgOpacity, fgOpacity);
}

void SetMouseClickCallback(int index, MouseClickCallback callback) {
    if (Probe* p = probe(index)) p->setCallback(index, callback);
}

void UpdateImage(int index, const PaneprobeImage* image) {
    if (!image) return;
    try {
        if (Probe* p = probe(index)) p->updateImage(index, *image);
    } catch (const std::bad_alloc&) {
        // No memory for the converted copy: the window keeps its last image.
    }
}

void closeWnd(int index) {
    if (Probe* p = probe(index)) p->close(index);
}

void SetWndOpacity(int index, double opacity) {
    if (Probe* p = probe(index)) p->setOpacity(index, opacity);
}

void Show(int index) {
    if (Probe* p = probe(index)) p->show(index);
}

void Hide(int index) {
    if (Probe* p = probe(index)) p->hide(index);
}

void getClockRect(int index, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (!x || !y || !width || !height) return;
    Probe* p = probe(index);
    int32_t rx, ry, rw, rh;
    if (p && p->rect(index, rx, ry, rw, rh)) {
        *x = rx;
        *y = ry;
        *width = rw;
        *height = rh;
    }
}

}  // extern "C"
