#pragma once
// One clock window of the Windows and macOS back end: a frameless, never-focused widget
// that always has the size of its image, stays above everything, can be dragged with the
// left button and opens the clock menu on a right press. On macOS it hands its place to
// a native panel while a presentation runs in native full screen.
//
// A close the program did not ask for (from the system) is refused and turns into a quit
// of the program; the provider clears the close guard before it closes a window itself.

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class MacPanelProxy;
class QTimer;

class WinClockWnd : public QWidget {
    Q_OBJECT
public:
    WinClockWnd(int x, int y, int width, int height, double bgOpacity, double fgOpacity);
    ~WinClockWnd() override;

    // A new image from any thread: kept as the latest image, drawn on the UI thread.
    void SetImage(const QImage& bitmap);
    void SetImageSync(const QImage& bitmap);
    // Always queued to the UI thread; the native panel follows.
    void setWndOpacity(double opacity);
    // macOS native full screen: the panel takes the clock's place (enter) and gives it back.
    void OnFullScreenStateChanged(bool enter);
    void ShowNativePanel(double opacity);
    void CloseNativePanel();
    void ApplyNoActivateTopMostStyle();
    void StartTopmostGuard();
    void CleanupResources();

    void setCloseGuard(bool on) { m_closeGuard = on; }
    bool isReleased() const { return m_released.load(); }
    bool isClosed() const { return m_closed; }
    QImage latestImage() const { return m_latestImage; }
    MacPanelProxy* nativePanel() const { return m_panel.get(); }
    QTimer* topmostGuard() const { return m_guard; }

    // The panel made for each window (macOS: a system panel; elsewhere none). Tests give
    // panels over a fake native layer.
    static void setPanelFactory(std::function<std::unique_ptr<MacPanelProxy>()> factory);
    // What an outside close asks for (the shell registers the program's quit).
    static void setQuitHandler(std::function<void()> quit);

signals:
    // After the window has closed (its resources are released).
    void WindowClosed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void onPointerPressed(Qt::MouseButton button, QPoint globalPos);

    std::unique_ptr<MacPanelProxy> m_panel;
    QImage m_latestImage;
    QTimer* m_guard = nullptr;
    std::atomic<std::shared_ptr<const QImage>> m_current;
    bool m_closeGuard = true;
    bool m_closed = false;
    std::atomic<bool> m_released{false};
    // Our own drag where the window system offers no move of its own.
    bool m_dragging = false;
    QPoint m_dragOffset;
};
