// The window source of X11 desktops: EWMH properties over xcb, RandR monitors
// and /proc. Every pass sends its requests in a few pipelined rounds and reads
// each reply with its own error, so a window that vanishes half-way is simply
// left out; any other error, a broken connection or the end of the one
// deadline all waiting shares fails the whole pass, so that no window that is
// still there goes missing from an answer.
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ProcFiles.h"
#include "Text.h"
#include "WindowSource.h"
#include "X11Source.h"
#include "panesight.h"

namespace panesight {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

// Atoms read by a pass, interned once per connection.
enum AtomIndex {
    A_NET_CLIENT_LIST_STACKING,
    A_NET_CLIENT_LIST,
    A_NET_SUPPORTING_WM_CHECK,
    A_NET_CURRENT_DESKTOP,
    A_NET_WORKAREA,
    A_NET_WM_PID,
    A_NET_WM_NAME,
    A_UTF8_STRING,
    A_NET_WM_STATE,
    A_NET_WM_STATE_FULLSCREEN,
    A_NET_WM_STATE_HIDDEN,
    A_NET_WM_STATE_ABOVE,
    A_NET_WM_WINDOW_OPACITY,
    A_NET_WM_WINDOW_TYPE,
    A_NET_WM_WINDOW_TYPE_DESKTOP,
    A_NET_WM_WINDOW_TYPE_DOCK,
    A_NET_WM_WINDOW_TYPE_NOTIFICATION,
    A_NET_WM_WINDOW_TYPE_MENU,
    A_NET_WM_WINDOW_TYPE_POPUP_MENU,
    A_NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
    A_NET_WM_WINDOW_TYPE_TOOLTIP,
    A_NET_FRAME_EXTENTS,
    A_COUNT
};

constexpr const char* kAtomNames[A_COUNT] = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CLIENT_LIST",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CURRENT_DESKTOP",
    "_NET_WORKAREA",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_FRAME_EXTENTS",
};

// Layers in the sense of the program's window record: 0 for ordinary windows,
// higher for windows kept above them, negative for the desktop itself.
constexpr int32_t kLayerNormal = 0;
constexpr int32_t kLayerAbove = 3;
constexpr int32_t kLayerDock = 20;
constexpr int32_t kLayerNotification = 25;
constexpr int32_t kLayerPopup = 101;
constexpr int32_t kLayerDesktop = -1000;

// The title of this program's own clock windows.
constexpr std::wstring_view kClockTitle = L"Tarnvel";

// Waits for the reply (or error) of one request until the deadline. Several
// threads may share the connection: another one may read our reply into
// xcb's queue, so the wait looks again at short intervals.
bool waitReply(xcb_connection_t* c, unsigned seq, Deadline deadline, void** reply, xcb_generic_error_t** error) {
    *reply = nullptr;
    *error = nullptr;
    while (true) {
        if (xcb_poll_for_reply(c, seq, reply, error))
            return *reply != nullptr || *error != nullptr;
        if (xcb_connection_has_error(c))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1)));
    }
}

// The errors that tell that a request's window has gone (destroyed since the
// list was read): the window is then rightly left out. Any other error means
// the desktop could not be read as it is.
bool windowGone(uint8_t errorCode) {
    return errorCode == XCB_WINDOW || errorCode == XCB_DRAWABLE;
}

// The requests of one round, read in order; what is not read is discarded.
class Round {
public:
    explicit Round(xcb_connection_t* c) : m_c(c) {}
    ~Round() {
        for (size_t i = m_next; i < m_seqs.size(); ++i)
            xcb_discard_reply(m_c, m_seqs[i]);
    }
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

    // optional: a look-up the pass can do without, whose every error counts
    // as no answer (the server's idea of a client's process).
    size_t add(unsigned seq, bool optional = false) {
        m_seqs.push_back(seq);
        m_optional.push_back(optional);
        return m_seqs.size() - 1;
    }
    // Reads the reply of request i (requests are read in the order added).
    // False when the pass must give up: the deadline, a broken connection, or
    // an error other than the window's being gone. A request whose window has
    // gone gives true with a null reply.
    template <typename T>
    bool take(size_t i, Deadline deadline, XPtr<T>& out) {
        out.reset();
        if (m_failed || i != m_next)
            return false;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const bool ok = waitReply(m_c, m_seqs[i], deadline, &reply, &error);
        const uint8_t errorCode = error ? error->error_code : 0;
        std::free(error);
        if (!ok) {
            m_failed = true;
            if (reply == nullptr) {
                xcb_discard_reply(m_c, m_seqs[i]);
                ++m_next;
            }
            return false;
        }
        ++m_next;
        if (errorCode != 0 && !windowGone(errorCode) && !m_optional[i]) {
            m_failed = true;
            std::free(reply);
            return false;
        }
        out.reset(static_cast<T*>(reply));
        return true;
    }

private:
    xcb_connection_t* m_c;
    std::vector<unsigned> m_seqs;
    std::vector<bool> m_optional;
    size_t m_next = 0;
    bool m_failed = false;
};

// What the requests about one window answered, in groups that are read again
// when an event says they may have changed (stale).
enum Field : uint32_t {
    F_NAME = 1u << 0,      // _NET_WM_NAME
    F_CLASS = 1u << 1,     // WM_CLASS
    F_PID = 1u << 2,       // _NET_WM_PID and the server's client id
    F_ATTR = 1u << 3,      // map state, override-redirect, window class
    F_GEOM = 1u << 4,      // size
    F_POS = 1u << 5,       // position on the root
    F_OPACITY = 1u << 6,
    F_EXTENTS = 1u << 7,   // frame extents
    F_TRANSIENT = 1u << 8,
    F_STATE = 1u << 9,
    F_TYPE = 1u << 10,
    F_LEGACY_NAME = 1u << 11, // WM_NAME, which counts only without a UTF-8 _NET_WM_NAME
    F_ALL = (1u << 12) - 1,
    F_GEOMETRY = F_GEOM | F_POS,
};

