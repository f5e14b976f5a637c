/*
 * Forwards the clock operations to a table of functions resolved from Paneprobe.so, where index 0
 * is the main window and index 1 the extended one. The table is filled on first use by api(), so a
 * load failure surfaces as an exception from the call that needed it; SetImage alone catches and
 * logs it. Presses travel the other way: the library calls a plain C function, which hands them to
 * OnMouseClick and from there to the UI thread.
 */
#include "clock/linux/LinuxClockWndProvider.h"

#include "clock/ClockWndHelper.h"
#include "settings/WindowRect.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QCoreApplication>
#include <QImage>

#include <dlfcn.h>

#include <cstring>

#include <stdexcept>
#include <vector>

// The image record Paneprobe reads (see paneprobe.h).
struct PaneprobeImage {
    // Field order and widths are a binary contract with the library. The pixels are borrowed from
    // SetImage, whose image or buffer owns them during the call.
    std::int32_t width;
    std::int32_t height;
    const std::uint8_t* pixels;
};

namespace {

template <typename F>
void bind(void* lib, const char* name, F& slot) {
    // dlsym matches by name alone, so the signature declared in PaneprobeApi has to agree with the
    // library's.
    void* sym = dlsym(lib, name);
    if (!sym) throw std::runtime_error(std::string("Paneprobe.so lacks ") + name);
    slot = reinterpret_cast<F>(sym);
}

// The click callback handed to the library, kept for the life of the process.
extern "C" void paneprobeClicked(std::int32_t button, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height) {
    LinuxClockWndProvider::OnMouseClick(button, x, y, width, height);
}

}  // namespace

std::shared_ptr<const PaneprobeApi> PaneprobeApi::load(const QString& folder) {
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    const QByteArray path = (dir + QStringLiteral("/Paneprobe.so")).toLocal8Bit();
    // Kept loaded for the life of the process: its windows and event thread live there.
    void* lib = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // Reading dlerror clears its message, so it is read once; the fallback text is there
        // because it may return null.
        const char* err = dlerror();
        throw std::runtime_error(err ? err : "cannot load Paneprobe.so");
    }
    // A missing symbol throws out of bind, so a caller never receives a half-filled table.
    auto api = std::make_shared<PaneprobeApi>();
    bind(lib, "ShowTopWnd", api->ShowTopWnd);
    bind(lib, "SetMouseClickCallback", api->SetMouseClickCallback);
    bind(lib, "UpdateImage", api->UpdateImage);
    bind(lib, "closeWnd", api->closeWnd);
    bind(lib, "SetWndOpacity", api->SetWndOpacity);
    bind(lib, "Show", api->Show);
    bind(lib, "Hide", api->Hide);
    bind(lib, "getClockRect", api->getClockRect);
    return api;
}

LinuxClockWndProvider::LinuxClockWndProvider(QString libraryFolder) : m_folder(std::move(libraryFolder)) {}

LinuxClockWndProvider::LinuxClockWndProvider(std::shared_ptr<const PaneprobeApi> api) : m_api(std::move(api)) {}

const PaneprobeApi& LinuxClockWndProvider::api() {
    // A failed load is tried again at the next call (the failure goes to the caller).
    std::lock_guard lock(m_loadMutex);
    // Once set, the table is not replaced, so the returned reference stays valid after the lock is
    // released.
    if (!m_api) m_api = PaneprobeApi::load(m_folder);
    return *m_api;
}

void LinuxClockWndProvider::show(int index, int x, int y, int width, int height, double bg, double fg) {
    const PaneprobeApi& a = api();
    a.ShowTopWnd(index, x, y, width, height, bg, fg);
    // The callback belongs to a window index, so it is registered with each show.
    a.SetMouseClickCallback(index, &paneprobeClicked);
}

void LinuxClockWndProvider::showClockWnd(int x, int y, int width, int height, double bg, double fg) {
    show(0, x, y, width, height, bg, fg);
}

