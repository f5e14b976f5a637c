// The window source of X11 desktops: EWMH properties over xcb, RandR monitors
// and /proc. Every pass sends its requests in a few pipelined rounds and reads
// each reply with its own error, so a window that vanishes half-way is simply
// left out. All waiting shares one deadline.
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ProcFiles.h"
#include "Text.h"
#include "WindowSource.h"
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

    size_t add(unsigned seq) {
        m_seqs.push_back(seq);
        return m_seqs.size() - 1;
    }
    // Reads the reply of request i (requests are read in the order added).
    // False when the pass must give up (deadline or broken connection); a
    // request that failed on its own gives true with a null reply.
    template <typename T>
    bool take(size_t i, Deadline deadline, XPtr<T>& out) {
        out.reset();
        if (m_failed || i != m_next)
            return false;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const bool ok = waitReply(m_c, m_seqs[i], deadline, &reply, &error);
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
        out.reset(static_cast<T*>(reply));
        return true;
    }

private:
    xcb_connection_t* m_c;
    std::vector<unsigned> m_seqs;
    size_t m_next = 0;
    bool m_failed = false;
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
        if (c)
            xcb_disconnect(c);
    }

    // The windows that passed the pre-filter in the last filtered pass.
    std::unordered_set<xcb_window_t> candidates() {
        std::lock_guard lock(m_candidatesMutex);
        return m_candidates;
    }
    void setCandidates(std::unordered_set<xcb_window_t> ids) {
        std::lock_guard lock(m_candidatesMutex);
        m_candidates = std::move(ids);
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

    std::mutex m_candidatesMutex;
    std::unordered_set<xcb_window_t> m_candidates;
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
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
            && xcb_res_client_id_value_value_length(it.data) >= 1)
            return static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

// Frame, state, type, opacity and owner of one window: the requests and their replies.
struct Details {
    bool sent = false;
    bool read = false;
    bool askPid = false;
    size_t q[10] = {};
    XPtr<xcb_get_window_attributes_reply_t> attr;
    XPtr<xcb_get_geometry_reply_t> geom;
    XPtr<xcb_translate_coordinates_reply_t> pos;
    XPtr<xcb_get_property_reply_t> opacity, extentsProp, transient, state, type, pid;
    XPtr<xcb_res_query_client_ids_reply_t> ids;
    uint32_t extents[4] = {0, 0, 0, 0}; // left, right, top, bottom, once applied
};

void sendDetails(Round& r, const Connection& conn, xcb_window_t w, bool askPid, Details& d) {
    xcb_connection_t* c = conn.c;
    const auto& atoms = conn.atoms;
    d.sent = true;
    d.askPid = askPid;
    d.q[0] = r.add(xcb_get_window_attributes(c, w).sequence);
    d.q[1] = r.add(xcb_get_geometry(c, w).sequence);
    d.q[2] = r.add(xcb_translate_coordinates(c, w, conn.root, 0, 0).sequence);
    d.q[3] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_WINDOW_OPACITY], XCB_ATOM_CARDINAL, 0, 1).sequence);
    d.q[4] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_FRAME_EXTENTS], XCB_ATOM_CARDINAL, 0, 4).sequence);
    d.q[5] = r.add(xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1).sequence);
    d.q[6] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_STATE], XCB_ATOM_ATOM, 0, 64).sequence);
    d.q[7] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 0, 16).sequence);
    if (askPid) {
        d.q[8] = r.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_PID], XCB_ATOM_CARDINAL, 0, 1).sequence);
        if (conn.hasRes) {
            xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            d.q[9] = r.add(xcb_res_query_client_ids(c, 1, &wanted).sequence);
        }
    }
}

// False when the pass must give up (deadline or broken connection).
bool readDetails(Round& r, Deadline deadline, Details& d) {
    d.read = true;
    if (!r.take(d.q[0], deadline, d.attr) || !r.take(d.q[1], deadline, d.geom) || !r.take(d.q[2], deadline, d.pos)
        || !r.take(d.q[3], deadline, d.opacity) || !r.take(d.q[4], deadline, d.extentsProp)
        || !r.take(d.q[5], deadline, d.transient) || !r.take(d.q[6], deadline, d.state)
        || !r.take(d.q[7], deadline, d.type))
        return false;
    if (d.askPid && (!r.take(d.q[8], deadline, d.pid) || (d.q[9] != 0 && !r.take(d.q[9], deadline, d.ids))))
        return false;
    return true;
}