struct WindowData {
    XPtr<xcb_get_property_reply_t> netName, legacyName, cls, pid, opacity, extents, transient, state, type;
    XPtr<xcb_res_query_client_ids_reply_t> ids;
    XPtr<xcb_get_window_attributes_reply_t> attr;
    XPtr<xcb_get_geometry_reply_t> geom;
    XPtr<xcb_translate_coordinates_reply_t> pos;
    uint32_t stale = F_ALL;
    bool selected = false;      // its events are selected
    int32_t lastPid = 0;        // the owner the last pass found
    // The program of a window without a class, from /proc, for the owner it was read for.
    bool exeRead = false;
    int32_t exePid = 0;
    std::string exeBase;
    // The owner part of the description (class, title, process), made from the
    // replies above and kept until one of them is read again: a steady pass
    // converts no text.
    std::optional<SourceWindow> owner;
    // The pre-filter's verdict on the owner part, and which filter gave it.
    const void* verdictOf = nullptr;
    bool verdict = false;
};

enum RootField : uint32_t { R_STACK = 1, R_CHECK = 2, R_DESK = 4, R_WORK = 8, R_MON = 16, R_ALL = 31 };

struct RootData {
    XPtr<xcb_get_property_reply_t> stack, check, desk, work;
    XPtr<xcb_randr_get_monitors_reply_t> monitors;
    uint32_t stale = R_ALL;
};

// What /proc told about one process.
struct ProcData {
    std::optional<std::wstring> path;
    std::optional<std::wstring> docs;
};

// The desktop a pass reads from: the connection's cache, or made for one call.
struct DesktopState {
    RootData root;
    std::unordered_map<xcb_window_t, WindowData> windows;
    std::unordered_map<int32_t, ProcData> procs;
    // The window list of the last pass, bottom to top (own windows included).
    std::vector<xcb_window_t> lastOrder;

    // Counts the changes the events reported: a text written while it had
    // the same count answers for the desktop as it is.
    uint64_t generation = 0;
    struct KeptText {
        int mode;
        uint64_t generation;
        std::string text;
    };
    std::vector<KeptText> texts;

    // Everything is read again by the next pass.
    void dropAll() {
        root.stale = R_ALL;
        for (auto& [id, d] : windows) {
            d.stale = F_ALL;
            d.exeRead = false;
        }
        procs.clear();
        ++generation;
    }
    void staleAll(uint32_t fields) {
        for (auto& [id, d] : windows)
            d.stale |= fields;
        ++generation;
    }
    void mark(uint32_t& stale, uint32_t fields) {
        if (fields) {
            stale |= fields;
            ++generation;
        }
    }
    WindowData* find(xcb_window_t w) {
        auto it = windows.find(w);
        return it == windows.end() ? nullptr : &it->second;
    }
};

// One connection to the display, shared by all calls and opened again after it broke.
class Connection {
public:
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    uint16_t rootWidth = 0;
    uint16_t rootHeight = 0;
    xcb_atom_t atoms[A_COUNT] = {};
    bool hasMonitors = false; // RandR 1.5
    bool hasRes = false;      // X-Resource 1.2

    ~Connection() {
        {
            std::lock_guard lock(m_idleMutex);
            m_stopping = true;
        }
        m_idleCv.notify_all();
        if (m_idleThread.joinable())
            m_idleThread.join();
        if (c)
            xcb_disconnect(c);
    }

    // The desktop as the last passes read it, kept current from the events
    // selected while calls come; one caller at a time uses it.
    std::mutex stateMutex;
    DesktopState state;
    bool listening = false;          // events are selected (under stateMutex)
    uint8_t randrEventBase = 0;      // first RandR event code, 0 without RandR

    // Marks a call; the idle watch stops listening when none came for a while.
    void touched() {
        m_lastUse.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_relaxed);
        std::lock_guard lock(m_idleMutex);
        // An armed watch wakes at its deadline and finds the newer call there;
        // waking it on every call would cost a thread switch per pass.
        const bool wasArmed = m_idleArmed;
        m_idleArmed = true;
        if (!m_idleThread.joinable())
            m_idleThread = std::thread([this] { idleWatch(); });
        if (!wasArmed)
            m_idleCv.notify_all();
    }

    static std::shared_ptr<Connection> get(Deadline deadline) {
        static std::mutex mutex;
        static std::shared_ptr<Connection> current;
        std::lock_guard lock(mutex);
        if (current && !xcb_connection_has_error(current->c))
            return current;
        current.reset();
        auto conn = std::make_shared<Connection>();
        if (!conn->open(deadline))
            return nullptr;
        current = conn;
        return current;
    }

private:
    bool open(Deadline deadline) {
        int screenNo = 0;
        c = xcb_connect(nullptr, &screenNo);
        if (!c || xcb_connection_has_error(c))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(c);
        auto it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNo && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return false;
        root = it.data->root;
        rootWidth = it.data->width_in_pixels;
        rootHeight = it.data->height_in_pixels;

        xcb_prefetch_extension_data(c, &xcb_randr_id);
        xcb_prefetch_extension_data(c, &xcb_res_id);
        Round round(c);
        size_t atomIdx[A_COUNT];
        for (int i = 0; i < A_COUNT; ++i)
            atomIdx[i] = round.add(xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]).sequence);
        const xcb_query_extension_reply_t* randrExt = xcb_get_extension_data(c, &xcb_randr_id);
        const xcb_query_extension_reply_t* resExt = xcb_get_extension_data(c, &xcb_res_id);
        size_t randrIdx = SIZE_MAX;
        size_t resIdx = SIZE_MAX;
        if (randrExt && randrExt->present)
            randrIdx = round.add(xcb_randr_query_version(c, 1, 5).sequence);
        if (resExt && resExt->present)
            resIdx = round.add(xcb_res_query_version(c, 1, 2).sequence);
        if (randrExt && randrExt->present)
            randrEventBase = randrExt->first_event;
        xcb_flush(c);
        for (int i = 0; i < A_COUNT; ++i) {
            XPtr<xcb_intern_atom_reply_t> r;
            if (!round.take(atomIdx[i], deadline, r))
                return false;
            atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        if (randrIdx != SIZE_MAX) {
            XPtr<xcb_randr_query_version_reply_t> r;
            if (!round.take(randrIdx, deadline, r))
                return false;
            hasMonitors = r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
        }
        if (resIdx != SIZE_MAX) {
            XPtr<xcb_res_query_version_reply_t> r;
            if (!round.take(resIdx, deadline, r))
                return false;
            hasRes = r && (r->server_major > 1 || (r->server_major == 1 && r->server_minor >= 2));
        }
        return true;
    }

    // Stops listening once no call has come for the idle limit, so that no
    // events pile up on the connection while nobody asks (detection stopped).
    void idleWatch();

    std::atomic<SteadyClock::rep> m_lastUse{0};
    std::mutex m_idleMutex;
    std::condition_variable m_idleCv;
    std::thread m_idleThread;
    bool m_idleArmed = false;
    bool m_stopping = false;
};

