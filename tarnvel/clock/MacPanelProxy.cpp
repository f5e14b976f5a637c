#include "clock/MacPanelProxy.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if !defined(Q_OS_MACOS)
std::shared_ptr<IMacPanelNative> MacPanelProxy::systemPanels() { return nullptr; }
#endif

MacPanelProxy::MacPanelProxy() : MacPanelProxy(systemPanels()) {}

MacPanelProxy::MacPanelProxy(std::shared_ptr<IMacPanelNative> native) : m_native(std::move(native)) {}

MacPanelProxy::~MacPanelProxy() {
    try {
        Close();
    } catch (...) {
    }
}

void MacPanelProxy::Show(int x, int y, bool black, bool movable, double width, double height) {
    if (!m_native || m_panel) return;
    m_panel = m_native->createPanel(black, movable);
    if (!m_panel) return;
    UpdatePosition(x, y, width, height);
    m_native->orderFront(m_panel);
}

void MacPanelProxy::UpdatePosition(double x, double y, double width, double height) {
    if (!m_panel) return;
    // AppKit counts y upwards from the bottom of the main screen.
    const double screenHeight = m_native->mainScreenHeight();
    m_native->setFrame(m_panel, MacRect{x, screenHeight - y - height, width, height});
}

void MacPanelProxy::UpdateImageFromBitmap(const QImage& bitmap) {
    if (!m_panel || bitmap.isNull()) return;
    int w = 0, h = 0;
    unsigned char* pixels = pixelsForPanel(bitmap, w, h);
    if (!pixels) return;  // out of memory: the panel keeps its previous picture
    m_native->setImage(m_panel, pixels, w, h);
}

unsigned char* MacPanelProxy::pixelsForPanel(const QImage& bitmap, int& width, int& height) {
    if (bitmap.isNull()) return nullptr;
    // CoreGraphics is told "premultiplied alpha last" in its default (big-endian) order,
    // so each pixel must be the bytes R, G, B, A in memory. Qt's ARGB32 formats keep the
    // bytes B, G, R, A on little-endian machines; RGBA8888 is R, G, B, A everywhere.
    const QImage rgba = bitmap.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    width = rgba.width();
    height = rgba.height();
    const qsizetype row = qsizetype(width) * 4;
    auto* buffer = static_cast<unsigned char*>(std::malloc(std::max<qsizetype>(1, row * height)));
    if (!buffer) return nullptr;
    for (int y = 0; y < height; ++y) std::memcpy(buffer + row * y, rgba.constScanLine(y), size_t(row));
    return buffer;
}

void MacPanelProxy::SetAlpha(double alpha) {
    if (!m_panel) return;
    m_native->setAlpha(m_panel, std::clamp(alpha, 0.0, 1.0));
}

double MacPanelProxy::GetAlpha() const { return m_panel ? m_native->alpha(m_panel) : 0.0; }

MacRect MacPanelProxy::GetPosition() const {
    if (!m_panel) return MacRect{};
    const MacRect f = m_native->frame(m_panel);
    const double screenHeight = m_native->mainScreenHeight();
    return MacRect{f.x, screenHeight - f.y - f.height, f.width, f.height};
}

void MacPanelProxy::StartListeningClicks() {
    if (!m_panel || m_monitor) return;
    // Every panel has its own monitor; a press counts only when it lands in this panel.
    const IMacPanelNative::Handle panel = m_panel;
    m_monitor = m_native->addClickMonitor([this, panel](IMacPanelNative::Handle window) {
        if (window && window == panel && window == m_panel) emit Clicked();
    });
}

void MacPanelProxy::StopListeningClicks() {
    if (!m_monitor) return;
    m_native->removeClickMonitor(m_monitor);
    m_monitor = nullptr;
}

void MacPanelProxy::Close() {
    StopListeningClicks();
    if (!m_panel) return;
    m_native->closePanel(m_panel);
    m_panel = nullptr;
}
