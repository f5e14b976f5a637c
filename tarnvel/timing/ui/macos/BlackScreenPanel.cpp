// macOS: the black native panel over one screen. A toolkit window cannot cover a show in
// native full screen, so each black window puts a black, non-activating panel at level 999
// (under the clock's 1000) over its screen; a click on the panel hides the black window.
// Built on macOS only (the Linux build leaves macos/ folders out).

#include "timing/ui/BlackScreenWindow.h"

#include "clock/MacPanelProxy.h"

#include <QImage>

#include <functional>
#include <memory>

namespace tv {
namespace {

class MacBlackPanel final : public BlackScreenPanel {
public:
    MacBlackPanel(int x, int y, int width, int height, std::function<void()> onClick) {
        QObject::connect(&m_proxy, &MacPanelProxy::Clicked, &m_proxy, [onClick] {
            if (onClick) onClick();
        });
        m_proxy.Show(x, y, /*black*/ true, /*movable*/ false, width, height);
        m_proxy.StartListeningClicks();
        // A fully transparent picture lets the panel's own black background show.
        QImage clear(width, height, QImage::Format_RGBA8888_Premultiplied);
        clear.setDotsPerMeterX(3780);  // 96 dpi
        clear.setDotsPerMeterY(3780);
        clear.fill(Qt::transparent);
        m_proxy.UpdateImageFromBitmap(clear);
    }
    ~MacBlackPanel() override { m_proxy.Close(); }
    void Close() override { m_proxy.Close(); }

private:
    MacPanelProxy m_proxy;
};

}  // namespace

std::unique_ptr<BlackScreenPanel> showBlackScreenPanel(int x, int y, int width, int height, std::function<void()> onClick) {
    // The panel works in whole points of the main screen.
    return std::make_unique<MacBlackPanel>(x, y, width, height, std::move(onClick));
}

}  // namespace tv