template <typename T>
const T* propValues(const xcb_get_property_reply_t* r, size_t& count) {
    count = 0;
    if (!r || r->type == XCB_ATOM_NONE || r->format != sizeof(T) * 8)
        return nullptr;
    count = static_cast<size_t>(xcb_get_property_value_length(r)) / sizeof(T);
    return static_cast<const T*>(xcb_get_property_value(r));
}

std::string propText(const xcb_get_property_reply_t* r) {
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<size_t>(xcb_get_property_value_length(r)));
}

std::string lower(std::string s) {
    for (char& ch : s)
        ch = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
    return s;
}

// The application identifier under which the presentation programs are known
// to the rest of the system; empty for every other program.
std::wstring knownAppId(const std::string& instance, const std::string& cls) {
    for (const std::string& raw : {instance, cls}) {
        const std::string n = lower(raw);
        if (n.empty())
            continue;
        if (n.starts_with("libreoffice") || n == "soffice" || n == "soffice.bin")
            return L"org.libreoffice.script";
        if (n.starts_with("chromium") || n.starts_with("google-chrome"))
            return L"com.google.Chrome";
        if (n == "wpp" || n == "wps" || n == "et" || n == "wpspdf" || n == "wpsoffice")
            return L"com.kingsoft.wpsoffice.mac.global";
    }
    return {};
}

// The process of a local client, as the server knows it; 0 when unknown.
int32_t resPid(const xcb_res_query_client_ids_reply_t* ids) {
    if (!ids)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem; xcb_res_client_id_value_next(&it)) {
        const auto& [clientId, length] = *it.data;  // which id this entry carries, and its size in bytes
        if ((clientId.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length >= sizeof(uint32_t))
            return static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

// --- Reading the desktop ----------------------------------------------------

constexpr uint32_t kWindowEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr uint32_t kRootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr uint16_t kRandrEvents = XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                                  | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE;

std::atomic<int> g_idleLimitMs{3000};

// Selects events on a window; an error (the window has gone) is dropped with
// the request, so that no error ever reaches the event queue.
void selectEvents(xcb_connection_t* c, xcb_window_t w, uint32_t mask) {
    xcb_discard_reply(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &mask).sequence);
}

// The window field a property belongs to; 0 for properties no pass reads.
uint32_t fieldOfProperty(const Connection& conn, xcb_atom_t a) {
    const auto& at = conn.atoms;
    if (a == at[A_NET_WM_NAME] || a == XCB_ATOM_WM_NAME)
        return F_NAME | F_LEGACY_NAME;
    if (a == XCB_ATOM_WM_CLASS)
        return F_CLASS;
    if (a == at[A_NET_WM_PID])
        return F_PID;
    if (a == at[A_NET_WM_WINDOW_OPACITY])
        return F_OPACITY;
    if (a == at[A_NET_FRAME_EXTENTS])
        return F_EXTENTS;
    if (a == XCB_ATOM_WM_TRANSIENT_FOR)
        return F_TRANSIENT;
    if (a == at[A_NET_WM_STATE])
        return F_STATE;
    if (a == at[A_NET_WM_WINDOW_TYPE])
        return F_TYPE;
    return 0;
}

uint32_t rootFieldOfProperty(const Connection& conn, xcb_atom_t a) {
    const auto& at = conn.atoms;
    if (a == at[A_NET_CLIENT_LIST_STACKING])
        return R_STACK;
    if (a == at[A_NET_SUPPORTING_WM_CHECK])
        return R_CHECK;
    if (a == at[A_NET_CURRENT_DESKTOP])
        return R_DESK;
    if (a == at[A_NET_WORKAREA])
        return R_WORK;
    return 0;
}

// Marks what one event may have changed; false for an event the cache cannot
// account for (an error, a new screen layout, anything unexpected).
bool applyEvent(const Connection& conn, DesktopState& st, const xcb_generic_event_t* ev) {
    const uint8_t type = ev->response_type & 0x7f;
    const xcb_window_t root = conn.root;
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
        if (e->window == root)
            st.mark(st.root.stale, rootFieldOfProperty(conn, e->atom));
        else if (WindowData* d = st.find(e->window))
            st.mark(d->stale, fieldOfProperty(conn, e->atom));
        return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
        if (e->window == root)
            return false; // the screen itself changed
        if (e->event == root)
            st.staleAll(F_POS); // a frame moved: the windows in it moved on the root
        if (WindowData* d = st.find(e->window))
            st.mark(d->stale, F_GEOMETRY);
        return true;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_gravity_notify_event_t*>(ev);
        if (e->event == root)
            st.staleAll(F_POS);
        if (WindowData* d = st.find(e->window))
            st.mark(d->stale, F_POS);
        return true;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        // Both events begin with the event and the window.
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
        if (e->event == root)
            st.staleAll(F_ATTR); // a frame: whether the windows in it are viewable
        if (WindowData* d = st.find(e->window))
            st.mark(d->stale, F_ATTR);
        return true;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
        if (e->event == root)
            st.staleAll(F_ATTR | F_POS);
        if (WindowData* d = st.find(e->window))
            st.mark(d->stale, F_ATTR | F_GEOMETRY);
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
        if (WindowData* d = st.find(e->window)) {
            st.mark(d->stale, F_ALL);
            d->selected = false;
        }
        return true;
    }
    case XCB_CREATE_NOTIFY:  // new windows are found through the stacking list
    case XCB_CLIENT_MESSAGE: // requests to the window manager, seen through the root
    case XCB_MAPPING_NOTIFY: // keyboard mapping, sent to every client
        return true;
    default:
        return false;
    }
}

