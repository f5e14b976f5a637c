#pragma once
// Screenshots as PNG files: one per screen for the problem report, or one logical rectangle
// (the clock's area while issue tracking runs). Linux uses scrot, gnome-screenshot or
// ImageMagick's import; every tool run is bounded and killed when it overruns. macOS and
// Windows captures sit in their own folders.
// Failures are thrown as std::runtime_error with the texts the report logs.

#include <QFuture>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// One screen in physical pixels, with its scaling (physical pixels per logical unit).
struct ScreenFacts {
    QRect bounds;
    QRect workingArea;
    double scale = 1.0;
};

class ScreenCapture {
public:
    // Creates the folder, then writes screen_<i>.png for every screen; the paths written, in
    // screen order (a screen that failed is missing and named on the console).
    static QFuture<QStringList> CaptureAllScreensAsync(const QString& folder);
    // The logical rectangle on the screen that holds most of it; "" when it lies off every
    // screen (or x or y is below -10000).
    static QFuture<QString> CaptureLogicRect(const QString& file, double x, double y, double width, double height);
    static QFuture<QString> CaptureRectAsync(const QRect& pixels, const QString& file);
    // The first usable Linux tool ("scrot", "gnome-screenshot", "import"), else "".
    static QString GetLinuxScreenshotTool();

    // ---- Portable pieces ----
    // The main window's screens as the UI thread last saw them (never waits for it); empty
    // without a main window.
    static QList<ScreenFacts> screens();
    // Index of the screen whose working area holds most of the logical rectangle; ties go
    // to the earlier screen.
    static std::optional<int> GetScreenFromLogicRect(const QList<ScreenFacts>& screens, const QRectF& logical);
    // The logical rectangle in pixels at the scaling, each value truncated toward zero.
    static QRect pixelRect(const QRectF& logical, double scale);
    static QStringList linuxToolArguments(const QString& tool, const QRect& pixels, const QString& file);
    // The installation hint of a Linux without any of the tools.
    static QString noToolMessage();
    // The synchronous work of CaptureAllScreensAsync with the given screens, on this system.
    static QStringList captureScreens(const QList<ScreenFacts>& screens, const QString& folder);
    static QStringList captureScreensLinux(const QList<ScreenFacts>& screens, const QString& folder);
    // Runs captureOne(pixel bounds, file) for screen_<i>.png of every screen in turn; a screen
    // that fails is named on the console and missing from the paths returned.
    static QStringList captureEachScreen(const QList<ScreenFacts>& screens, const QString& folder,
                                         const std::function<void(const QRect&, const QString&)>& captureOne);
    // Runs a capture tool, bounded by toolTimeout(); a failed start, an overrun or a nonzero
    // exit throws `prefix` followed by the reason (the tool's error output).
    static void runCaptureTool(const QString& tool, const QStringList& args, const QString& prefix);
    // macOS: the arguments of screencapture for a pixel rectangle.
    static QStringList macToolArguments(const QRect& pixels, const QString& file);

    // ---- The captures of other systems, in their own folders (macos/, win/) ----
    static QStringList captureScreensMac(const QList<ScreenFacts>& screens, const QString& folder);
    static void captureRectMac(const QRect& pixels, const QString& file);
    static QStringList captureScreensWindows(const QList<ScreenFacts>& screens, const QString& folder);
    static void captureRectWindows(const QRect& pixels, const QString& file);

    // Where the tools are looked for (empty: the PATH) and how long one run may take.
    static void setToolSearchPath(const QStringList& folders);
    static void setToolTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds toolTimeout();
};
