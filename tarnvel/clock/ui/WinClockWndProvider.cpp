/*
 * Manages the two clock windows: opening, pictures, opacity, position and closing. Each lives in a
 * QPointer slot that is empty when there is no window. Opening, drawing, ShowWndNow and closing go
 * through onUi, so from another thread they return before the work is done, while a rectangle read
 * returns its result. Opacity and full-screen calls start on the caller's thread. The close guard
 * is cleared before a window is closed from here, since the window would otherwise refuse and ask
 * for a quit. While issue tracking is on, a new picture also triggers a delayed screen capture of
 * the main clock.
 */
#include "clock/ui/WinClockWndProvider.h"

#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/ExceptionText.h"
#include "base/WaitPool.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "clock/ClockWndHelper.h"
#include "clock/ui/WinClockWnd.h"
#include "settings/WindowRect.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThreadPool>

#include <mutex>
#include <stdexcept>

namespace {

// A second close request that arrives while the first one is closing does nothing.
bool g_closingMain = false;
// Separate from the main window's flag, so closing one window does not block closing the other.
// Both flags are touched on the UI thread only and need no lock.
bool g_closingEx = false;

std::mutex g_captureLock;
WinClockWndProvider::Capture g_capture;

bool grabScreen(const QString& path, int x, int y, int width, int height) {
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    // grabWindow counts from the screen's own corner, while x and y are desktop coordinates: on a
    // screen starting at (1920, 0), x = 2000 becomes 80.
    const QPoint origin = screen->geometry().topLeft();
    return screen->grabWindow(0, x - origin.x(), y - origin.y(), width, height).save(path, "PNG");
}

// On the UI thread: at once when already there, else posted without waiting.
void onUi(std::function<void()> fn) {
    if (ui::isUiThread())
        fn();
    else
        ui::post(std::move(fn));
}

}  // namespace

void WinClockWndProvider::setCapture(Capture capture) {
    std::lock_guard lock(g_captureLock);
    g_capture = std::move(capture);
}

WinClockWndProvider::~WinClockWndProvider() {
    // Both pointers are taken before the first close. Closing emits WindowClosed at once, and its
    // handler writes to the slots, which are still alive at this point.
    for (WinClockWnd* w : {m_main.data(), m_ex.data()}) {
        if (!w) continue;
        w->setCloseGuard(false);
        w->close();
    }
}

// An open window is kept as it is, and the new position, size and opacities are then ignored. The
// slot is held by reference in the close handler, so it must be one of the provider's members, not
// a local.
void WinClockWndProvider::show(QPointer<WinClockWnd>& slot, int x, int y, int width, int height, double bgOpacity,
                               double fgOpacity) {
    if (slot && !slot->isClosed()) return;
    auto* w = new WinClockWnd(x, y, width, height, bgOpacity, fgOpacity);
    slot = w;
    QObject::connect(w, &WinClockWnd::WindowClosed, w, [&slot, w] {
        // Empties the slot only if it still holds this window, so an older window that closes late
        // cannot clear its successor.
        if (slot == w) slot = nullptr;
    });
    w->show();
}

void WinClockWndProvider::showClockWnd(int x, int y, int width, int height, double bgOpacity, double fgOpacity) {
    onUi([=, this] { show(m_main, x, y, width, height, bgOpacity, fgOpacity); });
}

void WinClockWndProvider::showClockWndEx(int x, int y, int width, int height, double bgOpacity, double fgOpacity) {
    onUi([=, this] { show(m_ex, x, y, width, height, bgOpacity, fgOpacity); });
}

void WinClockWndProvider::SetImage(const QImage& bitmap) {
    // The slots are tested inside the posted call, not before it, because a window may open or
    // close while the call waits in the queue.
    onUi([this, bitmap] {
        if (m_main) m_main->SetImage(bitmap);
        if (m_ex) m_ex->SetImage(bitmap);
        if (ClockWndHelper::IsIssueTracking()) captureLater();
    });
}

void WinClockWndProvider::captureLater() {
    // The pause runs on the waiting pool and the grab is queued to the UI thread, which owns
    // the window and the screen: no pool thread ever waits for the UI thread.
    tv::waitPool().start([this] {
        // A new picture only schedules a repaint, so a grab made at once could still catch the
        // previous one; the 80 ms leave time for it to reach the screen.
        tv::clock().sleepFor(std::chrono::milliseconds(80), std::stop_token());
        ui::post([this] {
            try {
                const auto r = getClockRect();
                // An empty rectangle means the main window is missing or already closed, so there
                // is nothing to grab.
                if (r->Width() <= 0 || r->Height() <= 0) return;
                const QString dir = commonFuns::DataFolder() + QStringLiteral("/imageLogs");
                if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
                const auto wall = tv::clock().wallNow();
                const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
                const QString path = dir + QLatin1Char('/') +
                                     QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                                     QStringLiteral("_capture.png");
                // The hook is copied under the lock and called after it is released, so a slow
                // capture does not hold up setCapture.
                Capture capture;
                {
                    std::lock_guard lock(g_captureLock);
                    capture = g_capture;
                }
                const int x = r->X(), y = r->Y(), w = r->Width(), h = r->Height();
                const bool written = capture ? capture(path, x, y, w, h) : grabScreen(path, x, y, w, h);
                if (!written) throw std::runtime_error("cannot write " + path.toStdString());
            } catch (const std::exception& ex) {
                Log::Warning(QStringLiteral("Failed to save debug capture image: ") + QString::fromUtf8(ex.what()));
            }
        });
    });
}

