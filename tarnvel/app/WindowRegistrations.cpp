#include "app/WindowRegistrations.h"

#include "app/App.h"
#include "app/MenuIconService.h"
#include "clock/ui/SharedMenuWnd.h"
#include "controls/WindowRegistry.h"
#include "timing/ui/BlackScreenWindow.h"
#include "windows/About.h"
#include "windows/GuideWindow.h"
#include "windows/RunInfoWnd.h"

namespace tv {

// Each window's area adds its line here: windows::registerWindow("Name", opener).
void registerProgramWindows() {
    // The clock menu and the black screens, which the clock facade and the engine reach
    // through their hooks.
    SharedMenuWnd::registerWithClock();
    SharedMenuWnd::setQuitHandler([] {
        // The tray's quit saves both clock rectangles into the settings before quitting.
        App* app = App::Instance();
        if (app && app->trayService())
            app->trayService()->OnQuitApp();
        else if (app)
            App::QuitApp();
    });
    BlackScreenWindow::registerWithEngine();

    // A new about window or timing-log viewer at each use, shown without an owner.
    windows::registerWindow(QStringLiteral("About"), [](const QVariantList&, windows::ResultHandler) {
        auto* w = new About;
        w->show();
        w->activateWindow();
    });
    windows::registerWindow(QStringLiteral("RunInfoWnd"), [](const QVariantList&, windows::ResultHandler) {
        auto* w = new RunInfoWnd;
        w->show();
        w->activateWindow();
    });
    windows::registerWindow(QStringLiteral("GuideWindow"), [](const QVariantList&, windows::ResultHandler) {
        GuideWindowService::ShowGuide();
    });
}

}  // namespace tv
