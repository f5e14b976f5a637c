/*
 * Answers both resets off macOS with a default result: not supported, not started, no error.
 */
#include "platform/PermissionReset.h"

// macOS: macos/PermissionResetMac.mm.
#if !defined(__APPLE__)
namespace tv::platform {
PermissionReset resetAutomationPermission() { return PermissionReset{}; }
PermissionReset resetAllPermissions() { return PermissionReset{}; }
}  // namespace tv::platform
#endif