void LinuxClockWndProvider::showClockWndEx(int x, int y, int width, int height, double bg, double fg) {
    show(1, x, y, width, height, bg, fg);
}

void LinuxClockWndProvider::SetImage(const QImage& bitmap) {
    if (bitmap.isNull()) return;
    // Held across both updates, so images arriving on two threads cannot interleave and leave the
    // windows showing different ones.
    std::lock_guard lock(m_lock);
    try {
        const QImage img = bitmap.format() == QImage::Format_ARGB32_Premultiplied
                               ? bitmap
                               : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const int w = img.width(), h = img.height();
        // Rows without padding are handed over as they are (no copy of a screen-sized image).
        std::vector<std::uint8_t> buffer;
        const std::uint8_t* pixels = img.constBits();
        // A 250-pixel row needs 1000 bytes; if the image keeps 1024 per row, the rows are packed,
        // because the record has no field for a stride.
        if (img.bytesPerLine() != static_cast<qsizetype>(w) * 4) {
            buffer.resize(static_cast<std::size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y)
                std::memcpy(buffer.data() + static_cast<std::size_t>(y) * w * 4, img.constScanLine(y),
                            static_cast<std::size_t>(w) * 4);
            pixels = buffer.data();
        }
        const PaneprobeImage record{w, h, pixels};
        const PaneprobeApi& a = api();
        a.UpdateImage(0, &record);
        a.UpdateImage(1, &record);
    } catch (const std::exception& ex) {
        // A failed hand-over drops this image only; the next call tries again, including the load.
        Log::Information(QStringLiteral("Linux SetImage error: ") + QString::fromUtf8(ex.what()));
    }
}

void LinuxClockWndProvider::closeClockWnd() { api().closeWnd(0); }

void LinuxClockWndProvider::closeClockWndEx() { api().closeWnd(1); }

std::shared_ptr<WindowRect> LinuxClockWndProvider::rect(int index) {
    // These values remain the answer for any output the library leaves unwritten.
    std::int32_t x = 100, y = 100, w = 250, h = 80;
    api().getClockRect(index, &x, &y, &w, &h);
    auto r = std::make_shared<WindowRect>();
    r->setX(x);
    r->setY(y);
    r->setWidth(w);
    r->setHeight(h);
    return r;
}

std::shared_ptr<WindowRect> LinuxClockWndProvider::getClockRect() { return rect(0); }

std::shared_ptr<WindowRect> LinuxClockWndProvider::getClockRectEx() { return rect(1); }

// Full screen needs no action here, and the call does not load the library.
void LinuxClockWndProvider::EnterOrQuitFS(bool) {}

void LinuxClockWndProvider::setWndOpacity(double opacity) {
    const PaneprobeApi& a = api();
    // Exactly 0 hides the windows without sending an opacity.
    if (opacity == 0) {
        a.Hide(0);
        a.Hide(1);
    } else {
        a.SetWndOpacity(0, opacity);
        a.SetWndOpacity(1, opacity);
    }
}

void LinuxClockWndProvider::ShowWndNow(double opacity, const QString&, const QString&) {
    const PaneprobeApi& a = api();
    // Opacity goes first, so the windows do not appear briefly at their previous one.
    a.SetWndOpacity(0, opacity);
    a.SetWndOpacity(1, opacity);
    a.Show(0);
    a.Show(1);
}

void LinuxClockWndProvider::OnMouseClick(std::int32_t button, std::int32_t x, std::int32_t y, std::int32_t,
                                         std::int32_t height) {
    // The values are captured by copy because the library's callback has returned by the time this
    // runs.
    ui::post([button, x, y, height] {
        if (button != 1 && button != 3) return;
        try {
            // Without a registered menu window there is no menu to open.
            const auto menu = ClockWndHelper::sharedMenu();
            if (!menu) return;
            if (button == 3)
                menu->showUnderClock(x, y, height);
            else
                menu->hideMenu();
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("[LinuxClockWndProvider.OnMouseClick]"), ex);
        }
    });
}
