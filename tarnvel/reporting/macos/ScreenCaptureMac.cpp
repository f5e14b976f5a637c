// macOS captures of ScreenCapture through the system's screencapture tool (no sound), one
// screen at a time, each run bounded like the Linux tools. Built on macOS only.

#include "reporting/ScreenCapture.h"

QStringList ScreenCapture::captureScreensMac(const QList<ScreenFacts>& screens, const QString& folder) {
    return captureEachScreen(screens, folder, [](const QRect& bounds, const QString& file) {
        runCaptureTool(QStringLiteral("screencapture"), macToolArguments(bounds, file), QStringLiteral("截图命令执行失败: "));
    });
}

void ScreenCapture::captureRectMac(const QRect& pixels, const QString& file) {
    runCaptureTool(QStringLiteral("screencapture"), macToolArguments(pixels, file), QStringLiteral("截图失败: "));
}
