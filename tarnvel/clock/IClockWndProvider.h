#pragma once
// The operations of a clock back end: it owns the two clock windows (the main
// clock window and its twin on an extended screen) and shows the rendered images.

#include <memory>

class QImage;
class QString;
class WindowRect;

class IClockWndProvider {
public:
    virtual ~IClockWndProvider() = default;

    // 0: create and show the main clock window at that screen rectangle (no-op when open).
    virtual void showClockWnd(int x, int y, int width, int height, double bgOpacity, double fgOpacity) = 0;
    // 1: the same for the extended-screen window.
    virtual void showClockWndEx(int x, int y, int width, int height, double bgOpacity, double fgOpacity) = 0;
    // 2: give the finished clock image to both windows (a null image is ignored).
    virtual void SetImage(const QImage& bitmap) = 0;
    // 3, 4: close the main / extended window.
    virtual void closeClockWnd() = 0;
    virtual void closeClockWndEx() = 0;
    // 5, 6: current screen rectangle of the main / extended window (a new record each call).
    virtual std::shared_ptr<WindowRect> getClockRect() = 0;
    virtual std::shared_ptr<WindowRect> getClockRectEx() = 0;
    // 7: the presentation entered (true) or left (false) full screen.
    virtual void EnterOrQuitFS(bool enter) = 0;
    // 8: opacity of both windows, 0..1; 0 hides both.
    virtual void setWndOpacity(double opacity) = 0;
    // 9: show both windows at once at that opacity.
    virtual void ShowWndNow(double opacity, const QString& callerName, const QString& memberName) = 0;
};

// The back end of systems without a clock window of their own: does nothing,
// and its rectangles are all zero.
class NullClockWndProvider final : public IClockWndProvider {
public:
    void showClockWnd(int, int, int, int, double, double) override {}
    void showClockWndEx(int, int, int, int, double, double) override {}
    void SetImage(const QImage&) override {}
    void closeClockWnd() override {}
    void closeClockWndEx() override {}
    std::shared_ptr<WindowRect> getClockRect() override;
    std::shared_ptr<WindowRect> getClockRectEx() override;
    void EnterOrQuitFS(bool) override {}
    void setWndOpacity(double) override {}
    void ShowWndNow(double, const QString&, const QString&) override {}
};
