// The clock windows on X11: override-redirect windows that stay above full-screen
// windows by being raised again, never take the focus, show a premultiplied image
// (blended by a compositing manager, else cut to shape from the image's alpha) and
// report presses. One connection, one event thread; every export takes the lock.
//
// Staying on top: while a clock is shown the library follows the stacking order of the
// root's children from their events (created, destroyed, reparented, mapped, unmapped,
// restacked) and raises the clocks when a mapped, managed window lies above one of them
// (over windows that bypass the window manager, such as the black screens, at most once
// a second, so that two such windows never race each other). A raise every few seconds is the safety net (every second where windows live in a
// virtual root, whose children's changes the root never reports). While no clock is
// shown the thread selects no events and sleeps.
//
// Images: one server pixmap per window, updated in place with only the rectangle that
// changed since the previous image (through MIT-SHM where the server offers it); the
// window's shape is sent only when its rectangles change.
#include "paneprobe.h"

#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kWindows = 2;
constexpr const char kTitle[] = "Tarnvel";
// The safety net's raise while a clock is shown, and where the root reports nothing.
constexpr auto kSafetyRaise = std::chrono::seconds(5);
constexpr auto kSafetyRaiseVirtualRoot = std::chrono::seconds(1);
// Larger images are not kept between updates (a screen-sized clock would hold its
// converted copy for nothing it gains once a second): each is put whole.
constexpr size_t kKeptFrameMaxPixels = 512 * 512;

struct Wnd {
    xcb_window_t id = 0;
    int x = 0, y = 0, w = 0, h = 0;
    double bgOpacity = 0.8, fgOpacity = 1.0, opacity = 1.0;
    bool shown = false;
    MouseClickCallback callback = nullptr;
    bool hasImage = false;
    // The pixmap the window shows, the frame it holds and the shape last sent.
    xcb_pixmap_t pixmap = 0;
    int pw = 0, ph = 0;
    uint32_t serial = 0;
    bool shaped = false;
    std::vector<xcb_rectangle_t> shape;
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

// A rectangle of an image; empty when w or h is 0.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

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
        convert(img);
        const bool resized = wnd.w != w || wnd.h != h;
        if (resized) {
            wnd.w = w;
            wnd.h = h;
            const uint32_t size[2] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
            xcb_configure_window(m_conn, wnd.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        }
        // What the window's pixmap lacks: nothing when it holds this frame, what changed since
        // the previous frame when it holds that one, else everything.
        Rect todo{0, 0, w, h};
        bool newPixmap = false;
        if (wnd.pixmap && wnd.pw == w && wnd.ph == h) {
            if (wnd.serial == m_frame.serial) todo = {};
            else if (wnd.serial + 1 == m_frame.serial) todo = m_frame.changed;
        } else {
            if (wnd.pixmap) xcb_free_pixmap(m_conn, wnd.pixmap);
            wnd.pixmap = xcb_generate_id(m_conn);
            newPixmap = true;
            wnd.pw = w;
            wnd.ph = h;
            xcb_create_pixmap(m_conn, m_visual.depth, wnd.pixmap, wnd.id, static_cast<uint16_t>(w),
                              static_cast<uint16_t>(h));
            if (!m_gc) {
                m_gc = xcb_generate_id(m_conn);
                xcb_create_gc(m_conn, m_gc, wnd.pixmap, 0, nullptr);
            }
        }
        if (!todo.empty()) upload(wnd.pixmap, todo);
        // The window's background is the image, so the server repaints most exposures itself;
        // the rest (the protocol leaves later drawing into a background open) on Expose.
        if (newPixmap) xcb_change_window_attributes(m_conn, wnd.id, XCB_CW_BACK_PIXMAP, &wnd.pixmap);
        wnd.serial = m_frame.serial;
        if (!m_argb && m_shape) applyShape(wnd, img);
        wnd.hasImage = true;
        if (!todo.empty())
            xcb_copy_area(m_conn, wnd.pixmap, wnd.id, m_gc, static_cast<int16_t>(todo.x), static_cast<int16_t>(todo.y),
                          static_cast<int16_t>(todo.x), static_cast<int16_t>(todo.y), static_cast<uint16_t>(todo.w),
                          static_cast<uint16_t>(todo.h));
        if (static_cast<size_t>(w) * h > kKeptFrameMaxPixels) releaseFrame();
        xcb_flush(m_conn);
    }

