// Windows captures of ScreenCapture: a GDI copy of the desktop's rectangle into a bitmap,
// saved as PNG. Every GDI object is released on every path, in the reverse order of its
// creation. Built on Windows only.

#include "reporting/ScreenCapture.h"

#include <QImage>

#include <stdexcept>

#include <windows.h>

namespace {

// The desktop's pixels of the rectangle as an image.
QImage copyDesktop(const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0) throw std::runtime_error("empty rectangle");
    HDC screen = GetDC(nullptr);
    if (!screen) throw std::runtime_error("GetDC failed");
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, r.width(), r.height()) : nullptr;
    HGDIOBJ previous = bitmap ? SelectObject(memory, bitmap) : nullptr;
    const bool copied = previous && BitBlt(memory, 0, 0, r.width(), r.height(), screen, r.x(), r.y(), SRCCOPY);
    if (previous) SelectObject(memory, previous);
    QImage image;
    if (copied) image = QImage::fromHBITMAP(bitmap);
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied || image.isNull()) throw std::runtime_error("the screen copy failed");
    return image;
}

void save(const QImage& image, const QString& file) {
    if (!image.save(file, "PNG")) throw std::runtime_error(("cannot write " + file).toStdString());
}

}  // namespace

QStringList ScreenCapture::captureScreensWindows(const QList<ScreenFacts>& screens, const QString& folder) {
    return captureEachScreen(screens, folder, [](const QRect& bounds, const QString& file) { save(copyDesktop(bounds), file); });
}

void ScreenCapture::captureRectWindows(const QRect& pixels, const QString& file) { save(copyDesktop(pixels), file); }
