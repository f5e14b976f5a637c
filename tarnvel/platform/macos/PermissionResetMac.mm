// tccutil for the permission reset buttons (macOS build only).
#include "platform/PermissionReset.h"
#include "platform/ProcessRunner.h"

#import <Foundation/Foundation.h>

namespace tv::platform {

namespace {
PermissionReset reset(const QString& service) {
    PermissionReset result;
    result.supported = true;
    QString bundle;
    @autoreleasepool {
        NSString* identifier = [[NSBundle mainBundle] bundleIdentifier];
        if (identifier) bundle = QString::fromNSString(identifier);
    }
    if (bundle.isEmpty()) {
        result.error = QStringLiteral("the program has no bundle identifier");
        return result;
    }
    tv::process::RunOptions options;
    options.timeout = std::chrono::milliseconds(30000);
    const tv::process::RunResult run = tv::process::run(QStringLiteral("/usr/bin/tccutil"), {QStringLiteral("reset"), service, bundle}, options);
    result.started = run.exited();
    if (!run.started) result.error = run.error;
    else if (!run.exited()) result.error = QStringLiteral("tccutil did not end");
    return result;
}
}  // namespace

PermissionReset resetAutomationPermission() { return reset(QStringLiteral("AppleEvents")); }
PermissionReset resetAllPermissions() { return reset(QStringLiteral("All")); }

}  // namespace tv::platform