    void releaseFrame() {
        detachShm();
        std::vector<uint8_t>().swap(m_heap);
        m_frame.data = nullptr;
        m_frame.w = m_frame.h = 0;
    }

    void close(int i) {
        std::lock_guard lock(m_mutex);
        Wnd& wnd = m_wnd[i];
        if (wnd.id) {
            if (wnd.pixmap) xcb_free_pixmap(m_conn, wnd.pixmap);
            xcb_destroy_window(m_conn, wnd.id);
        }
        wnd = Wnd{};
        watchIfShown();
        xcb_flush(m_conn);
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
        watchIfShown();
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
        m_atomVirtualRoots = atom("_NET_VIRTUAL_ROOTS");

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

        // Shared memory for the images, where the server offers it (a local server).
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        m_shm = shm && shm->present;

        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
                                       XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                       XCB_EVENT_MASK_EXPOSURE,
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
        watchIfShown();
    }

    bool anyShown() const {
        for (const Wnd& wnd : m_wnd)
            if (wnd.id && wnd.shown) return true;
        return false;
    }

    // Root events are selected only while a clock is shown; the event thread learns of the
    // change through the wake-up descriptor and sets its timer again.
    void watchIfShown() {
        const bool want = anyShown();
        if (want == m_watching) return;
        m_watching = want;
        const uint32_t rootEvents = want ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : 0;
        xcb_change_window_attributes(m_conn, m_screen->root, XCB_CW_EVENT_MASK, &rootEvents);
        m_stack.clear();
        m_stackValid = false;
        if (want) m_virtualRoots = hasVirtualRoots();
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        }
    }

    bool hasVirtualRoots() {
        auto* r = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, m_screen->root, m_atomVirtualRoots, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool has = r && xcb_get_property_value_length(r) > 0;
        std::free(r);
        return has;
    }

    void raise(const Wnd& wnd) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_conn, wnd.id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }

    // --- images -----------------------------------------------------------------------

    // The frame buffer of w × h pixels in the server's format: a shared-memory segment
    // attached to the server where it can be, else memory of our own.
    uint8_t* frameBuffer(size_t bytes) {
        if (m_shm && m_shmSize < bytes) {
            detachShm();
            const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (addr != reinterpret_cast<void*>(-1)) {
                const xcb_shm_seg_t seg = xcb_generate_id(m_conn);
                xcb_generic_error_t* err =
                    xcb_request_check(m_conn, xcb_shm_attach_checked(m_conn, seg, static_cast<uint32_t>(id), 0));
                if (!err) {
                    m_shmSeg = seg;
                    m_shmAddr = static_cast<uint8_t*>(addr);
                    m_shmSize = bytes;
                } else {
                    std::free(err);
                    shmdt(addr);
                    m_shm = false;  // a server on another machine: plain requests from now on
                }
            } else {
                m_shm = false;
            }
            // Removed once both sides have let go of it.
            if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        }
        if (m_shm) return m_shmAddr;
        if (m_heap.size() < bytes) m_heap.resize(bytes);
        return m_heap.data();
    }

    void detachShm() {
        if (!m_shmAddr) return;
        waitForShm();
        xcb_shm_detach(m_conn, m_shmSeg);
        shmdt(m_shmAddr);
        m_shmAddr = nullptr;
        m_shmSize = 0;
    }

    // The server reads the shared image while it handles the put: before the memory is
    // written again, one round trip makes sure it has.
    void waitForShm() {
        if (!m_shmPending) return;
        m_shmPending = false;
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    // Converts the image into the frame; m_frame.changed is the rectangle that differs from
    // the previous frame (all of it after a change of size), and the serial counts changes.
    void convert(const PaneprobeImage& img) {
        const int w = img.width, h = img.height;
        const size_t count = static_cast<size_t>(w) * h;
        const bool sameSize = m_frame.w == w && m_frame.h == h && m_frame.data;
        waitForShm();
        uint8_t* data = frameBuffer(count * 4);
        const bool lsb = m_imageByteOrder == XCB_IMAGE_ORDER_LSB_FIRST;
        // The common visual (8 bits a channel, red in the high byte, least significant byte
        // first) stores blue, green, red, alpha: the caller's own byte order.
        const bool plain = lsb && m_visual.red == 0xff0000 && m_visual.green == 0xff00 && m_visual.blue == 0xff;
        int minX = w, minY = h, maxX = -1, maxY = -1;
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = img.pixels + static_cast<size_t>(y) * w * 4;
            uint8_t* dst = data + static_cast<size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = src + x * 4;
                uint32_t b = s[0], g = s[1], r = s[2], a = s[3];
                uint32_t v;
                if (m_argb) {
                    v = plain ? (a << 24) | (r << 16) | (g << 8) | b
                              : (a << 24) | scaleTo(r, m_visual.red) | scaleTo(g, m_visual.green) |
                                    scaleTo(b, m_visual.blue);
                } else {
                    // No blending below the window: show the colour at full strength.
                    if (a > 0 && a < 255) {
                        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
                    }
                    v = plain ? (r << 16) | (g << 8) | b
                              : scaleTo(r, m_visual.red) | scaleTo(g, m_visual.green) | scaleTo(b, m_visual.blue);
                }
                uint8_t out[4];
                if (lsb) {
                    out[0] = v & 0xff, out[1] = (v >> 8) & 0xff, out[2] = (v >> 16) & 0xff, out[3] = v >> 24;
                } else {
                    out[0] = v >> 24, out[1] = (v >> 16) & 0xff, out[2] = (v >> 8) & 0xff, out[3] = v & 0xff;
                }
                uint8_t* d = dst + x * 4;
                if (sameSize && std::memcmp(d, out, 4) == 0) continue;
                std::memcpy(d, out, 4);
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        m_frame.data = data;
        m_frame.w = w;
        m_frame.h = h;
        if (!sameSize) {
            m_frame.changed = {0, 0, w, h};
            ++m_frame.serial;
        } else if (maxX >= 0) {
            m_frame.changed = {minX, minY, maxX - minX + 1, maxY - minY + 1};
            ++m_frame.serial;
        }
    }

    // Puts a rectangle of the frame into a pixmap of the frame's size.
    void upload(xcb_pixmap_t pix, const Rect& r) {
        const int w = m_frame.w;
        if (m_shm && m_shmAddr) {
            xcb_shm_put_image(m_conn, pix, m_gc, static_cast<uint16_t>(w), static_cast<uint16_t>(m_frame.h),
                              static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.w),
                              static_cast<uint16_t>(r.h), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                              m_visual.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_shmSeg, 0);
            m_shmPending = true;
            return;
        }
        // Whole rows go as they are; a narrower rectangle is packed row by row first.
        const uint8_t* base = m_frame.data + (static_cast<size_t>(r.y) * w + r.x) * 4;
        std::vector<uint8_t> packed;
        if (r.w != w) {
            packed.resize(static_cast<size_t>(r.w) * r.h * 4);
            for (int y = 0; y < r.h; ++y)
                std::memcpy(packed.data() + static_cast<size_t>(y) * r.w * 4, base + static_cast<size_t>(y) * w * 4,
                            static_cast<size_t>(r.w) * 4);
            base = packed.data();
        }
        // Put the rows in pieces that fit one request.
        const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(m_conn)) * 4 - 64;
        const int rowsPer = std::max<int>(1, static_cast<int>(maxBytes / (static_cast<size_t>(r.w) * 4)));
        for (int y0 = 0; y0 < r.h; y0 += rowsPer) {
            const int rows = std::min(rowsPer, r.h - y0);
            xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, m_gc, static_cast<uint16_t>(r.w),
                          static_cast<uint16_t>(rows), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y + y0), 0,
                          m_visual.depth, static_cast<uint32_t>(rows) * r.w * 4,
                          base + static_cast<size_t>(y0) * r.w * 4);
        }
    }

    // Bounding shape from the image's alpha: the rows' opaque runs, equal rows merged into bands.
    void applyShape(Wnd& wnd, const PaneprobeImage& img) {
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
        auto same = [](const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        };
        if (wnd.shaped && std::equal(rects.begin(), rects.end(), wnd.shape.begin(), wnd.shape.end(), same)) return;
        wnd.shaped = true;
        wnd.shape = rects;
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

    // --- staying on top ----------------------------------------------------------------

    // The root's children bottom to top, as their events tell (read afresh when unknown).
    struct Child {
        xcb_window_t id;
        bool mapped;
        bool overrideRedirect;
    };

    void loadStack() {
        m_stack.clear();
        auto* tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_screen->root), nullptr);
        if (!tree) return;
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> cookies(n);
        for (int k = 0; k < n; ++k) cookies[k] = xcb_get_window_attributes(m_conn, ids[k]);
        for (int k = 0; k < n; ++k) {
            auto* a = xcb_get_window_attributes_reply(m_conn, cookies[k], nullptr);
            if (a) m_stack.push_back({ids[k], a->map_state != XCB_MAP_STATE_UNMAPPED, a->override_redirect != 0});
            std::free(a);
        }
        std::free(tree);
        m_stackValid = true;
    }

    std::vector<Child>::iterator find(xcb_window_t id) {
        return std::find_if(m_stack.begin(), m_stack.end(), [id](const Child& c) { return c.id == id; });
    }

    // Takes the window out of the list (keeping what is known of it) and puts it back
    // directly above `below` (0: at the bottom; unknown: at the top).
    void place(xcb_window_t id, xcb_window_t below, bool overrideRedirect) {
        Child c{id, false, overrideRedirect};
        if (auto it = find(id); it != m_stack.end()) {
            c.mapped = it->mapped;
            m_stack.erase(it);
        }
        auto at = m_stack.end();
        if (below == XCB_NONE) at = m_stack.begin();
        else if (auto b = find(below); b != m_stack.end()) at = b + 1;
        m_stack.insert(at, c);
    }

    // Follows one event of a root child; false for events of other windows.
    bool track(xcb_generic_event_t* ev) {
        const xcb_window_t root = m_screen->root;
        switch (ev->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
            if (e->parent != root) return false;
            place(e->window, m_stack.empty() ? XCB_NONE : m_stack.back().id, e->override_redirect);
            return true;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            if (e->event != root) return false;
            if (auto it = find(e->window); it != m_stack.end()) m_stack.erase(it);
            return true;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
            if (e->event != root) return false;
            if (e->parent == root) {
                place(e->window, m_stack.empty() ? XCB_NONE : m_stack.back().id, e->override_redirect);
            } else if (auto it = find(e->window); it != m_stack.end()) {
                m_stack.erase(it);
            }
            return true;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY: {
            const bool mapped = (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);  // same layout up to the window
            if (e->event != root) return false;
            auto it = find(e->window);
            if (it == m_stack.end()) {
                m_stackValid = false;
                return true;
            }
            it->mapped = mapped;
            if (mapped) it->overrideRedirect = e->override_redirect;
            return true;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (e->event != root) return false;
            if (find(e->window) == m_stack.end() ||
                (e->above_sibling != XCB_NONE && find(e->above_sibling) == m_stack.end())) {
                m_stackValid = false;
                return true;
            }
            place(e->window, e->above_sibling, e->override_redirect);
            return true;
        }
        case XCB_CIRCULATE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_circulate_notify_event_t*>(ev);
            if (e->event != root) return false;
            auto it = find(e->window);
            if (it == m_stack.end()) {
                m_stackValid = false;
                return true;
            }
            const Child c = *it;
            m_stack.erase(it);
            if (e->place == XCB_PLACE_ON_TOP) m_stack.push_back(c);
            else m_stack.insert(m_stack.begin(), c);
            return true;
        }
        default:
            return false;
        }
    }

    // What lies above a shown clock: nothing, a mapped window that the window manager
    // manages, or only windows that bypass it (black screens, menus, other clocks). Over
    // the latter the clocks are raised at most once a second: another window that raises
    // itself at each restack would otherwise race them without end.
    enum class Cover { None, Managed, Bypassing };
    Cover coverLocked() {
        if (!m_stackValid) loadStack();
        size_t lowest = m_stack.size();
        for (const Wnd& wnd : m_wnd) {
            if (!wnd.id || !wnd.shown) continue;
            auto it = find(wnd.id);
            if (it == m_stack.end()) return Cover::Managed;  // not listed yet: raise to be sure
            lowest = std::min(lowest, static_cast<size_t>(it - m_stack.begin()));
        }
        Cover cover = Cover::None;
        for (size_t k = lowest + 1; k < m_stack.size(); ++k) {
            const Child& c = m_stack[k];
            if (!c.mapped || indexOf(c.id) >= 0) continue;
            if (!c.overrideRedirect) return Cover::Managed;
            cover = Cover::Bypassing;
        }
        return cover;
    }

    void eventLoop() {
        using Clock = std::chrono::steady_clock;
        auto nextRaise = Clock::time_point::max();
        auto bypassRaise = Clock::time_point::max();  // a raise over windows that bypass the manager
        auto lastRaise = Clock::time_point();
        bool watching = false;
        pollfd fds[2] = {{xcb_get_file_descriptor(m_conn), POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                const auto now = Clock::now();
                if (m_watching != watching) {
                    // A clock was shown (the safety net starts over) or the last one hidden (no timer).
                    watching = m_watching;
                    nextRaise = watching ? now + (m_virtualRoots ? kSafetyRaiseVirtualRoot : kSafetyRaise)
                                         : Clock::time_point::max();
                } else if (watching && now >= nextRaise) {
                    raiseAllLocked();
                    lastRaise = now;
                    bypassRaise = Clock::time_point::max();
                    nextRaise = now + (m_virtualRoots ? kSafetyRaiseVirtualRoot : kSafetyRaise);
                }
                if (watching && now >= bypassRaise) {
                    bypassRaise = Clock::time_point::max();
                    if (coverLocked() != Cover::None) {
                        raiseAllLocked();
                        lastRaise = now;
                    }
                }
                if (!watching) bypassRaise = Clock::time_point::max();
            }
            // Events already read into xcb's queue are handled before waiting again.
            bool handled = false, stacking = false;
            while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
                stacking |= handle(ev);
                std::free(ev);
                handled = true;
            }
            if (stacking) {
                std::lock_guard lock(m_mutex);
                const Cover cover = m_watching ? coverLocked() : Cover::None;
                const auto now = Clock::now();
                if (cover == Cover::Managed) {
                    raiseAllLocked();
                    lastRaise = now;
                } else if (cover == Cover::Bypassing && bypassRaise == Clock::time_point::max()) {
                    bypassRaise = std::max(now, lastRaise + std::chrono::seconds(1));
                }
            }
            if (xcb_connection_has_error(m_conn)) return;
            if (handled) continue;
            int timeout = -1;
            if (const auto due = std::min(nextRaise, bypassRaise); due != Clock::time_point::max()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
                timeout = static_cast<int>(std::max<long long>(left, 0) + 1);
            }
            poll(fds, m_wake >= 0 ? 2 : 1, timeout);
            if (m_wake >= 0 && (fds[1].revents & POLLIN)) {
                uint64_t n;
                [[maybe_unused]] const ssize_t r = ::read(m_wake, &n, sizeof n);
            }
        }
    }

    bool handle(xcb_generic_event_t* ev) {
        MouseClickCallback report = nullptr;
        int32_t args[5] = {0, 0, 0, 0, 0};
        bool stacking = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_watching && track(ev)) return true;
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
            case XCB_EXPOSE: {
                auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
                const int i = indexOf(e->window);
                if (i < 0 || !m_wnd[i].pixmap || !m_gc) break;
                const Wnd& wnd = m_wnd[i];
                xcb_copy_area(m_conn, wnd.pixmap, wnd.id, m_gc, static_cast<int16_t>(e->x), static_cast<int16_t>(e->y),
                              static_cast<int16_t>(e->x), static_cast<int16_t>(e->y), e->width, e->height);
                xcb_flush(m_conn);
                break;
            }
            default:
                break;
            }
        }
        if (report) report(args[0], args[1], args[2], args[3], args[4]);
        return stacking;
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
    xcb_atom_t m_atomVirtualRoots = XCB_ATOM_NONE;
    Wnd m_wnd[kWindows];
    xcb_gcontext_t m_gc = 0;

    // The last image in the server's format, shared by both windows.
    struct Frame {
        int w = 0, h = 0;
        uint8_t* data = nullptr;
        uint32_t serial = 0;
        Rect changed;
    } m_frame;
    std::vector<uint8_t> m_heap;
    bool m_shm = false;
    bool m_shmPending = false;
    xcb_shm_seg_t m_shmSeg = 0;
    uint8_t* m_shmAddr = nullptr;
    size_t m_shmSize = 0;

    // Staying on top (root events are selected while m_watching).
    bool m_watching = false;
    bool m_virtualRoots = false;
    bool m_stackValid = false;
    std::vector<Child> m_stack;
    int m_wake = -1;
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
