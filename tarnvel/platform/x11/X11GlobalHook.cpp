// The global hook over the X RECORD extension. Two connections: the data connection
// receives the recorded key events; the control connection creates, disables and frees
// the record context, so stopping never depends on the data connection's blocking reply.
// A third connection (xcb, whose checked requests answer their own errors) holds the
// passive grabs of the keys the program takes for itself; the record still sees them.

#include "platform/GlobalHook.h"
#include "X11Keys.h"

#include "base/Log.h"
#include "platform/KeyCodes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tv {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The modifier bit of NumLock on this server (Mod2 on most).
unsigned numLockMask(Display* display) {
    unsigned mask = 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int m = 0; m < 8 && numLock; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[m * map->max_keypermod + k] == numLock) mask = 1u << m;
        XFreeModifiermap(map);
    }
    return mask ? mask : unsigned(Mod2Mask);
}

// A key another program holds is logged once per run of the program, not at every show.
void reportHeldElsewhere(quint16 code) {
    static std::mutex mutex;
    static std::set<quint16> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(code).second) return;
    }
    Log::Warning(QStringLiteral("Hot key %1 is held by another program: it is only watched, and the window in front "
                                "receives it too")
                     .arg(keys::nameForCode(code)));
}

// The passive grabs of whole keys on the root window: a grabbed key goes to this
// connection (which drops it) instead of the window in front. Closing the connection
// gives every grab back.
class KeyGrabs {
public:
    KeyGrabs() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) {
            xcb_disconnect(m_conn);
            m_conn = nullptr;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
    ~KeyGrabs() {
        if (m_conn) xcb_disconnect(m_conn);
    }
    KeyGrabs(const KeyGrabs&) = delete;
    KeyGrabs& operator=(const KeyGrabs&) = delete;

    int fd() const { return m_conn ? xcb_get_file_descriptor(m_conn) : -1; }

    // Drops the events the grabs brought; a broken connection is given up (its grabs went with it).
    void drain() {
        if (!m_conn) return;
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) std::free(e);
        if (xcb_connection_has_error(m_conn)) {
            xcb_disconnect(m_conn);
            m_conn = nullptr;
            m_held.clear();
        }
    }

    // Holds exactly the keys wanted: each hook code with its X key codes, under every
    // combination of the eight modifiers. A hot key acts whatever modifiers are held (Shift+F3
    // is F3 to the engine), so a combination left out would act here and reach the window in
    // front as well; CapsLock and NumLock are modifiers like the others. A key that another
    // client holds plain (alone, or with only CapsLock or NumLock on) is not held at all
    // (reported once); a combination another client holds with Shift, Control, Alt or the
    // like (a window manager's Alt+F4) stays that client's, and the others are held.
    void take(const std::vector<std::pair<quint16, std::vector<quint8>>>& wanted, unsigned numLock) {
        if (!m_conn) return;
        for (quint8 keycode : m_held) xcb_ungrab_key(m_conn, keycode, m_root, XCB_MOD_MASK_ANY);
        m_held.clear();
        const unsigned locks = XCB_MOD_MASK_LOCK | numLock;
        constexpr unsigned kCombinations = 1u << 8;  // Shift, Lock, Control, Mod1 … Mod5
        for (const auto& [code, keycodes] : wanted) {
            // Every grab of the key is sent before any answer is read: one round trip per key.
            std::vector<std::pair<unsigned, xcb_void_cookie_t>> sent;
            for (quint8 keycode : keycodes)
                for (unsigned mods = 0; mods < kCombinations; ++mods)
                    sent.emplace_back(mods, xcb_grab_key_checked(m_conn, 0, m_root, quint16(mods), keycode,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            bool heldElsewhere = false;
            for (const auto& [mods, cookie] : sent) {
                if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
                    if (error->error_code == XCB_ACCESS && (mods & ~locks) == 0) heldElsewhere = true;
                    std::free(error);
                }
            }
            if (heldElsewhere) {
                for (quint8 keycode : keycodes) xcb_ungrab_key(m_conn, keycode, m_root, XCB_MOD_MASK_ANY);
                reportHeldElsewhere(code);
            } else {
                m_held.insert(m_held.end(), keycodes.begin(), keycodes.end());
            }
        }
        // A round trip: the server has carried out every grab and ungrab before the keys are
        // reported applied (a key given back is free for other clients from then on).
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    std::vector<quint8> m_held;  // X key codes, each held under every combination of modifiers
};

class X11GlobalHook final : public GlobalHook {
public:
    X11GlobalHook() {
        if (::pipe2(m_wakePipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot create the hook's wake-up pipe");
        if (::pipe2(m_keysPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(m_wakePipe[0]);
            ::close(m_wakePipe[1]);
            throw std::runtime_error("cannot create the hook's wake-up pipe");
        }
    }
    ~X11GlobalHook() override {
        for (int fd : {m_wakePipe[0], m_wakePipe[1], m_keysPipe[0], m_keysPipe[1]}) ::close(fd);
    }

protected:
    void readEvents() override;
    void wake() override {
        const char c = 1;
        // The pipe stays readable until the loop has seen it, so an early wake is not lost.
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &c, 1);
    }
    void exclusiveKeysChanged() override {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(m_keysPipe[1], &c, 1);
    }

private:
    static void onRecord(XPointer closure, XRecordInterceptData* data);
    // Takes the wanted keys now (their X key codes from this run's key map).
    void takeWantedKeys(KeyGrabs& grabs, unsigned numLock);

    std::array<int, 2> m_wakePipe{-1, -1};
    std::array<int, 2> m_keysPipe{-1, -1};  // readable: the wanted keys changed
    std::array<quint16, 256> m_codes{};  // X keycode -> hook code
};

void X11GlobalHook::takeWantedKeys(KeyGrabs& grabs, unsigned numLock) {
    char drop[64];
    while (::read(m_keysPipe[0], drop, sizeof drop) > 0) {
    }
    std::vector<std::pair<quint16, std::vector<quint8>>> wanted;
    for (quint16 code : exclusiveKeys()) {
        std::vector<quint8> keycodes;
        for (std::size_t kc = 0; kc < m_codes.size(); ++kc)
            if (code != keys::Undefined && m_codes[kc] == code) keycodes.push_back(quint8(kc));
        if (!keycodes.empty()) wanted.emplace_back(code, std::move(keycodes));
    }
    grabs.take(wanted, numLock);
    markExclusiveKeysApplied();
}

void X11GlobalHook::onRecord(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<X11GlobalHook*>(closure);
    if (data->category == XRecordStartOfData) self->markReading();
    if (data->category == XRecordFromServer && data->data && data->data_len > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data->data);
        const int type = bytes[0] & 0x7F;
        const quint16 code = self->m_codes[bytes[1]];
        if (code != 0 && (type == KeyPress || type == KeyRelease)) self->post(type == KeyPress, code);
    }
    XRecordFreeData(data);
}

void X11GlobalHook::readEvents() {
    DisplayPtr control(XOpenDisplay(nullptr));
    if (!control) throw std::runtime_error("cannot open the X display for the key hook");
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control.get(), &major, &minor))
        throw std::runtime_error("the X server has no RECORD extension");
    DisplayPtr data(XOpenDisplay(nullptr));
    if (!data) throw std::runtime_error("cannot open the X display for the key hook");

    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(control.get(), &minKeycode, &maxKeycode);
    for (int kc = minKeycode; kc <= maxKeycode && kc < int(m_codes.size()); ++kc)
        m_codes[kc] = x11::codeForKeysym(XkbKeycodeToKeysym(control.get(), KeyCode(kc), 0, 0));

    XRecordRange* range = XRecordAllocRange();
    if (!range) throw std::runtime_error("cannot allocate the record range");
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    const XRecordContext context = XRecordCreateContext(control.get(), 0, &clients, 1, &range, 1);
    XFree(range);
    if (!context) throw std::runtime_error("cannot create the record context");
    XSync(control.get(), False);

    auto release = [&] {
        XRecordDisableContext(control.get(), context);
        XRecordFreeContext(control.get(), context);
        XSync(control.get(), False);
    };
    if (!XRecordEnableContextAsync(data.get(), context, &X11GlobalHook::onRecord,
                                   reinterpret_cast<XPointer>(this))) {
        release();
        throw std::runtime_error("cannot enable the record context");
    }

    KeyGrabs grabs;
    const unsigned numLock = numLockMask(control.get());
    takeWantedKeys(grabs, numLock);

    const int dataFd = ConnectionNumber(data.get());
    for (;;) {
        XRecordProcessReplies(data.get());
        pollfd fds[4] = {{dataFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}, {m_keysPipe[0], POLLIN, 0},
                         {grabs.fd(), POLLIN, 0}};
        const int n = ::poll(fds, grabs.fd() >= 0 ? 4 : 3, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            release();
            throw std::runtime_error("waiting for key events failed");
        }
        if (fds[1].revents & POLLIN) break;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            release();
            throw std::runtime_error("the X connection of the key hook was closed");
        }
        if (fds[2].revents & POLLIN) takeWantedKeys(grabs, numLock);
        if (fds[3].revents) grabs.drain();
    }
    release();
    // The data connection is closed with its last replies unread; the server drops them.
}

}  // namespace

std::unique_ptr<GlobalHook> createGlobalHook() {
    return std::make_unique<X11GlobalHook>();
}

}  // namespace tv
