#pragma once
// Withdrawing this program's macOS privacy permissions with the system's tccutil, so that
// the system asks the user again. Only macOS has them (macos/PermissionResetMac.mm);
// elsewhere nothing is started and the result says so.

#include <QString>

namespace tv::platform {

struct PermissionReset {
    bool supported = false;  // false: this system has no such permissions; nothing was started
    bool started = false;    // tccutil ran to its end
    QString error;           // why it could not run
};

// "tccutil reset AppleEvents <bundle id>": the automation permission only.
PermissionReset resetAutomationPermission();
// "tccutil reset All <bundle id>": every permission of the program.
PermissionReset resetAllPermissions();

}  // namespace tv::platform
