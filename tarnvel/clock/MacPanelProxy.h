#pragma once
// A borderless, non-activating panel of macOS that the program drives itself: the clock
// moves into one while a presentation runs in native full screen, and the black screens
// cover each display with one. The AppKit work sits behind IMacPanelNative (the macOS
// build's macos/MacPanelNative.mm); what is decided here — one panel per Show,
// the top-left coordinates, the alpha range, which panel a click belongs to and the
// pixel layout CoreGraphics reads — is the same on every system and tested with a fake.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QImage;

// x, y, width, height in screen points.
struct MacRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MacRect&) const = default;
};

// One native panel's operations. Rectangles are AppKit's (origin bottom left).
class IMacPanelNative {
public:
    using Handle = void*;
    virtual ~IMacPanelNative() = default;
    // A new panel, not yet placed or shown: style 0x88, collection behaviour 0x151,
    // level 999 (black) or 1000, black or clear background, no shadow, no animation,
    // a layer-backed content view, mouse events on, dragging by the background when
    // movable, stays visible when the program is inactive.
    virtual Handle createPanel(bool black, bool movable) = 0;
    virtual void orderFront(Handle panel) = 0;
    virtual void closePanel(Handle panel) = 0;
    virtual double mainScreenHeight() = 0;
    virtual MacRect frame(Handle panel) = 0;
    virtual void setFrame(Handle panel, const MacRect& frame) = 0;
    virtual void setAlpha(Handle panel, double alpha) = 0;
    virtual double alpha(Handle panel) = 0;
    // Shows width × height pixels, 4 bytes each in the order R, G, B, A with the colour
    // premultiplied by alpha, rows without padding. Takes the buffer (malloc'd): it is
    // freed when the system no longer needs it.
    virtual void setImage(Handle panel, unsigned char* pixels, int width, int height) = 0;
    // Calls onLeftMouseDown with the window of every left-button press in the program;
    // returns the monitor to remove.
    virtual Handle addClickMonitor(std::function<void(Handle window)> onLeftMouseDown) = 0;
    virtual void removeClickMonitor(Handle monitor) = 0;
};

class MacPanelProxy : public QObject {
    Q_OBJECT
public:
    // Over the system's panels (none on systems other than macOS: every call is a no-op).
    MacPanelProxy();
    explicit MacPanelProxy(std::shared_ptr<IMacPanelNative> native);
    ~MacPanelProxy() override;

    // Creates and shows the panel at the top-left point x, y; nothing when one exists.
    void Show(int x, int y, bool black, bool movable, double width, double height);
    void UpdatePosition(double x, double y, double width, double height);
    // Copies the bitmap's pixels for the panel (nothing without a panel or bitmap).
    void UpdateImageFromBitmap(const QImage& bitmap);
    void SetAlpha(double alpha);  // clamped to 0…1
    double GetAlpha() const;      // 0 without a panel
    MacRect GetPosition() const;  // top-left convention; zeros without a panel
    void StartListeningClicks();
    void StopListeningClicks();
    void Close();
    bool hasPanel() const { return m_panel != nullptr; }

    // The pixels of a bitmap in the layout IMacPanelNative::setImage takes (malloc'd,
    // width × height × 4 bytes); nullptr for a null bitmap.
    static unsigned char* pixelsForPanel(const QImage& bitmap, int& width, int& height);
    // The panels of this system (nullptr off macOS).
    static std::shared_ptr<IMacPanelNative> systemPanels();

signals:
    // A left-button press in this panel while listening.
    void Clicked();

private:
    std::shared_ptr<IMacPanelNative> m_native;
    IMacPanelNative::Handle m_panel = nullptr;
    IMacPanelNative::Handle m_monitor = nullptr;
};
