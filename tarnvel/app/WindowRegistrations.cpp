#include "app/WindowRegistrations.h"

#include "app/App.h"
#include "app/MenuIconService.h"
#include "clock/ui/SharedMenuWnd.h"
#include "controls/WindowRegistry.h"
#include "remote/ui/RemoteDialog.h"
#include "reporting/IssueReport.h"
#include "reporting/ProblemReport.h"
#include "platform/HookService.h"
#include "setwnd/SetWnd.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/TimingFilesOptionWnd.h"
#include "timing/ui/BlackScreenWindow.h"
#include "tracking/wndInfoDetect.h"
#include "dialogs/About.h"
#include "dialogs/GuideWindow.h"
#include "dialogs/MacPermissionPrompt.h"
#include "dialogs/RunInfoWnd.h"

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

    // The settings window: the tray and the clock menu open it through the same opener.
    // Arguments: "CtrlMode" to show the Controls tab, then the x and y of its place.
    windows::registerWindow(QStringLiteral("SetWnd"), [](const QVariantList& args, windows::ResultHandler) {
        std::optional<QPoint> at;
        if (args.size() >= 3) at = QPoint(args.at(1).toInt(), args.at(2).toInt());
        SetWnd* wnd = SetWnd::Open(at, args.value(0).toString() == QLatin1String("CtrlMode"));
        if (App* app = App::Instance(); app && wnd) app->setSetWnd(wnd);
    });
    // The per-document timing dialog on its own; it answers its text when it closes
    // ("" after Cancel, nothing after its close button).
    windows::registerWindow(QStringLiteral("TimingFilesOptionWnd"), [](const QVariantList& args, windows::ResultHandler done) {
        auto future = TimingFilesOptionWnd::ShowStandaloneAsync(args.value(0).toString(), args.value(1).toInt(),
                                                                args.value(2, true).toBool(), args.value(3).toBool());
        future.then(qApp, [done](const std::optional<QString>& result) {
            if (done) done(result ? QVariant(*result) : QVariant());
        });
    });
    // What OK applies beyond the settings: the hot-key hook and window detection.
    auto& services = setWndServices();
    services.startHook = [] {
        if (App* app = App::Instance(); app && app->hookService()) app->hookService()->StartHook();
    };
    services.stopHook = [] {
        if (App* app = App::Instance(); app && app->hookService()) app->hookService()->StopHook();
    };
    services.restartDetection = [] {
        App* app = App::Instance();
        if (wndInfoDetect* detector = app ? app->detector() : nullptr) {
            detector->StopDetecting();
            detector->StartDetecting();
        }
    };
    services.showAccessibilityPrompt = [] {
        auto* prompt = new MacPermission_Accessibility;
        prompt->show();
    };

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
    // no screenshot of a report shows the pairing key of the remote-control dialog
    ProblemReport::setCaptureVeil(&RemoteDialog::HideForCapture);
}

}  // namespace tv
