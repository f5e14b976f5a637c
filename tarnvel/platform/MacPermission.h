#pragma once
// The macOS privacy permissions the program depends on: accessibility (hot keys, simulated
// keys), screen recording (window detection) and the automation of presentation programs.
// Nothing here ever prompts the user. Off macOS both yes/no tests answer true without any
// system call. Stateless; any thread.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace MacPermissionHelper {
// True when the process may record the screen; true off macOS and when the test fails.
bool HasScreenCapturePermissionOnMacOS();
// True when the process is trusted for accessibility; true off macOS and when the test fails.
bool HasAccessibilityPermissionOnMacOS();
}  // namespace MacPermissionHelper

// The system calls behind the checker (bound by name on macOS; a fake in tests).
struct MacPermissionApi {
    std::function<bool()> AXIsProcessTrusted;
    std::function<bool()> CGPreflightScreenCaptureAccess;
    // Creates the bundle-id descriptor and asks for automation permission without prompting:
    // the descriptor's creation error (nonzero: nothing else happened) or the permission result.
    struct AutomationAnswer {
        int createError = 0;
        int result = 0;
    };
    std::function<AutomationAnswer(const QByteArray& bundleId)> determinePermissionToAutomate;
};

class MacOSPermissionChecker {
public:
    // An ordered summary: accessibility ("辅助功能"), screen recording ("屏幕录制"), then
    // "自动化→" + id for each id in order (a repeated id keeps its first place).
    using Summary = QList<QPair<QString, QString>>;
    static Summary QueryAll(const std::optional<QStringList>& bundleIds = std::nullopt);
    static QString GetAccessibilityStatus();
    static QString GetScreenCaptureStatus();
    static QString GetAutomationStatus(const QString& bundleId);
    // The status text of an automation result (0, -1743, -1744, -600 or another code).
    static QString automationStatusText(int result);

    // The system's calls (macOS), or none elsewhere; tests put a fake here (none restores).
    static void setApiForTesting(std::optional<MacPermissionApi> api);
};
