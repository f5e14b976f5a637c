#include "app/WindowRegistrations.h"

#include "app/App.h"
#include "app/MenuIconService.h"
#include "clock/ui/SharedMenuWnd.h"
#include "controls/WindowRegistry.h"
#include "remote/ui/RemoteDialog.h"
#include "reporting/IssueReport.h"
#include "reporting/ProblemReport.h"
#include "timing/ui/BlackScreenWindow.h"
#include "tracking/wndInfoDetect.h"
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

    windows::registerWindow(QStringLiteral("RemoteDialog"), [](const QVariantList&, windows::ResultHandler) {
        RemoteDialog::ShowShared();
    });
    // a phone that connects closes the open remote-control dialog
    RemoteDialog::installCloseHook();

    windows::registerWindow(QStringLiteral("IssueReport"), [](const QVariantList&, windows::ResultHandler) {
        auto* report = new IssueReport;
        report->show();
        report->raise();
        report->activateWindow();
    });
    // problem reports carry the detector's window lists
    ProblemReport::setWindowDumpProvider([](int mode) {
        App* app = App::Instance();
        wndInfoDetect* detector = app ? app->detector() : nullptr;
        return detector ? detector->getWndsDebugInfo(mode) : QString();
    });
}

}  // namespace tv
