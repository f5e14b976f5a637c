// The workspace test for the installed-program list (macOS build only).
#include "platform/NativeApps.h"

#import <AppKit/AppKit.h>

namespace tv::platform {

bool isBundleKnown(const QString& bundleId) {
    @autoreleasepool {
        @try {
            NSString* identifier = [NSString stringWithUTF8String:bundleId.toUtf8().constData()];
            if (identifier == nil) return false;
            return [[NSWorkspace sharedWorkspace] URLForApplicationWithBundleIdentifier:identifier] != nil;
        } @catch (NSException*) {
            return false;
        }
    }
}

}  // namespace tv::platform
