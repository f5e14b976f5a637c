// A small X client for the window-list tests. It reads one command per line
// from standard input and answers "ok ..." (or "error ...") on standard output
// once the X server has processed the command:
//   new KEY WIDTH HEIGHT TITLE...   create and map a window at (0,0); answers "ok KEY ID"
//   over KEY WIDTH HEIGHT TITLE...  the same, override-redirect (no window manager sees it)
//   fs KEY 0|1                      ask the window manager to leave/enter full screen
//   title KEY TITLE...              retitle
//   oldtitle KEY TITLE...           retitle through WM_NAME alone (_NET_WM_NAME removed)
//   class KEY INSTANCE CLASS        set WM_CLASS
//   opacity KEY VALUE               set _NET_WM_WINDOW_OPACITY (0..1)
//   raise KEY                       ask the window manager to activate the window
//   strip KEY                       remove WM_CLASS and _NET_WM_PID
//   map KEY | unmap KEY             map or unmap
//   move KEY X Y | size KEY W H     move or resize (the window manager may adjust)
//   lower KEY                       put the window at the bottom of the stack
//   pid KEY N                       set _NET_WM_PID to N (0: remove it)
//   del KEY                         destroy
//   churn N                         create, map and destroy N windows one after another
//   grab | ungrab                   grab or release the whole server
//   quit
// New windows carry WM_CLASS "pstest", "PsTest" and _NET_WM_PID.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

xcb_connection_t* c = nullptr;
xcb_screen_t* screen = nullptr;
std::map<std::string, xcb_window_t> windows;

xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void roundTrip() {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void setText(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const std::string& s) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, uint32_t(s.size()), s.data());
}

void setTitle(xcb_window_t w, const std::string& title) {
    setText(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
    setText(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
}

void setClass(xcb_window_t w, const std::string& instance, const std::string& cls) {
    std::string v = instance;
    v.push_back('\0');
    v += cls;
    v.push_back('\0');
    setText(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, v);
}

xcb_window_t create(uint16_t width, uint16_t height, const std::string& title, bool overrideRedirect = false) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    setTitle(w, title);
    setClass(w, "pstest", "PsTest");
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
    return w;
}

void clientMessage(xcb_window_t w, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = 1;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

std::string rest(std::istringstream& in) {
    std::string s;
    std::getline(in, s);
    if (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    return s;
}

} // namespace

int main() {
    int screenNo = 0;
    c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
        std::printf("error no display\n");
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    screen = it.data;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready %d\n", int(getpid()));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, key;
        in >> cmd;
        std::string answer = "ok";
        if (cmd == "new" || cmd == "over") {
            int width = 0, height = 0;
            in >> key >> width >> height;
            const xcb_window_t w = create(uint16_t(width), uint16_t(height), rest(in), cmd == "over");
            windows[key] = w;
            answer += " " + key + " " + std::to_string(w);
        } else if (cmd == "quit") {
            break;
        } else if (cmd == "churn") {
            int n = 0;
            in >> n;
            for (int i = 0; i < n; ++i) {
                const xcb_window_t w = create(400, 300, "Presenting: churn " + std::to_string(i));
                setClass(w, "libreoffice", "LibreOffice");
                xcb_flush(c);
                if (i % 3 == 0)
                    roundTrip();
                xcb_destroy_window(c, w);
            }
        } else if (cmd == "grab") {
            xcb_grab_server(c);
        } else if (cmd == "ungrab") {
            xcb_ungrab_server(c);
        } else {
            in >> key;
            auto found = windows.find(key);
            if (found == windows.end()) {
                std::printf("error unknown window %s\n", key.c_str());
                continue;
            }
            const xcb_window_t w = found->second;
            if (cmd == "fs") {
                int on = 0;
                in >> on;
                clientMessage(w, atom("_NET_WM_STATE"), on ? 1 : 0, atom("_NET_WM_STATE_FULLSCREEN"), 0);
            } else if (cmd == "title") {
                setTitle(w, rest(in));
            } else if (cmd == "oldtitle") {
                xcb_delete_property(c, w, atom("_NET_WM_NAME"));
                setText(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, rest(in));
            } else if (cmd == "class") {
                std::string instance, cls;
                in >> instance >> cls;
                setClass(w, instance, cls);
            } else if (cmd == "opacity") {
                double v = 1;
                in >> v;
                const uint32_t o = uint32_t(v * 4294967295.0);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &o);
            } else if (cmd == "raise") {
                clientMessage(w, atom("_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME, 0);
            } else if (cmd == "strip") {
                xcb_delete_property(c, w, XCB_ATOM_WM_CLASS);
                xcb_delete_property(c, w, atom("_NET_WM_PID"));
            } else if (cmd == "map") {
                xcb_map_window(c, w);
            } else if (cmd == "unmap") {
                xcb_unmap_window(c, w);
            } else if (cmd == "move" || cmd == "size") {
                int a = 0, b = 0;
                in >> a >> b;
                const uint32_t v[] = {uint32_t(a), uint32_t(b)};
                xcb_configure_window(c, w, cmd == "move" ? XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y
                                                         : XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
            } else if (cmd == "lower") {
                const uint32_t below = XCB_STACK_MODE_BELOW;
                xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
            } else if (cmd == "pid") {
                uint32_t pid = 0;
                in >> pid;
                if (pid)
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
                else
                    xcb_delete_property(c, w, atom("_NET_WM_PID"));
            } else if (cmd == "del") {
                xcb_destroy_window(c, w);
                windows.erase(found);
            } else {
                std::printf("error unknown command %s\n", cmd.c_str());
                continue;
            }
        }
        roundTrip();
        std::printf("%s\n", answer.c_str());
    }
    xcb_disconnect(c);
    return 0;
}
