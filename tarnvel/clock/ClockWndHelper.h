#pragma once
// The one static entry point through which the rest of the program shows, hides,
// fades, measures and redraws the two clock windows. Callable from any thread:
// every display change reaches the UI thread through the facade or the back end.

#include "clock/ClockRenderer.h"
#include "clock/IClockWndProvider.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <source_location>

class FontData;
class QColor;
class QPainter;
class QPainterPath;

// The clock menu as the back ends see it. The menu window itself plugs in
// through ClockWndHelper::setClockMenuFactory; until then a right click opens nothing.
class IClockMenu {
public:
    virtual ~IClockMenu() = default;
    // True once the menu window has been closed (the next right click makes a new one).
    virtual bool isClosed() const = 0;
    // Keep on top, place the window's top-left corner at the screen point, show and activate.
    virtual void showAt(int x, int y) = 0;
    // The same for the lower-left corner (x, y + clockHeight) of a clock window at (x, y):
    // a menu may use the clock's height to open above it when there is no room below.
    virtual void showUnderClock(int x, int y, int clockHeight) { showAt(x, y + clockHeight); }
    virtual void hideMenu() = 0;
};

// What QuitDocFullScreen needs from the global input hook's simulator.
class IClockInputSimulator {
public:
    virtual ~IClockInputSimulator() = default;
    virtual void movePointer(std::int16_t x, std::int16_t y) = 0;
    virtual void pressPrimaryButton() = 0;
    virtual void releasePrimaryButton() = 0;
    // key codes of the hook's 16-bit key set (Escape is 27)
    virtual void pressKey(std::uint16_t keyCode) = 0;
    virtual void releaseKey(std::uint16_t keyCode) = 0;
    // Has the window manager activate a top-level window; false when it did not become active.
    virtual bool activateWindow(std::uint64_t window) = 0;
};

class ClockWndHelper {
public:
    using IClockWndProvider = ::IClockWndProvider;

    ClockWndHelper() = delete;

    // --- windows -------------------------------------------------------------------
    // Width/height below 30 become 30; opacities of 0 or less become 0.8 (background)
    // and 1.0 (text). Runs on the UI thread (queued when called from elsewhere).
    static void ShowClockWnd(int x, int y, int width, int height, double bgOpacity, double fgOpacity);
    static void ShowClockWndEx(int x, int y, int width, int height, double bgOpacity, double fgOpacity);
    static void CloseClockWnd();
    static void CloseClockWndEx();
    // Current rectangles of the windows (the back end waits for the UI thread itself).
    static std::shared_ptr<WindowRect> getClockRect();
    static std::shared_ptr<WindowRect> getClockRectEx();
    // True from ShowClockWndEx until CloseClockWndEx: only then is getClockRectEx a real place.
    static bool IsClockWndExOpen();

    // --- visibility ----------------------------------------------------------------
    // The clock is meant to be visible: cleared when a fade-out is requested, set by ShowWndNow.
    static bool IsVisible();
    // Fade both windows out from startOpacityPercent after delayMs, then hide them.
    static void HideWndGradually(int startOpacityPercent, int delayMs);
    // Cancels a pending or running fade-out (the quit; the windows are left as they are).
    static void CancelFade();
    // Cancel a fade and show both windows at once. memberName is the caller's tag; when it is
    // null the calling function's name is used. The caller's file and line are logged.
    static void ShowWndNow(double opacity = 1.0, const QString& memberName = QString(),
                           const std::source_location& caller = std::source_location::current());
    // The same with the caller information given explicitly (callers that pass a fixed tag).
    static void ShowWndNow(const QString& memberName, const QString& filePath, int lineNumber, double opacity);

    // --- presentation --------------------------------------------------------------
    static void EnterOrQuitFS(bool enter);
    // Leaves the presentation's full screen with Escape. On X11 the clock never takes the focus,
    // so the show's window (showWindow, when known) is activated through the window manager
    // and gets the key; a click would turn the slide first. Elsewhere a click beside the clock
    // gives the show the focus. The step runs on the UI thread without blocking it; onDone
    // (optional) runs on the UI thread when it is over. Never wait on the returned future from
    // the UI thread: use onDone there.
    static std::shared_future<void> QuitDocFullScreen(std::function<void()> onDone = {}, qint64 showWindow = 0);

    // --- rendering -----------------------------------------------------------------
    // Renders one clock image on the UI thread and hands it to the back end; returns at once.
    // A null timeStr counts as empty.
    static void SetWndImage(tv::ClockRenderRequest request);
    // The text of the last image handed to the main clock window (UI thread).
    static QString shownText();
    // The window-shape outline for a shape index and size.
    static QPainterPath CreateWndGeometry(int wndShape, double width, double height);
    // Draws the blink border of a style along the outline.
    static void DrawAlertBorder_ByStyle(QPainter& dc, const QPainterPath& geometry, const QColor& color,
                                        int blinkStyle, double opacity);

    // --- tray icon -----------------------------------------------------------------
    // Tick of the tray-icon timer (each whole second once the first fade has started).
    static void OnToggleTrayIcon();
    // The shell registers its tray toggle here (MenuIconService::ToggleTrayIcon(normal));
    // without one the tick does nothing.
    static void setTrayIconToggle(std::function<void(bool normal)> toggle);

    // --- plug-in points ------------------------------------------------------------
    // The shared clock menu: taken, or created by the factory when there is none or it was closed.
    // Returns nullptr while no factory is registered.
    static std::shared_ptr<IClockMenu> sharedMenu();
    static void setClockMenuFactory(std::function<std::shared_ptr<IClockMenu>()> factory);
    // The input simulator of QuitDocFullScreen (the platform's own unless replaced; nullptr: none).
    static void setInputSimulator(std::shared_ptr<IClockInputSimulator> simulator);
    // Tests only: leave the show by the click (true) or by activating its window (false)
    // instead of this system's way.
    static void setQuitByClickForTesting(std::optional<bool> byClick);
    // Whether issue tracking runs (the problem report registers its test here).
    static void setIssueTrackingProbe(std::function<bool()> probe);
    static bool IsIssueTracking();

    // The back end chosen for this system.
    static IClockWndProvider& provider();
    // Windows and macOS: the shell installs the widget back end (clock/ui/WinClockWndProvider)
    // at start-up, before the first clock window is shown.
    static void setSystemProvider(std::shared_ptr<IClockWndProvider> provider);
    // Tests only: replace the back end (nullptr restores the system's choice).
    static void setProviderForTesting(std::shared_ptr<IClockWndProvider> provider);
};
