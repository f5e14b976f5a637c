// First cut of the clock facade: every operation exists and links; the
// behaviour follows in the next commits.
#include "clock/ClockWndHelper.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

std::shared_ptr<WindowRect> NullClockWndProvider::getClockRect() { return nullptr; }
std::shared_ptr<WindowRect> NullClockWndProvider::getClockRectEx() { return nullptr; }

namespace {
NullClockWndProvider& nullProvider() {
    static NullClockWndProvider p;
    return p;
}
}  // namespace

void ClockWndHelper::ShowClockWnd(int, int, int, int, double, double) {}
void ClockWndHelper::ShowClockWndEx(int, int, int, int, double, double) {}
void ClockWndHelper::CloseClockWnd() {}
void ClockWndHelper::CloseClockWndEx() {}
std::shared_ptr<WindowRect> ClockWndHelper::getClockRect() { return provider().getClockRect(); }
std::shared_ptr<WindowRect> ClockWndHelper::getClockRectEx() { return provider().getClockRectEx(); }
bool ClockWndHelper::IsVisible() { return true; }
void ClockWndHelper::HideWndGradually(int, int) {}
void ClockWndHelper::ShowWndNow(double, const QString&, const std::source_location&) {}
void ClockWndHelper::ShowWndNow(const QString&, const QString&, int, double) {}
void ClockWndHelper::EnterOrQuitFS(bool) {}
std::shared_future<void> ClockWndHelper::QuitDocFullScreen(std::function<void()> onDone) {
    std::promise<void> p;
    p.set_value();
    if (onDone) onDone();
    return p.get_future().share();
}
void ClockWndHelper::SetWndImage(const QString&, const QString&, const QString&, const std::shared_ptr<FontData>&,
                                 int, int, bool, bool, double, double, int, bool, const QString&,
                                 const std::shared_ptr<FontData>&, int, int, int, int, bool, const QString&) {}
QPainterPath ClockWndHelper::CreateWndGeometry(int, double width, double height) {
    QPainterPath p;
    p.addRect(0, 0, width, height);
    return p;
}
void ClockWndHelper::DrawAlertBorder_ByStyle(QPainter&, const QPainterPath&, const QColor&, int, double) {}
void ClockWndHelper::OnToggleTrayIcon() {}
void ClockWndHelper::setTrayIconToggle(std::function<void(bool)>) {}
std::shared_ptr<IClockMenu> ClockWndHelper::sharedMenu() { return nullptr; }
void ClockWndHelper::setClockMenuFactory(std::function<std::shared_ptr<IClockMenu>()>) {}
void ClockWndHelper::setInputSimulator(std::shared_ptr<IClockInputSimulator>) {}
void ClockWndHelper::setIssueTrackingProbe(std::function<bool()>) {}
IClockWndProvider& ClockWndHelper::provider() { return nullProvider(); }
void ClockWndHelper::setProviderForTesting(std::shared_ptr<IClockWndProvider>) {}
