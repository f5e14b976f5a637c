// The AppKit side of MacPanelProxy (macOS build only).
#include "clock/MacPanelProxy.h"

#import <AppKit/AppKit.h>
#import <QuartzCore/QuartzCore.h>

#include <cstdlib>

namespace {

// CoreGraphics calls this, on any thread, when it no longer needs an image's pixels.
void releasePixels(void*, const void* data, size_t) {
    if (data) std::free(const_cast<void*>(data));
}

class AppKitPanels final : public IMacPanelNative {
public:
    Handle createPanel(bool black, bool movable) override {
        NSPanel* panel = [[NSPanel alloc] init];
        [panel setStyleMask:(NSWindowStyleMaskNonactivatingPanel | NSWindowStyleMaskResizable)];  // 0x88
        [panel setCollectionBehavior:(NSWindowCollectionBehavior)0x151];
        [panel setLevel:black ? 999 : 1000];
        [panel setOpaque:black];
        [panel setHasShadow:NO];
        [panel setBackgroundColor:black ? [NSColor blackColor] : [NSColor clearColor]];
        [panel setAnimationBehavior:NSWindowAnimationBehaviorNone];
        NSView* view = [panel contentView];
        [view setWantsLayer:YES];
        [[view layer] setOpaque:black];
        CGColorRef colour = CGColorCreateGenericRGB(0, 0, 0, black ? 1 : 0);
        [[view layer] setBackgroundColor:colour];
        CGColorRelease(colour);
        [panel setIgnoresMouseEvents:NO];
        if (movable) [panel setMovableByWindowBackground:YES];
        [panel setHidesOnDeactivate:NO];
        return (__bridge_retained void*)panel;
    }
    void orderFront(Handle panel) override {
        NSPanel* p = (__bridge NSPanel*)panel;
        [p orderFrontRegardless];
        [p setIsVisible:YES];
    }
    void closePanel(Handle panel) override {
        NSPanel* p = (__bridge_transfer NSPanel*)panel;
        [p close];
    }
    double mainScreenHeight() override { return [[NSScreen mainScreen] frame].size.height; }
    MacRect frame(Handle panel) override {
        const NSRect f = [(__bridge NSPanel*)panel frame];
        return MacRect{f.origin.x, f.origin.y, f.size.width, f.size.height};
    }
    void setFrame(Handle panel, const MacRect& r) override {
        [(__bridge NSPanel*)panel setFrame:NSMakeRect(r.x, r.y, r.width, r.height) display:YES];
    }
    void setAlpha(Handle panel, double alpha) override { [(__bridge NSPanel*)panel setAlphaValue:alpha]; }
    double alpha(Handle panel) override { return [(__bridge NSPanel*)panel alphaValue]; }
    void setImage(Handle panel, unsigned char* pixels, int width, int height) override {
        const size_t bytes = size_t(width) * size_t(height) * 4;
        CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, bytes, releasePixels);
        if (!provider) {
            std::free(pixels);
            return;
        }
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        // Bytes R, G, B, A with premultiplied alpha (kCGImageAlphaPremultipliedLast, default order).
        CGImageRef image = CGImageCreate(width, height, 8, 32, size_t(width) * 4, space,
                                         kCGImageAlphaPremultipliedLast, provider, nullptr, false,
                                         kCGRenderingIntentDefault);
        if (image) {
            NSView* view = [(__bridge NSPanel*)panel contentView];
            [view setWantsLayer:YES];
            [[view layer] setContents:(__bridge id)image];
            CGImageRelease(image);
        }
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
    }
    Handle addClickMonitor(std::function<void(Handle)> onLeftMouseDown) override {
        id monitor = [NSEvent addLocalMonitorForEventsMatchingMask:NSEventMaskLeftMouseDown
                                                           handler:^NSEvent*(NSEvent* event) {
                                                               onLeftMouseDown((__bridge void*)[event window]);
                                                               return event;
                                                           }];
        return (__bridge_retained void*)monitor;
    }
    void removeClickMonitor(Handle monitor) override {
        id m = (__bridge_transfer id)monitor;
        [NSEvent removeMonitor:m];
    }
};

}  // namespace

std::shared_ptr<IMacPanelNative> MacPanelProxy::systemPanels() {
    static const auto panels = std::make_shared<AppKitPanels>();
    return panels;
}