// Closing runs the window's closeEvent and the WindowClosed receivers before it returns, so a
// receiver may ask for the same close again; the flag ends that nested call. An exception is
// logged and not passed on, so the slot is emptied and the flag reset in either case, and a later
// show can create a new window.
void WinClockWndProvider::close(QPointer<WinClockWnd>& slot, bool& closing, const QString& failureText) {
    if (closing) return;
    if (!slot) return;
    closing = true;
    try {
        slot->setCloseGuard(false);
        slot->close();
    } catch (const std::exception& ex) {
        Log::Error(failureText + tv::exceptionFullText(ex));
    }
    slot = nullptr;
    closing = false;
}

void WinClockWndProvider::closeClockWnd() {
    onUi([this] { close(m_main, g_closingMain, QStringLiteral("[ClockWndHelper.closeClockWnd]")); });
}

void WinClockWndProvider::closeClockWndEx() {
    onUi([this] { close(m_ex, g_closingEx, QStringLiteral("[ClockWndHelper.closeClockWndEx]")); });
}

// Never returns null: without an open window, or after an exception, the caller gets a default
// WindowRect. The widget is read on the UI thread only.
std::shared_ptr<WindowRect> WinClockWndProvider::rect(const QPointer<WinClockWnd>& slot,
                                                      const QString& failureText) {
    try {
        auto result = std::make_shared<WindowRect>();
        auto read = [&] {
            if (!slot || slot->isClosed()) return;
            auto r = std::make_shared<WindowRect>();
            r->setX(slot->x());
            r->setY(slot->y());
            r->setWidth(slot->width());
            r->setHeight(slot->height());
            // Replaces the default only after all four values have been read, so a half-filled
            // rectangle is never returned.
            result = r;
        };
        if (ui::isUiThread())
            read();
        else
            ui::invoke(read);
        return result;
    } catch (const std::exception& ex) {
        Log::Warning(failureText + QString::fromUtf8(ex.what()));
        return std::make_shared<WindowRect>();
    }
}

std::shared_ptr<WindowRect> WinClockWndProvider::getClockRect() {
    return rect(m_main, QStringLiteral("[getClockRect]获取坐标失败: "));
}

std::shared_ptr<WindowRect> WinClockWndProvider::getClockRectEx() {
    return rect(m_ex, QStringLiteral("[getClockRectEx]获取坐标失败: "));
}

// Only the main window changes places with a native panel; the second one is not told. There is no
// switch of thread here, so call it on the UI thread.
void WinClockWndProvider::EnterOrQuitFS(bool enter) {
#if defined(Q_OS_MACOS)
    if (m_main) m_main->OnFullScreenStateChanged(enter);
#else
    Q_UNUSED(enter);
#endif
}

void WinClockWndProvider::setWndOpacity(double opacity) {
    try {
        // Exactly 0 hides the windows at once on the calling thread, which must therefore be the
        // UI thread. Other values are queued by each window and do not bring a hidden one back;
        // ShowWndNow does that.
        if (opacity == 0.0) {
            for (WinClockWnd* w : {m_main.data(), m_ex.data()})
                if (w) w->hide();
            return;
        }
        for (WinClockWnd* w : {m_main.data(), m_ex.data()})
            if (w) w->setWndOpacity(opacity);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[WinClockWndProvider.setWndOpacity]") + tv::exceptionFullText(ex));
    }
}

void WinClockWndProvider::ShowWndNow(double opacity, const QString& callerName, const QString& memberName) {
    onUi([=, this] {
        int index = 0;
        try {
            for (WinClockWnd* w : {m_main.data(), m_ex.data()}) {
                if (w) {
                    // Set before show() so the window does not appear with its old opacity first.
                    w->setWindowOpacity(opacity);
                    w->show();
                }
                ++index;
            }
            // Repeats the value through the windows' own setter, which also updates a native
            // panel. With an opacity of 0 it hides the windows that were just shown.
            setWndOpacity(opacity);
        } catch (const std::exception& ex) {
            const QString who = !callerName.isEmpty() ? callerName : memberName;
            // The number tells where it failed: 0 for the main window, 1 for the second.
            Log::Error(QStringLiteral("[") + who + QStringLiteral(".WinClockWndProvider.ShowWndNow") +
                       QString::number(index) + QStringLiteral("]") + tv::exceptionFullText(ex));
        }
    });
}