// Reads the events that arrived (never waiting) and marks what they touched.
void drainEvents(const Connection& conn, DesktopState& st) {
    bool sure = true;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn.c)) {
        if (sure && !applyEvent(conn, st, ev))
            sure = false;
        std::free(ev);
    }
    if (!sure)
        st.dropAll();
}

void discardEvents(xcb_connection_t* c) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c))
        std::free(ev);
}

// The requests of one window's stale fields, and their replies.
struct WindowRound {
    xcb_window_t id = 0;
    uint32_t fields = 0;
    size_t q[14] = {};
};

void sendWindow(Round& r, const Connection& conn, xcb_window_t w, uint32_t fields, WindowRound& wr) {
    xcb_connection_t* c = conn.c;
    const auto& atoms = conn.atoms;
    wr.id = w;
    wr.fields = fields;
    auto& q = wr.q;
    if (fields & F_NAME)
        q[0] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_NAME], atoms[A_UTF8_STRING], 0, 1024).sequence);
    if (fields & F_LEGACY_NAME)
        q[1] = r.add(xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024).sequence);
    if (fields & F_CLASS)
        q[2] = r.add(xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256).sequence);
    if (fields & F_PID) {
        q[3] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_PID], XCB_ATOM_CARDINAL, 0, 1).sequence);
        if (conn.hasRes) {
            xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            q[4] = r.add(xcb_res_query_client_ids(c, 1, &wanted).sequence, true);
        }
    }
    if (fields & F_ATTR)
        q[5] = r.add(xcb_get_window_attributes(c, w).sequence);
    if (fields & F_GEOM)
        q[6] = r.add(xcb_get_geometry(c, w).sequence);
    if (fields & F_POS)
        q[7] = r.add(xcb_translate_coordinates(c, w, conn.root, 0, 0).sequence);
    if (fields & F_OPACITY)
        q[8] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_WINDOW_OPACITY], XCB_ATOM_CARDINAL, 0, 1).sequence);
    if (fields & F_EXTENTS)
        q[9] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_FRAME_EXTENTS], XCB_ATOM_CARDINAL, 0, 4).sequence);
    if (fields & F_TRANSIENT)
        q[10] = r.add(xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1).sequence);
    if (fields & F_STATE)
        q[11] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_STATE], XCB_ATOM_ATOM, 0, 64).sequence);
    if (fields & F_TYPE)
        q[12] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 0, 16).sequence);
}

// False when the pass must give up (deadline or broken connection).
bool readWindow(Round& r, const Connection& conn, Deadline dl, const WindowRound& wr, WindowData& d) {
    const uint32_t f = wr.fields;
    const auto& q = wr.q;
    if (((f & F_NAME) && !r.take(q[0], dl, d.netName)) || ((f & F_LEGACY_NAME) && !r.take(q[1], dl, d.legacyName)))
        return false;
    if ((f & F_CLASS) && !r.take(q[2], dl, d.cls))
        return false;
    if (f & F_PID) {
        if (!r.take(q[3], dl, d.pid))
            return false;
        if (conn.hasRes && !r.take(q[4], dl, d.ids))
            return false;
    }
    if (((f & F_ATTR) && !r.take(q[5], dl, d.attr)) || ((f & F_GEOM) && !r.take(q[6], dl, d.geom))
        || ((f & F_POS) && !r.take(q[7], dl, d.pos)) || ((f & F_OPACITY) && !r.take(q[8], dl, d.opacity))
        || ((f & F_EXTENTS) && !r.take(q[9], dl, d.extents)) || ((f & F_TRANSIENT) && !r.take(q[10], dl, d.transient))
        || ((f & F_STATE) && !r.take(q[11], dl, d.state)) || ((f & F_TYPE) && !r.take(q[12], dl, d.type)))
        return false;
    d.stale &= ~f;
    if (f & (F_PID | F_CLASS))
        d.exeRead = false;
    if (f & (F_NAME | F_LEGACY_NAME | F_CLASS | F_PID)) {
        d.owner.reset();
        d.verdictOf = nullptr;
    }
    return true;
}

// The windows of one pass, bottom to top, and which of them count only as
// this program's own clock windows.
struct WindowOrder {
    std::vector<xcb_window_t> ids;
    std::vector<bool> ownOnly;
    bool fromTree = false;
};

constexpr uint32_t kOwnerFields = F_NAME | F_CLASS | F_PID;

// Whether the title is WM_NAME: the UTF-8 _NET_WM_NAME is not there (not yet read).
bool needsLegacyName(const Connection& conn, const WindowData& d) {
    return !d.netName || d.netName->type != conn.atoms[A_UTF8_STRING];
}

bool ownerKept(const Connection& conn, WindowData& d, const PreFilter& mayKeep, xcb_window_t id);

