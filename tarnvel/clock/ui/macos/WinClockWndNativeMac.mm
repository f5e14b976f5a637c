// Window level and collection behaviour of the clock window (macOS build only).
#include "clock/ui/WinClockWndNative.h"

#include <QWidget>

#import <AppKit/AppKit.h>

namespace tv::clockwnd {

namespace {
NSWindow* windowOf(QWidget* window) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created)) return nil;
    NSView* view = reinterpret_cast<NSView*>(window->winId());
    return view ? [view window] : nil;
}
}  // namespace

void applyNoActivateTopMost(QWidget* window) {
    if (NSWindow* w = windowOf(window)) [w setLevel:1000];
}

void applyOpenedBehaviour(QWidget* window) {
    NSWindow* w = windowOf(window);
    if (!w) return;
    [w setCollectionBehavior:(NSWindowCollectionBehavior)0x141];
    [w setLevel:1000];
}

}  // namespace tv::clockwnd
