#include "app/ScreenService.h"

#include "clock/ClockWndHelper.h"
#include "settings/AppConfigManager.h"
#include "settings/RecordSupport.h"
#include "base/CommonFuns.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "app/App.h"
#include "timing/MissionCenter.h"

#include <QGuiApplication>
#include <algorithm>
#include <QScreen>

bool ScreenService::Contains(const QRect& r, int px, int py) {
    return r.x() <= px && px < r.x() + r.width() && r.y() <= py && py < r.y() + r.height();
}

bool ScreenService::OnAnyScreen(const ScreenList& screens, QPoint p) {
    return std::any_of(screens.begin(), screens.end(), [p](const Screen& s) { return Contains(s.bounds, p.x(), p.y()); });
}

std::optional<ScreenService::ScreenList> ScreenService::GetScreens() {
    const auto screens = commonFuns::GetScreensSafe();
    if (!screens || screens->isEmpty()) return std::nullopt;
    ScreenList list;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : *screens) {
        const double dpr = s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0;
        list.append({commonFuns::ScreenPixels(s), dpr, s == primary});
    }
    return list;
}

QPoint ScreenService::PlaceMainClock(const ScreenList& screens, const QRect& clock) {
    // A clock left on any attached screen (a second monitor too) stays where it is; one
    // whose middle no screen holds any more (its monitor unplugged, or dragged mostly off)
    // is moved onto the primary screen. Its corner would not do: a clock on a projector's
    // left edge has its corner on the seam, or a few pixels inside the laptop's screen.
    const QPoint stored = clock.topLeft();
    if (OnAnyScreen(screens, clock.center())) return stored;
    for (const Screen& s : screens)
        if (s.primary) return s.bounds.topLeft() + QPoint(100, 60);
    return screens.isEmpty() ? stored : screens.first().bounds.topLeft() + QPoint(100, 60);
}

// A stored clock side beyond every screen is refused from now on (on every road in).
static void noteLargestScreenSide(const ScreenService::ScreenList& screens) {
    int side = 0;
    for (const auto& s : screens) side = std::max({side, s.bounds.width(), s.bounds.height()});
    tv::setLargestScreenSide(side);
}

void ScreenService::StartScreenService() {
    Config& cfg = AppConfigManager::RunConfig();
    const double bg = cfg.bgOpacity() / 100.0;
    const double fg = cfg.fgOpacity() / 100.0;
    if (const auto screens = GetScreens()) {
        noteLargestScreenSide(*screens);
        const auto rect = cfg.WndRect();
        const QPoint stored(rect->X(), rect->Y());
        const QPoint at = PlaceMainClock(*screens, QRect(stored, QSize(rect->Width(), rect->Height())));
        if (at != stored) {
            rect->setX(at.x());
            rect->setY(at.y());
        }
        ClockWndHelper::ShowClockWnd(rect->X(), rect->Y(), rect->Width(), rect->Height(), bg, fg);

        if (screens->size() > 1 && cfg.ShowExClockWnd()) {
            const auto ex = cfg.WndExRect();
            bool onOther = false;
            for (const Screen& s : *screens)
                if (!s.primary && Contains(s.bounds, ex->X(), ex->Y())) onOther = true;
            if (!onOther) {
                for (const Screen& s : *screens) {
                    if (s.primary) continue;
                    ex->setX(s.bounds.x() + 100);
                    ex->setY(s.bounds.y() + 60);
                    break;
                }
            }
            ClockWndHelper::ShowClockWndEx(ex->X(), ex->Y(), ex->Width(), ex->Height(), bg, fg);
        }
    }
    if (MissionCenter* mc = MissionCenter::Instance()) mc->IF_ShowDefault();
    watchScreens();
}

void ScreenService::watchScreens() {
    if (m_watching || !App::Instance()) return;
    m_watching = true;
    auto hookScreen = [this](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, &ScreenService::OnScreensChanged);
    };
    for (QScreen* s : QGuiApplication::screens()) hookScreen(s);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, hookScreen](QScreen* s) {
        hookScreen(s);
        OnScreensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { OnScreensChanged(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { OnScreensChanged(); });
}

void ScreenService::OnScreensChanged() {
    if (const auto screens = GetScreens()) {
        noteLargestScreenSide(*screens);
        HandleScreenChange(*screens);
    }
}

void ScreenService::BringMainClockOnScreen() {
    if (const auto screens = GetScreens()) KeepMainClockOnScreen(*screens);
}

void ScreenService::KeepMainClockOnScreen(const ScreenList& screens) {
    if (screens.isEmpty()) return;
    // The quit closes the windows; a screen change then must not open the clock again.
    if (App* app = App::Instance(); app && app->isQuitting()) return;
    // Where the window is now: the presenter may have dragged it since it was placed.
    const auto now = ClockWndHelper::getClockRect();
    if (!now) return;
    const QPoint was(now->X(), now->Y());
    const QPoint at = PlaceMainClock(screens, QRect(was, QSize(now->Width(), now->Height())));
    if (at == was) return;
    Config& cfg = AppConfigManager::RunConfig();
    const auto rect = cfg.WndRect();
    rect->setX(at.x());
    rect->setY(at.y());
    // Moving the window shows it: a clock that is meant to be hidden moves and stays hidden.
    const bool hidden = !ClockWndHelper::IsVisible();
    ClockWndHelper::ShowClockWnd(at.x(), at.y(), now->Width(), now->Height(), cfg.bgOpacity() / 100.0,
                                 cfg.fgOpacity() / 100.0);
    if (hidden) ClockWndHelper::provider().setWndOpacity(0.0);
}

void ScreenService::HandleScreenChange(const ScreenList& screens) {
    // A monitor that went away (a projector unplugged) must not take the main clock with it.
    KeepMainClockOnScreen(screens);
    if (screens.size() == 1) ClockWndHelper::CloseClockWndEx();
    if (screens.size() <= 1) return;
    Config& cfg = AppConfigManager::RunConfig();
    if (!cfg.ShowExClockWnd()) return;
    const auto main = cfg.WndRect();
    const auto ex = cfg.WndExRect();
    // The screen of the main clock is the one that holds its middle.
    const QPoint mainMiddle = QRect(main->X(), main->Y(), main->Width(), main->Height()).center();
    const int mx = mainMiddle.x(), my = mainMiddle.y();
    int ex_x = ex->X(), ex_y = ex->Y();

    // Screens and stored places are all in X11 pixels.
    bool keep = false;
    for (const Screen& s : screens) {
        const QRect& r = s.bounds;
        if (!Contains(r, mx, my) && Contains(r, ex_x, ex_y)) {
            keep = true;
            break;
        }
    }
    if (!keep) {
        for (const Screen& s : screens) {
            const QRect& r = s.bounds;
            if (!Contains(r, mx, my)) {
                ex_x = r.x() + 100;
                ex_y = r.y() + 60;
                break;
            }
        }
    }
    try {
        ClockWndHelper::ShowClockWndEx(ex_x, ex_y, ex->Width(), ex->Height(), cfg.bgOpacity() / 100.0,
                                       cfg.fgOpacity() / 100.0);
        if (App::Instance())
            if (MissionCenter* mc = MissionCenter::Instance()) mc->IF_ShowDefault();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[HandleScreenChange]") + QString::fromUtf8(ex.what()));
    }
}
