/*
 * Draws one clock window from ready-made images and keeps it above other windows without giving it
 * the focus. SetImage brings a picture to the UI thread, where the window takes its size, paints
 * it and hands it to the optional native panel. A one-second timer and each opening assert the
 * topmost style again. Closing depends on a guard: while it is set, a close turns into a quit
 * request; once it is cleared, the window releases its resources, emits WindowClosed and is
 * deleted by Qt. After the release, images and paints are ignored.
 */
#include "clock/ui/WinClockWnd.h"

#include "base/Log.h"
#include "base/Ui.h"
#include "clock/ClockWndHelper.h"
#include "clock/MacPanelProxy.h"
#include "clock/ui/WinClockWndNative.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <mutex>

namespace {

// Guards both hooks below. Readers copy the hook under the lock and call the copy after releasing
// it, so a hook may itself call a setter without a deadlock.
std::mutex g_hooksLock;
std::function<std::unique_ptr<MacPanelProxy>()> g_panelFactory;
std::function<void()> g_quit;

// A registered factory wins on every system, even when it returns null. Without one, only macOS
// gets a panel, so m_panel may be null and is tested before each use.
std::unique_ptr<MacPanelProxy> makePanel() {
    std::function<std::unique_ptr<MacPanelProxy>()> factory;
    {
        std::lock_guard lock(g_hooksLock);
        factory = g_panelFactory;
    }
    if (factory) return factory();
#if defined(Q_OS_MACOS)
    return std::make_unique<MacPanelProxy>();
#else
    return nullptr;
#endif
}

}  // namespace

void WinClockWnd::setPanelFactory(std::function<std::unique_ptr<MacPanelProxy>()> factory) {
    std::lock_guard lock(g_hooksLock);
    g_panelFactory = std::move(factory);
}

void WinClockWnd::setQuitHandler(std::function<void()> quit) {
    std::lock_guard lock(g_hooksLock);
    g_quit = std::move(quit);
}

WinClockWnd::WinClockWnd(int x, int y, int width, int height, double, double)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_panel(makePanel()) {
    // Window-list queries leave out every window titled exactly "Tarnvel", so the clock
    // never counts as a presentation.
    setWindowTitle(QStringLiteral("Tarnvel"));
    setWindowIcon(QIcon(QStringLiteral(":/Assets/Tarnvel_TrayIcon.png")));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // An accepted close deletes the widget, so it must be created with new, and holders need a
    // QPointer or must drop their pointer on WindowClosed.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    resize(width, height);
    move(x, y);
    setWindowOpacity(1.0);  // whatever the caller's opacities: the image carries them
    StartTopmostGuard();
}

WinClockWnd::~WinClockWnd() { CleanupResources(); }

// Both paths write m_latestImage on the UI thread only, so it needs no lock. The queued call has
// this window as its context and is dropped if the window is destroyed first. A null image still
// replaces m_latestImage, though SetImageSync ignores it and the previous picture stays on screen.
void WinClockWnd::SetImage(const QImage& bitmap) {
    if (m_released.load()) return;
    if (ui::isUiThread()) {
        m_latestImage = bitmap;
        SetImageSync(bitmap);
        return;
    }
    QMetaObject::invokeMethod(this, [this, bitmap] {
        m_latestImage = bitmap;
        SetImageSync(bitmap);
    }, Qt::QueuedConnection);
}

void WinClockWnd::SetImageSync(const QImage& bitmap) {
    if (m_released.load() || bitmap.isNull()) return;
    m_current.store(std::make_shared<const QImage>(bitmap));
    // The window always has the size of its image.
    const QSize logical = (QSizeF(bitmap.size()) / bitmap.devicePixelRatio()).toSize();
    // Sizes are in logical pixels: a 300x120 bitmap with a device pixel ratio of 2 gives a 150x60
    // window.
    resize(logical);
    if (m_panel) m_panel->UpdateImageFromBitmap(bitmap);
    update();
}

void WinClockWnd::paintEvent(QPaintEvent*) {
    if (m_released.load()) return;
    const auto image = m_current.load();
    if (!image) return;
    QPainter p(this);
    // Source mode replaces the pixels together with their alpha; blending would let earlier
    // content show through the translucent parts.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(0, 0, width(), height()), *image);
}

void WinClockWnd::setWndOpacity(double opacity) {
    QMetaObject::invokeMethod(this, [this, opacity] {
        setWindowOpacity(opacity);
        // Reads the opacity back from the widget, so the panel gets the value Qt kept within 0 to
        // 1, not the raw argument.
        if (m_panel) m_panel->SetAlpha(windowOpacity());
    }, Qt::QueuedConnection);
}

void WinClockWnd::OnFullScreenStateChanged(bool enter) {
    if (!m_panel) return;  // only macOS has native full screen
    if (enter) {
        // Without an image there is no panel to show, and a parked window would be lost
        // (the next quit would even store the parking place): it stays where it is.
        if (m_latestImage.isNull() || m_panel->hasPanel()) return;
        // Must come before the move and the zero opacity: the panel takes its place from x() and
        // y() and its alpha from windowOpacity(), and would otherwise open at the parking place,
        // invisible.
        ShowNativePanel(windowOpacity());
        move(-50000, -50000);
        setWindowOpacity(0.0);
        return;
    }
    // Position and alpha are read while the panel is still open. If the panel reports an empty
    // size there is no place to return to, and neither the window nor the panel is changed.
    const MacRect place = m_panel->GetPosition();
    const double alpha = m_panel->GetAlpha();
    if (place.width > 0 && place.height > 0) {
        move(int(place.x), int(place.y));
        CloseNativePanel();
        setWindowOpacity(alpha);
    }
}

