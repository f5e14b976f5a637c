// The global hook over the X RECORD extension. Two connections: the data connection
// receives the recorded key events; the control connection creates, disables and frees
// the record context, so stopping never depends on the data connection's blocking reply.

#include "platform/GlobalHook.h"
#include "X11Keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace tv {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

class X11GlobalHook final : public GlobalHook {
public:
    X11GlobalHook() {
        if (::pipe2(m_wakePipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot create the hook's wake-up pipe");
    }
    ~X11GlobalHook() override {
        ::close(m_wakePipe[0]);
        ::close(m_wakePipe[1]);
    }

protected:
    void readEvents() override;
    void wake() override {
        const char c = 1;
        // The pipe stays readable until the loop has seen it, so an early wake is not lost.
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &c, 1);
    }

private:
    static void onRecord(XPointer closure, XRecordInterceptData* data);

    std::array<int, 2> m_wakePipe{-1, -1};
    std::array<quint16, 256> m_codes{};  // X keycode -> hook code
};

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

    const int dataFd = ConnectionNumber(data.get());
    for (;;) {
        XRecordProcessReplies(data.get());
        pollfd fds[2] = {{dataFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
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
    }
    release();
    // The data connection is closed with its last replies unread; the server drops them.
}

}  // namespace

std::unique_ptr<GlobalHook> createGlobalHook() {
    return std::make_unique<X11GlobalHook>();
}

}  // namespace tv