// Brings the state up to date for one pass: the root's stale fields, the
// window list, and every stale field of its windows. While listening, the
// windows' events are selected before they are read, so that no change after
// the read goes unseen. With a pre-filter, the owner fields are read first and
// the rest only for the windows it keeps (the others keep their stale marks
// until it keeps them). False when the pass must give up.
bool refresh(const Connection& conn, DesktopState& st, bool listen, const PreFilter& mayKeep, Deadline dl,
             WindowOrder& order, std::unordered_set<int32_t>& touchedPids,
             std::unordered_set<xcb_window_t>& touchedWindows) {
    const bool wantOwn = !mayKeep;
    xcb_connection_t* c = conn.c;
    const xcb_window_t root = conn.root;
    const auto& atoms = conn.atoms;
    RootData& rd = st.root;

    // The root; and in the unfiltered lists the top-level windows, for the
    // program's own clock windows, which are override-redirect and so in no
    // window manager's list. They are read afresh by each such pass.
    {
        Round r(c);
        const uint32_t f = rd.stale | (conn.hasMonitors ? 0u : uint32_t(R_MON));
        const size_t iStack = (f & R_STACK) ? r.add(xcb_get_property(c, 0, root, atoms[A_NET_CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 0, 1u << 16).sequence) : 0;
        const size_t iCheck = (f & R_CHECK) ? r.add(xcb_get_property(c, 0, root, atoms[A_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 0, 1).sequence) : 0;
        const size_t iDesk = (f & R_DESK) ? r.add(xcb_get_property(c, 0, root, atoms[A_NET_CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 0, 1).sequence) : 0;
        const size_t iWork = (f & R_WORK) ? r.add(xcb_get_property(c, 0, root, atoms[A_NET_WORKAREA], XCB_ATOM_CARDINAL, 0, 4096).sequence) : 0;
        const size_t iMon = (conn.hasMonitors && (f & R_MON)) ? r.add(xcb_randr_get_monitors(c, root, 1).sequence) : 0;
        size_t cachedCount = 0;
        // The stacking list read before is empty: no window manager keeps one.
        const bool cachedEmpty = !(f & R_STACK) && (!propValues<xcb_window_t>(rd.stack.get(), cachedCount) || cachedCount == 0);
        const bool askTree = wantOwn || cachedEmpty;
        const size_t iTree = askTree ? r.add(xcb_query_tree(c, root).sequence) : 0;
        xcb_flush(c);
        if (((f & R_STACK) && !r.take(iStack, dl, rd.stack)) || ((f & R_CHECK) && !r.take(iCheck, dl, rd.check))
            || ((f & R_DESK) && !r.take(iDesk, dl, rd.desk)) || ((f & R_WORK) && !r.take(iWork, dl, rd.work))
            || (conn.hasMonitors && (f & R_MON) && !r.take(iMon, dl, rd.monitors)))
            return false;
        rd.stale = 0;

        size_t n = 0;
        const xcb_window_t* list = propValues<xcb_window_t>(rd.stack.get(), n);
        XPtr<xcb_query_tree_reply_t> tree;
        if (askTree && !r.take(iTree, dl, tree))
            return false;
        if (!askTree && (!list || n == 0)) {
            // The stacking list has just gone: the top-level windows after all.
            Round rt(c);
            const size_t i = rt.add(xcb_query_tree(c, root).sequence);
            xcb_flush(c);
            if (!rt.take(i, dl, tree))
                return false;
        }
        const xcb_window_t* kids = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        const size_t kidCount = tree ? static_cast<size_t>(xcb_query_tree_children_length(tree.get())) : 0;
        if (list && n > 0) {
            order.ids.assign(list, list + n);
            order.ownOnly.assign(n, false);
            if (wantOwn && kids) {
                // Override-redirect top-level windows (frames and menus are
                // not); the attributes say which.
                Round ra(c);
                std::vector<size_t> idx(kidCount);
                for (size_t i = 0; i < kidCount; ++i)
                    idx[i] = ra.add(xcb_get_window_attributes(c, kids[i]).sequence);
                xcb_flush(c);
                for (size_t i = 0; i < kidCount; ++i) {
                    XPtr<xcb_get_window_attributes_reply_t> attr;
                    if (!ra.take(idx[i], dl, attr))
                        return false;
                    if (attr && attr->override_redirect && attr->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
                        order.ids.push_back(kids[i]);
                        order.ownOnly.push_back(true);
                    }
                }
            }
        } else {
            // No window manager that keeps a stacking list: the top-level
            // windows, read afresh each time.
            order.fromTree = true;
            order.ids.assign(kids, kids + kidCount);
            order.ownOnly.assign(kidCount, false);
        }
    }

    // Windows that left the list are forgotten (the same list as the last
    // pass's holds the same windows).
    if (order.ids != st.lastOrder) {
        std::unordered_set<xcb_window_t> present(order.ids.begin(), order.ids.end());
        for (auto it = st.windows.begin(); it != st.windows.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            if (listen && it->second.selected)
                selectEvents(c, it->first, 0);
            touchedPids.insert(it->second.lastPid);
            it = st.windows.erase(it);
        }
        st.lastOrder = order.ids;
    }

    // The stale fields of the windows: with a pre-filter the owner fields in
    // a first round, else every stale field in one round.
    const bool twoRounds = mayKeep && !order.fromTree;
    std::vector<WindowRound> rounds;
    auto send = [&](Round& r, xcb_window_t w, WindowData& d, uint32_t fields) {
        if (fields & ~F_GEOMETRY) {
            touchedPids.insert(d.lastPid);
            touchedWindows.insert(w);
        }
        rounds.emplace_back();
        sendWindow(r, conn, w, fields, rounds.back());
    };
    auto readAll = [&](Round& r) {
        xcb_flush(c);
        for (const WindowRound& wr : rounds)
            if (!readWindow(r, conn, dl, wr, st.windows[wr.id]))
                return false;
        rounds.clear();
        return true;
    };
    {
        Round r(c);
        for (xcb_window_t w : order.ids) {
            WindowData& d = st.windows[w];
            if (order.fromTree || !listen) {
                d.stale = F_ALL;
                d.exeRead = false;
            }
            if (listen && !order.fromTree && !d.selected) {
                selectEvents(c, w, kWindowEvents);
                d.selected = true;
                d.stale = F_ALL;
            }
            uint32_t fields = d.stale;
            if (twoRounds) {
                // WM_NAME only where the UTF-8 title is known to be missing;
                // else after it has been read.
                fields &= kOwnerFields;
                if ((d.stale & F_LEGACY_NAME) && !(d.stale & F_NAME) && needsLegacyName(conn, d))
                    fields |= F_LEGACY_NAME;
            }
            if (fields)
                send(r, w, d, fields);
        }
        if (!readAll(r))
            return false;
    }
    if (twoRounds) {
        // WM_NAME where the UTF-8 title turned out missing; where it is
        // there, WM_NAME is not needed.
        Round r(c);
        for (xcb_window_t w : order.ids) {
            WindowData& d = st.windows[w];
            if (!(d.stale & F_LEGACY_NAME))
                continue;
            if (needsLegacyName(conn, d)) {
                send(r, w, d, F_LEGACY_NAME);
            } else {
                d.stale &= ~F_LEGACY_NAME;
                d.legacyName.reset();
            }
        }
        if (!readAll(r))
            return false;
    }
    if (twoRounds) {
        Round r(c);
        for (xcb_window_t w : order.ids) {
            WindowData& d = st.windows[w];
            if (d.stale != 0 && ownerKept(conn, d, mayKeep, w))
                send(r, w, d, d.stale);
        }
        if (!readAll(r))
            return false;
    }
    return true;
}

// Which filter a kept verdict came from: a plain function by its address, any
// other callable (the list's own capture-free lambdas) by its type.
const void* filterKey(const PreFilter& f) {
    if (const auto* fn = f.target<bool (*)(const SourceWindow&)>())
        return reinterpret_cast<const void*>(*fn);
    return &f.target_type();
}

// The owner part of a window's description: application, title and process.
// False when the replies are missing (a window destroyed since the list was read).
bool describeOwner(const Connection& conn, WindowData& d, SourceWindow& w) {
    const auto& atoms = conn.atoms;
    if (!d.netName || !d.cls)
        return false;
    std::string instance;
    std::string klass;
    {
        const std::string raw = propText(d.cls.get());
        const size_t nul = raw.find('\0');
        instance = raw.substr(0, nul);
        if (nul != std::string::npos) {
            const size_t end = raw.find('\0', nul + 1);
            klass = raw.substr(nul + 1, end == std::string::npos ? std::string::npos : end - nul - 1);
        }
    }
    w.appName = latin1ToWide(klass);
    w.appId = knownAppId(instance, klass);
    if (w.appId.empty())
        w.appId = latin1ToWide(instance);
    if (d.netName->type == atoms[A_UTF8_STRING])
        w.title = utf8ToWide(propText(d.netName.get()));
    else if (d.legacyName && d.legacyName->type == XCB_ATOM_STRING)
        w.title = latin1ToWide(propText(d.legacyName.get()));
    else
        w.title = utf8ToWide(propText(d.legacyName.get()));

    // The owning process: the property, else what the server knows.
    size_t k = 0;
    int32_t pid = 0;
    if (const uint32_t* p = propValues<uint32_t>(d.pid.get(), k); p && k >= 1)
        pid = static_cast<int32_t>(p[0]);
    if (pid <= 0)
        pid = resPid(d.ids.get());
    w.pid = pid;
    w.hasOwner = !instance.empty() || !klass.empty();
    if (!w.hasOwner) {
        // Without a class the process also names the program.
        w.hasOwner = pid > 0;
        if (w.hasOwner) {
            if (!d.exeRead || d.exePid != pid) {
                const std::string exe = linux_proc::executablePath(pid);
                d.exeBase = exe.substr(exe.rfind('/') + 1);
                d.exePid = pid;
                d.exeRead = true;
            }
            w.appName = utf8ToWide(d.exeBase);
            w.appId = knownAppId(d.exeBase, {});
        }
    }
    return true;
}

// Describes the owner part where it is not yet, and tells whether the window
// is listed as far as the owner part tells: false when it is gone, without an
// owner, or left out by the pre-filter.
bool ownerKept(const Connection& conn, WindowData& d, const PreFilter& mayKeep, xcb_window_t id) {
    if (!d.owner) {
        SourceWindow owner;
        if (!describeOwner(conn, d, owner))
            return false;
        d.owner = std::move(owner);
    }
    d.lastPid = d.owner->pid;
    if (!d.owner->hasOwner)
        return false;
    // The pre-filter sees the window as far as it is described here; its
    // verdict holds until the owner part is read again, and the windows it
    // leaves out cost no copy.
    if (mayKeep) {
        const void* key = filterKey(mayKeep);
        if (d.verdictOf != key) {
            d.owner->id = id;
            d.verdict = mayKeep(*d.owner);
            d.verdictOf = key;
        }
        if (!d.verdict)
            return false;
    }
    return true;
}

// Fills the window from what its requests answered; false when it is not
// listed (gone, without an owner, or left out by the pre-filter).
bool describeWindow(const Connection& conn, WindowData& d, bool ewmhManager, const PreFilter& mayKeep,
                    SourceWindow& w) {
    const auto& atoms = conn.atoms;
    if (!ownerKept(conn, d, mayKeep, static_cast<xcb_window_t>(w.id)))
        return false;
    const uint64_t id = w.id;
    w = *d.owner;
    w.id = id;

    size_t k = 0;
    if (!d.attr || !d.geom || !d.pos)
        return false;
    if (const xcb_window_t* t = propValues<xcb_window_t>(d.transient.get(), k); t && k >= 1)
        w.parent = t[0];
    bool fullScreen = false;
    bool hidden = false;
    bool above = false;
    if (const xcb_atom_t* st = propValues<xcb_atom_t>(d.state.get(), k)) {
        for (size_t j = 0; j < k; ++j) {
            fullScreen |= st[j] == atoms[A_NET_WM_STATE_FULLSCREEN];
            hidden |= st[j] == atoms[A_NET_WM_STATE_HIDDEN];
            above |= st[j] == atoms[A_NET_WM_STATE_ABOVE];
        }
    }
    w.layer = above ? kLayerAbove : kLayerNormal;
    if (const xcb_atom_t* t = propValues<xcb_atom_t>(d.type.get(), k); t && k >= 1) {
        const xcb_atom_t t0 = t[0];
        if (t0 == atoms[A_NET_WM_WINDOW_TYPE_DESKTOP])
            w.layer = kLayerDesktop;
        else if (t0 == atoms[A_NET_WM_WINDOW_TYPE_DOCK])
            w.layer = kLayerDock;
        else if (t0 == atoms[A_NET_WM_WINDOW_TYPE_NOTIFICATION])
            w.layer = kLayerNotification;
        else if (t0 == atoms[A_NET_WM_WINDOW_TYPE_MENU] || t0 == atoms[A_NET_WM_WINDOW_TYPE_POPUP_MENU]
                 || t0 == atoms[A_NET_WM_WINDOW_TYPE_DROPDOWN_MENU] || t0 == atoms[A_NET_WM_WINDOW_TYPE_TOOLTIP])
            w.layer = kLayerPopup;
    }
    uint32_t ext[4] = {0, 0, 0, 0}; // left, right, top, bottom
    if (const uint32_t* e = propValues<uint32_t>(d.extents.get(), k); e && k >= 4)
        std::copy(e, e + 4, ext);
    w.frame = Frame{double(d.pos->dst_x) - ext[0], double(d.pos->dst_y) - ext[2],
                    double(d.geom->width) + ext[0] + ext[1], double(d.geom->height) + ext[2] + ext[3]};
    w.onScreen = d.attr->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
    if (ewmhManager)
        w.wmFullScreen = fullScreen;
    w.alpha = 1.0f;
    if (const uint32_t* o = propValues<uint32_t>(d.opacity.get(), k); o && k >= 1)
        w.alpha = static_cast<float>(double(o[0]) / 4294967295.0);
    return true;
}

class X11Source final : public WindowSource {
public:
    explicit X11Source(bool cached) : m_cached(cached) {}

    bool query(SourceSnapshot& out, std::chrono::milliseconds limit, const PreFilter& mayKeep) override;
    const std::string* keptText(int mode, std::chrono::milliseconds limit) override;
    void keepText(int mode, const std::string& text) override;

    std::wstring processPath(int32_t pid) override {
        ProcData* p = procData(pid);
        if (!p)
            return utf8ToWide(linux_proc::executablePath(pid));
        if (!p->path)
            p->path = utf8ToWide(linux_proc::executablePath(pid));
        return *p->path;
    }
    std::wstring openDocuments(int32_t pid) override {
        ProcData* p = procData(pid);
        if (!p)
            return utf8ToWide(linux_proc::openDocuments(pid));
        if (!p->docs)
            p->docs = utf8ToWide(linux_proc::openDocuments(pid));
        return *p->docs;
    }
    bool hasCloseButton(int32_t pid, const Frame& frame) override {
        // Where the window manager draws a title bar, it carries the close button.
        for (const auto& t : m_titleBars)
            if (t.pid == pid && t.frame.x == frame.x && t.frame.y == frame.y && t.frame.width == frame.width
                && t.frame.height == frame.height)
                return t.hasTitleBar;
        return true;
    }
    bool writesBackToFront() const override { return true; }
    bool namesDocumentsByFile() const override { return true; }

private:
    // Opens the connection and takes the kept list, reading the events that
    // arrived; once per call. False without a connection.
    bool begin(Deadline deadline);
    bool pass(Connection& conn, DesktopState& st, bool listen, Deadline deadline, const PreFilter& mayKeep,
              SourceSnapshot& out);
    // /proc answers are kept with the cache for the processes whose windows
    // did not change; the lock of the cache is held for the whole call.
    ProcData* procData(int32_t pid) { return m_locked ? &m_conn->state.procs[pid] : nullptr; }

    struct TitleBar {
        int32_t pid;
        Frame frame;
        bool hasTitleBar;
    };
    std::vector<TitleBar> m_titleBars;
    bool m_cached;
    std::shared_ptr<Connection> m_conn;
    std::unique_lock<std::mutex> m_lock; // the cache, while this call uses it
    bool m_locked = false;
    bool m_begun = false;
    bool m_connected = false;
    uint64_t m_generation = 0; // the kept list's change count when this call began
    // The pass of this call read nothing but what the events marked (no
    // top-level tree, which is read afresh each time), so its text may be kept.
    bool m_repeatable = false;
};

void Connection::idleWatch() {
    std::unique_lock lock(m_idleMutex);
    while (!m_stopping) {
        if (!m_idleArmed) {
            m_idleCv.wait(lock, [&] { return m_stopping || m_idleArmed; });
            continue;
        }
        const auto limit = std::chrono::milliseconds(g_idleLimitMs.load());
        const auto last = SteadyClock::time_point(SteadyClock::duration(m_lastUse.load(std::memory_order_relaxed)));
        const auto due = last + limit;
        if (SteadyClock::now() < due) {
            m_idleCv.wait_until(lock, due + std::chrono::milliseconds(10));
            continue;
        }
        m_idleArmed = false;
        lock.unlock();
        {
            // A call that runs now keeps listening; it marks itself when done.
            std::unique_lock busy(stateMutex, std::try_to_lock);
            if (busy && listening
                && SteadyClock::now() >= SteadyClock::time_point(SteadyClock::duration(m_lastUse.load())) + limit) {
                selectEvents(c, root, 0);
                if (randrEventBase)
                    xcb_discard_reply(c, xcb_randr_select_input_checked(c, root, 0).sequence);
                for (auto& [id, d] : state.windows)
                    if (d.selected)
                        selectEvents(c, id, 0);
                xcb_flush(c);
                state = DesktopState();
                listening = false;
                discardEvents(c);
            } else if (listening) {
                std::lock_guard again(m_idleMutex);
                m_idleArmed = true;
            }
        }
        lock.lock();
    }
}

bool X11Source::pass(Connection& conn, DesktopState& st, bool listen, Deadline deadline, const PreFilter& mayKeep,
                     SourceSnapshot& out) {
    WindowOrder order;
    std::unordered_set<int32_t> touchedPids;
    std::unordered_set<xcb_window_t> touchedWindows;
    m_repeatable = false;
    if (!refresh(conn, st, listen, mayKeep, deadline, order, touchedPids, touchedWindows)) {
        st.dropAll();
        return false;
    }
    m_repeatable = listen && mayKeep && !order.fromTree;

    // Displays and the area their bars leave free.
    const RootData& rd = st.root;
    std::vector<Frame> monitorFrames;
    if (rd.monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(rd.monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
            monitorFrames.push_back(Frame{double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)});
    }
    if (monitorFrames.empty())
        monitorFrames.push_back(Frame{0, 0, double(conn.rootWidth), double(conn.rootHeight)});
    size_t n = 0;
    std::optional<Frame> workArea;
    if (const uint32_t* w = propValues<uint32_t>(rd.work.get(), n); w && n >= 4) {
        size_t d = 0;
        size_t dn = 0;
        if (const uint32_t* cd = propValues<uint32_t>(rd.desk.get(), dn); cd && dn >= 1)
            d = cd[0];
        if ((d + 1) * 4 > n)
            d = 0;
        workArea = Frame{double(int32_t(w[d * 4])), double(int32_t(w[d * 4 + 1])), double(w[d * 4 + 2]), double(w[d * 4 + 3])};
    }
    for (const Frame& m : monitorFrames) {
        out.displays.push_back(SourceDisplay{m});
        // Screens are given with y growing upwards; the height of the strip
        // above the free area comes out as its top minus the monitor's top.
        Frame vis = m;
        if (workArea) {
            const double x0 = std::max(m.x, workArea->x);
            const double y0 = std::max(m.y, workArea->y);
            const double x1 = std::min(m.x + m.width, workArea->x + workArea->width);
            const double y1 = std::min(m.y + m.height, workArea->y + workArea->height);
            if (x1 > x0 && y1 > y0)
                vis = Frame{x0, y0, x1 - x0, y1 - y0};
        }
        out.screens.push_back(SourceScreen{Frame{m.x, -(m.y + m.height), m.width, m.height},
                                           Frame{vis.x, -(vis.y + vis.height), vis.width, vis.height}});
    }
    const bool ewmhManager = propValues<xcb_window_t>(rd.check.get(), n) != nullptr && n > 0 && !order.fromTree;

    const int32_t self = static_cast<int32_t>(::getpid());
    std::vector<SourceWindow> got;
    got.reserve(order.ids.size());
    for (size_t i = 0; i < order.ids.size(); ++i) {
        WindowData& d = st.windows[order.ids[i]];
        bool ownOnly = order.ownOnly[i];
        if (order.fromTree) {
            // Without a window manager: mapped top-level windows that would be
            // managed, and in the unfiltered lists this program's own clock windows.
            if (!d.attr || d.attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            if (d.attr->override_redirect) {
                if (mayKeep)
                    continue;
                ownOnly = true;
            } else if (d.attr->map_state != XCB_MAP_STATE_VIEWABLE) {
                continue;
            }
        }
        SourceWindow w;
        w.id = order.ids[i];
        const bool described = describeWindow(conn, d, ewmhManager, mayKeep, w);
        if (touchedWindows.count(w.id))
            touchedPids.insert(d.lastPid);
        if (!described)
            continue;
        if (ownOnly && (w.pid != self || w.title != kClockTitle))
            continue;
        uint32_t top = 0;
        size_t k = 0;
        if (const uint32_t* e = propValues<uint32_t>(d.extents.get(), k); e && k >= 4)
            top = e[2];
        m_titleBars.push_back(TitleBar{w.pid, w.frame, top > 0});
        got.push_back(std::move(w));
    }

    // /proc is asked again only for processes whose windows changed.
    for (int32_t pid : touchedPids)
        st.procs.erase(pid);

    // Front-to-back positions of the windows on screen.
    int z = 0;
    for (auto it = got.rbegin(); it != got.rend(); ++it)
        if (it->onScreen)
            it->zIndex = z++;

    out.windows = std::move(got);
    return true;
}

bool X11Source::begin(Deadline deadline) {
    if (m_begun)
        return m_connected;
    m_begun = true;
    m_conn = Connection::get(deadline);
    if (!m_conn)
        return false;
    m_connected = true;
    Connection& conn = *m_conn;
    if (m_cached) {
        m_lock = std::unique_lock(conn.stateMutex, std::try_to_lock);
        m_locked = m_lock.owns_lock();
    }
    if (!m_locked)
        return true;
    DesktopState& st = conn.state;
    if (!conn.listening) {
        // Listen first, then read everything: no change after the read goes unseen.
        selectEvents(conn.c, conn.root, kRootEvents);
        if (conn.randrEventBase)
            xcb_discard_reply(conn.c, xcb_randr_select_input_checked(conn.c, conn.root, kRandrEvents).sequence);
        discardEvents(conn.c);
        st = DesktopState();
        conn.listening = true;
    } else {
        drainEvents(conn, st);
    }
    m_generation = st.generation;
    return true;
}

const std::string* X11Source::keptText(int mode, std::chrono::milliseconds limit) {
    if (!m_cached || !begin(SteadyClock::now() + limit) || !m_locked)
        return nullptr;
    for (const auto& kept : m_conn->state.texts) {
        if (kept.mode == mode && kept.generation == m_generation) {
            m_conn->touched();
            return &kept.text;
        }
    }
    return nullptr;
}

void X11Source::keepText(int mode, const std::string& text) {
    if (!m_locked || !m_repeatable)
        return;
    DesktopState& st = m_conn->state;
    for (auto& kept : st.texts) {
        if (kept.mode == mode) {
            kept.generation = m_generation;
            kept.text = text;
            return;
        }
    }
    st.texts.push_back({mode, m_generation, text});
}

bool X11Source::query(SourceSnapshot& out, std::chrono::milliseconds limit, const PreFilter& mayKeep) {
    const Deadline deadline = SteadyClock::now() + limit;
    if (!begin(deadline))
        return false;
    Connection& conn = *m_conn;
    if (!m_locked) {
        // Another call is using the cache (or none is wanted): a pass of its own.
        DesktopState fresh;
        return pass(conn, fresh, false, deadline, mayKeep, out);
    }
    bool ok = false;
    try {
        ok = pass(conn, conn.state, true, deadline, mayKeep, out);
    } catch (...) {
        // A look-up refused half-way (/proc): what this pass marked as read
        // is read again by the next one.
        conn.state.dropAll();
        conn.touched();
        throw;
    }
    conn.touched();
    return ok;
}

} // namespace

std::unique_ptr<WindowSource> makePlatformSource() {
    return std::make_unique<X11Source>(true);
}

namespace x11 {

std::unique_ptr<WindowSource> makeUncachedSource() {
    return std::make_unique<X11Source>(false);
}

void setIdleLimit(std::chrono::milliseconds limit) {
    g_idleLimitMs.store(static_cast<int>(limit.count()));
}

} // namespace x11

} // namespace panesight

extern "C" PANESIGHT_API bool EnsureAXPermission(void) {
    return true; // X11 puts no accessibility gate in front of window information
}