void WinClockWnd::ShowNativePanel(double opacity) {
    if (!m_panel || m_latestImage.isNull()) return;
    Log::Information(QStringLiteral("进入原生全屏"));
    m_panel->Show(x(), y(), false, true, width(), height());
    m_panel->UpdateImageFromBitmap(m_latestImage);
    m_panel->SetAlpha(opacity);
}

void WinClockWnd::CloseNativePanel() {
    if (!m_panel) return;
    Log::Information(QStringLiteral("退出原生全屏"));
    m_panel->Close();
}

void WinClockWnd::ApplyNoActivateTopMostStyle() { tv::clockwnd::applyNoActivateTopMost(this); }

void WinClockWnd::StartTopmostGuard() {
    try {
        m_guard = new QTimer(this);
        m_guard->setInterval(1000);
        // The first tick comes one second after construction; a window not visible by then ends
        // the guard and relies on showEvent. Exceptions are caught here because they must not
        // escape from a slot into Qt's event loop.
        connect(m_guard, &QTimer::timeout, this, [this] {
            try {
                // Once found hidden the guard is done; each opening re-asserts the style.
                if (m_released.load() || !isVisible()) {
                    m_guard->stop();
                    return;
                }
                ApplyNoActivateTopMostStyle();
            } catch (const std::exception& ex) {
                Log::Error(QStringLiteral("置顶监控执行异常"), ex);
                m_guard->stop();
            }
        });
        m_guard->start();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("启动置顶监控异常"), ex);
    }
}

void WinClockWnd::CleanupResources() {
    // Both closeEvent and the destructor come here; the exchange lets only the first call through.
    // The flag is set before anything is freed, so a late image, paint or timer tick already sees
    // it and returns.
    if (m_released.exchange(true)) return;
    try {
        if (m_guard) {
            m_guard->stop();
            m_guard->deleteLater();
            m_guard = nullptr;
        }
        m_current.store(nullptr);
        if (m_panel) m_panel->Close();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("清理资源异常"), ex);
    }
}

void WinClockWnd::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    tv::clockwnd::applyOpenedBehaviour(this);
    ApplyNoActivateTopMostStyle();
}

void WinClockWnd::closeEvent(QCloseEvent* e) {
    if (m_closeGuard) {
        // Not the program's own close: the window stays, and the program quits (without
        // storing the clock's rectangles first).
        e->ignore();
        // The quit runs after this event has been handled. The timer is bound to the window, so
        // nothing is called if the window is destroyed within the 200 ms.
        QTimer::singleShot(200, this, [] {
            std::function<void()> quit;
            {
                std::lock_guard lock(g_hooksLock);
                quit = g_quit;
            }
            if (quit) quit();
        });
        return;
    }
    e->accept();
    // The flag and the cleanup come before the signal, so receivers of WindowClosed find
    // isClosed() and isReleased() both true.
    m_closed = true;
    CleanupResources();
    Log::Information(QStringLiteral("WinClockWnd窗口已关闭"));
    emit WindowClosed();
}

void WinClockWnd::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    try {
        if (windowState() & Qt::WindowMinimized) {
            // The clock is never minimised: put it back at once.
            QMetaObject::invokeMethod(this, [this] {
                // Clears the minimised bit alone and keeps other state bits. Being queued, it runs
                // after Qt has finished delivering the current state change.
                setWindowState(windowState() & ~Qt::WindowMinimized);
                ApplyNoActivateTopMostStyle();
            }, Qt::QueuedConnection);
        }
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("WinClockWnd窗口属性变化监控异常"), ex);
    }
}

// The event object is gone once this handler returns, so the button and position are copied for
// the queued call, which may then start a system move or open the menu outside the event.
void WinClockWnd::mousePressEvent(QMouseEvent* e) {
    const Qt::MouseButton button = e->button();
    const QPoint global = e->globalPosition().toPoint();
    QMetaObject::invokeMethod(this, [this, button, global] { onPointerPressed(button, global); },
                              Qt::QueuedConnection);
}

void WinClockWnd::onPointerPressed(Qt::MouseButton button, QPoint globalPos) {
    if (button == Qt::LeftButton && windowState() == Qt::WindowNoState && isVisible()) {
        try {
            QWindow* handle = windowHandle();
            if (!handle || !handle->startSystemMove()) {
                Log::Information(QStringLiteral("BeginMoveDrag failed and ignored: %1")
                                     .arg(QStringLiteral("the window system offers no move")));
                // Follow the pointer ourselves until the button is released.
                m_dragging = true;
                // The offset is the grip point inside the window: pressed at (510, 310) with the
                // window at (500, 300) it is (10, 10), so a pointer at (530, 320) puts the window
                // at (520, 310).
                m_dragOffset = globalPos - pos();
            }
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
        }
    }
    if (button == Qt::RightButton) {
        if (auto menu = ClockWndHelper::sharedMenu()) {
            // The clock's lower-left corner in screen coordinates: a window at (500, 300) that is
            // 60 high gives (500, 360).
            const QPoint corner = mapToGlobal(QPoint(0, height()));
            menu->showAt(corner.x(), corner.y());
        }
    }
}

void WinClockWnd::mouseMoveEvent(QMouseEvent* e) {
    // The button test keeps a drag flag that is still set from moving the window while the left
    // button is up.
    if (m_dragging && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - m_dragOffset);
}

void WinClockWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_dragging = false;
}
