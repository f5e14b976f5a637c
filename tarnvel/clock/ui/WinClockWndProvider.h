#pragma once
// The clock back end of Windows and macOS: two WinClockWnd widgets (the main clock and
// its twin on an extended screen) that receive every image unchanged. Operations called
// off the UI thread are posted to it in order and return at once; the rectangles are
// read on the UI thread while the caller waits.

#include "clock/IClockWndProvider.h"

#include <QPointer>

#include <functional>

class WinClockWnd;

class WinClockWndProvider final : public IClockWndProvider {
public:
    WinClockWndProvider() = default;
    ~WinClockWndProvider() override;

    void showClockWnd(int x, int y, int width, int height, double bgOpacity, double fgOpacity) override;
    void showClockWndEx(int x, int y, int width, int height, double bgOpacity, double fgOpacity) override;
    void SetImage(const QImage& bitmap) override;
    void closeClockWnd() override;
    void closeClockWndEx() override;
    std::shared_ptr<WindowRect> getClockRect() override;
    std::shared_ptr<WindowRect> getClockRectEx() override;
    void EnterOrQuitFS(bool enter) override;
    void setWndOpacity(double opacity) override;
    void ShowWndNow(double opacity, const QString& callerName, const QString& memberName) override;

    WinClockWnd* mainWindow() const { return m_main; }
    WinClockWnd* extendedWindow() const { return m_ex; }

    // The screenshot taken 80 ms after each image while issue tracking runs: file path
    // and the screen rectangle; true when written. The default grabs the screen.
    using Capture = std::function<bool(const QString& path, int x, int y, int width, int height)>;
    static void setCapture(Capture capture);

private:
    void show(QPointer<WinClockWnd>& slot, int x, int y, int width, int height, double bgOpacity, double fgOpacity);
    void close(QPointer<WinClockWnd>& slot, bool& closing, const QString& failureText);
    std::shared_ptr<WindowRect> rect(const QPointer<WinClockWnd>& slot, const QString& failureText);
    void captureLater();

    QPointer<WinClockWnd> m_main;
    QPointer<WinClockWnd> m_ex;
};