// Fills the window from its details; false when the window has gone.
bool applyDetails(const Connection& conn, Details& d, bool ewmhManager, SourceWindow& w) {
    if (!d.attr || !d.geom || !d.pos)
        return false;
    const auto& atoms = conn.atoms;
    size_t k = 0;
    if (d.askPid) {
        if (const uint32_t* p = propValues<uint32_t>(d.pid.get(), k); p && k >= 1)
            w.pid = static_cast<int32_t>(p[0]);
        if (w.pid <= 0)
            w.pid = resPid(d.ids.get());
    }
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
    if (const uint32_t* e = propValues<uint32_t>(d.extentsProp.get(), k); e && k >= 4)
        std::copy(e, e + 4, d.extents);
    const uint32_t* ext = d.extents;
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
    bool query(SourceSnapshot& out, std::chrono::milliseconds limit, const PreFilter& mayKeep) override;

    std::wstring processPath(int32_t pid) override {
        return utf8ToWide(linux_proc::executablePath(pid));
    }
    std::wstring openDocuments(int32_t pid) override {
        return utf8ToWide(linux_proc::openDocuments(pid));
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
    struct TitleBar {
        int32_t pid;
        Frame frame;
        bool hasTitleBar;
    };
    std::vector<TitleBar> m_titleBars;
};

bool X11Source::query(SourceSnapshot& out, std::chrono::milliseconds limit, const PreFilter& mayKeep) {
    const Deadline deadline = SteadyClock::now() + limit;
    const auto conn = Connection::get(deadline);
    if (!conn)
        return false;
    xcb_connection_t* c = conn->c;
    const xcb_window_t root = conn->root;
    const auto& atoms = conn->atoms;

    // Round 1: the desktop.
    Round r1(c);
    const size_t iStack = r1.add(xcb_get_property(c, 0, root, atoms[A_NET_CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 0, 1u << 16).sequence);
    const size_t iCheck = r1.add(xcb_get_property(c, 0, root, atoms[A_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 0, 1).sequence);
    const size_t iDesk = r1.add(xcb_get_property(c, 0, root, atoms[A_NET_CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 0, 1).sequence);
    const size_t iWork = r1.add(xcb_get_property(c, 0, root, atoms[A_NET_WORKAREA], XCB_ATOM_CARDINAL, 0, 4096).sequence);
    const size_t iMon = conn->hasMonitors ? r1.add(xcb_randr_get_monitors(c, root, 1).sequence) : SIZE_MAX;
    xcb_flush(c);

    XPtr<xcb_get_property_reply_t> stack, check, desk, work;
    XPtr<xcb_randr_get_monitors_reply_t> monitors;
    if (!r1.take(iStack, deadline, stack) || !r1.take(iCheck, deadline, check) || !r1.take(iDesk, deadline, desk)
        || !r1.take(iWork, deadline, work))
        return false;
    if (iMon != SIZE_MAX && !r1.take(iMon, deadline, monitors))
        return false;

    // Displays and the area their bars leave free.
    std::vector<Frame> monitorFrames;
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
            monitorFrames.push_back(Frame{double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)});
    }
    if (monitorFrames.empty())
        monitorFrames.push_back(Frame{0, 0, double(conn->rootWidth), double(conn->rootHeight)});
    size_t n = 0;
    std::optional<Frame> workArea;
    if (const uint32_t* w = propValues<uint32_t>(work.get(), n); w && n >= 4) {
        size_t d = 0;
        size_t dn = 0;
        if (const uint32_t* cd = propValues<uint32_t>(desk.get(), dn); cd && dn >= 1)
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

    // The windows, bottom to top.
    std::vector<xcb_window_t> windows;
    bool fromTree = false;
    if (const xcb_window_t* list = propValues<xcb_window_t>(stack.get(), n); list && n > 0) {
        windows.assign(list, list + n);
    } else {
        // No window manager that keeps a stacking list: the top-level windows.
        Round rt(c);
        const size_t iTree = rt.add(xcb_query_tree(c, root).sequence);
        xcb_flush(c);
        XPtr<xcb_query_tree_reply_t> tree;
        if (!rt.take(iTree, deadline, tree))
            return false;
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            windows.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
        }
        fromTree = true;
    }
    const bool ewmhManager = propValues<xcb_window_t>(check.get(), n) != nullptr && n > 0 && !fromTree;

    // The unfiltered lists also hold this program's own clock windows, which
    // are override-redirect and so in no window manager's list: the
    // override-redirect top-level windows are read like the others, and only
    // those of this process titled like the clock are kept (below). They are
    // kept above everything, so they go to the front.
    std::vector<bool> ownOnly(windows.size(), false);
    if (!mayKeep && !fromTree) {
        Round rt(c);
        const size_t iTree = rt.add(xcb_query_tree(c, root).sequence);
        xcb_flush(c);
        XPtr<xcb_query_tree_reply_t> tree;
        if (!rt.take(iTree, deadline, tree))
            return false;
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            const size_t count = static_cast<size_t>(xcb_query_tree_children_length(tree.get()));
            Round ra(c);
            std::vector<size_t> idx(count);
            for (size_t i = 0; i < count; ++i)
                idx[i] = ra.add(xcb_get_window_attributes(c, kids[i]).sequence);
            xcb_flush(c);
            for (size_t i = 0; i < count; ++i) {
                XPtr<xcb_get_window_attributes_reply_t> attr;
                if (!ra.take(idx[i], deadline, attr))
                    return false;
                if (attr && attr->override_redirect && attr->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
                    windows.push_back(kids[i]);
                    ownOnly.push_back(true);
                }
            }
        }
    }

    // Round 2: what the pre-filter reads (title and class), for every window.
    // The layer comes later: every layer but the desktop's passes the filter,
    // and the desktop has no title the effective list would keep.
    struct Item {
        SourceWindow w;
        bool alive = true;
        bool hasNetName = false;
        std::string instance;
        std::string klass;
        size_t q[3] = {};
        Details details;
    };
    // The rest is asked at once for every window when nothing is filtered, and
    // for the windows that passed the filter in the previous call (usually the
    // same), so that a steady desktop costs two round trips.
    const std::unordered_set<xcb_window_t> hint = mayKeep ? conn->candidates() : std::unordered_set<xcb_window_t>();
    std::vector<Item> items(windows.size());
    Round r2(c);
    for (size_t i = 0; i < windows.size(); ++i) {
        const xcb_window_t w = windows[i];
        auto& q = items[i].q;
        q[0] = r2.add(xcb_get_property(c, 0, w, atoms[A_NET_WM_NAME], atoms[A_UTF8_STRING], 0, 1024).sequence);
        q[1] = r2.add(xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256).sequence);
        if (fromTree)
            q[2] = r2.add(xcb_get_window_attributes(c, w).sequence);
        if (!mayKeep || hint.count(w))
            sendDetails(r2, *conn, w, true, items[i].details);
    }
    xcb_flush(c);
    for (size_t i = 0; i < windows.size(); ++i) {
        Item& it = items[i];
        XPtr<xcb_get_property_reply_t> netName, cls;
        if (!r2.take(it.q[0], deadline, netName) || !r2.take(it.q[1], deadline, cls))
            return false;
        if (fromTree) {
            XPtr<xcb_get_window_attributes_reply_t> attr;
            if (!r2.take(it.q[2], deadline, attr))
                return false;
            // Without a window manager: mapped top-level windows that would be
            // managed, and in the unfiltered lists this program's own clock windows.
            if (!attr || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                it.alive = false;
            else if (attr->override_redirect) {
                it.alive = !mayKeep;
                ownOnly[i] = true;
            }
            else if (attr->map_state != XCB_MAP_STATE_VIEWABLE)
                it.alive = false;
        }
        if (it.details.sent && !readDetails(r2, deadline, it.details))
            return false;
        // A window destroyed since the list was read answers with errors: skip it.
        if (!netName || !cls)
            it.alive = false;
        if (!it.alive)
            continue;

        SourceWindow& w = it.w;
        w.id = windows[i];
        {
            const std::string raw = propText(cls.get());
            const size_t nul = raw.find('\0');
            it.instance = raw.substr(0, nul);
            if (nul != std::string::npos) {
                const size_t end = raw.find('\0', nul + 1);
                it.klass = raw.substr(nul + 1, end == std::string::npos ? std::string::npos : end - nul - 1);
            }
        }
        w.appName = latin1ToWide(it.klass);
        w.appId = knownAppId(it.instance, it.klass);
        if (w.appId.empty())
            w.appId = latin1ToWide(it.instance);
        it.hasNetName = netName->type == atoms[A_UTF8_STRING];
        if (it.hasNetName)
            w.title = utf8ToWide(propText(netName.get()));

        w.hasOwner = !it.instance.empty() || !it.klass.empty();
    }

    // Round 3, for the few windows that lack them: the legacy title, and the
    // owning process of windows without a class (from the property, else from
    // the server), which then also names the program.
    {
        Round r3(c);
        for (auto& it : items) {
            if (!it.alive)
                continue;
            if (!it.hasNetName)
                it.q[0] = r3.add(xcb_get_property(c, 0, it.w.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024).sequence);
            if (!it.w.hasOwner) {
                it.q[1] = r3.add(xcb_get_property(c, 0, it.w.id, atoms[A_NET_WM_PID], XCB_ATOM_CARDINAL, 0, 1).sequence);
                if (conn->hasRes) {
                    xcb_res_client_id_spec_t wanted{static_cast<uint32_t>(it.w.id), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
                    it.q[2] = r3.add(xcb_res_query_client_ids(c, 1, &wanted).sequence);
                }
            }
        }
        xcb_flush(c);
        for (auto& it : items) {
            if (!it.alive)
                continue;
            if (!it.hasNetName) {
                XPtr<xcb_get_property_reply_t> name;
                if (!r3.take(it.q[0], deadline, name))
                    return false;
                if (name && name->type == XCB_ATOM_STRING)
                    it.w.title = latin1ToWide(propText(name.get()));
                else
                    it.w.title = utf8ToWide(propText(name.get()));
            }
            if (!it.w.hasOwner) {
                XPtr<xcb_get_property_reply_t> pid;
                if (!r3.take(it.q[1], deadline, pid))
                    return false;
                size_t k = 0;
                if (const uint32_t* p = propValues<uint32_t>(pid.get(), k); p && k >= 1)
                    it.w.pid = static_cast<int32_t>(p[0]);
                if (conn->hasRes) {
                    XPtr<xcb_res_query_client_ids_reply_t> ids;
                    if (!r3.take(it.q[2], deadline, ids))
                        return false;
                    if (it.w.pid <= 0)
                        it.w.pid = resPid(ids.get());
                }
                it.w.hasOwner = it.w.pid > 0;
                if (it.w.hasOwner) {
                    const std::string exe = linux_proc::executablePath(it.w.pid);
                    const std::string base = exe.substr(exe.rfind('/') + 1);
                    it.w.appName = utf8ToWide(base);
                    it.w.appId = knownAppId(base, {});
                }
            }
        }
    }

    // Round 4: the rest, for the windows that can still be kept and were not
    // asked for early.
    {
        Round r4(c);
        std::unordered_set<xcb_window_t> kept;
        for (auto& it : items) {
            if (it.alive && (!it.w.hasOwner || (mayKeep && !mayKeep(it.w))))
                it.alive = false;
            if (!it.alive)
                continue;
            kept.insert(static_cast<xcb_window_t>(it.w.id));
            if (!it.details.sent)
                sendDetails(r4, *conn, static_cast<xcb_window_t>(it.w.id), it.w.pid <= 0, it.details);
        }
        xcb_flush(c);
        for (auto& it : items) {
            if (it.alive && it.details.sent && !it.details.read && !readDetails(r4, deadline, it.details))
                return false;
        }
        if (mayKeep)
            conn->setCandidates(std::move(kept));
        const int32_t self = static_cast<int32_t>(::getpid());
        for (size_t i = 0; i < items.size(); ++i) {
            Item& it = items[i];
            if (!it.alive)
                continue;
            if (!applyDetails(*conn, it.details, ewmhManager, it.w)
                || (ownOnly[i] && (it.w.pid != self || it.w.title != kClockTitle))) {
                it.alive = false;
                continue;
            }
            const uint32_t* ext = it.details.extents;
            m_titleBars.push_back(TitleBar{it.w.pid, it.w.frame, ext[2] > 0});
        }
    }

    std::vector<SourceWindow> got;
    got.reserve(items.size());
    for (auto& it : items)
        if (it.alive)
            got.push_back(std::move(it.w));

    // Front-to-back positions of the windows on screen.
    int z = 0;
    for (auto it = got.rbegin(); it != got.rend(); ++it)
        if (it->onScreen)
            it->zIndex = z++;

    out.windows = std::move(got);
    return true;
}

} // namespace

std::unique_ptr<WindowSource> makePlatformSource() {
    return std::make_unique<X11Source>();
}

} // namespace panesight

extern "C" PANESIGHT_API bool EnsureAXPermission(void) {
    return true; // X11 puts no accessibility gate in front of window information
}
