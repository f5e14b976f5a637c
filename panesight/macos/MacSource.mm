// The window source of macOS: ScreenCaptureKit for windows and displays,
// CoreGraphics for the front-to-back order and alpha, AppKit for the screens'
// free areas, libproc for process paths and open files, and the accessibility
// API for the close-button probe of WPS windows. Built only on macOS.
#import <AppKit/AppKit.h>
#import <ApplicationServices/ApplicationServices.h>
#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>
#include <libproc.h>
#include <sys/proc_info.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "Text.h"
#include "WindowSource.h"
#include "panesight.h"

namespace panesight {

namespace {

std::wstring nsToWstring(NSString* s) {
    if (s == nil || s.length == 0)
        return {};
    const NSUInteger n = s.length;
    std::vector<unichar> units(n);
    [s getCharacters:units.data() range:NSMakeRange(0, n)];
    return utf16ToWide(reinterpret_cast<const char16_t*>(units.data()), n);
}

std::wstring cfStringToWString(CFStringRef s) {
    if (s == nullptr)
        return {};
    return nsToWstring((__bridge NSString*)s);
}

// Shared by one call and its completion handler; whichever finishes last frees it.
struct QueryState {
    std::mutex mutex;
    bool abandoned = false;
    bool ok = false;
    SourceSnapshot snapshot;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
};

bool readPoint(AXUIElementRef element, CFStringRef attribute, CGPoint& out) {
    CFTypeRef value = nullptr;
    out = CGPointZero;
    if (AXUIElementCopyAttributeValue(element, attribute, &value) != kAXErrorSuccess || value == nullptr)
        return false;
    const bool ok = AXValueGetValue((AXValueRef)value, (AXValueType)kAXValueCGPointType, &out);
    CFRelease(value);
    return ok;
}

bool readSize(AXUIElementRef element, CFStringRef attribute, CGSize& out) {
    CFTypeRef value = nullptr;
    out = CGSizeZero;
    if (AXUIElementCopyAttributeValue(element, attribute, &value) != kAXErrorSuccess || value == nullptr)
        return false;
    const bool ok = AXValueGetValue((AXValueRef)value, (AXValueType)kAXValueCGSizeType, &out);
    CFRelease(value);
    return ok;
}

// Accessibility test whether the window with this frame shows a close button
// near its top; true also when nothing can be decided.
bool checkWindowHasCloseButton(int32_t pid, const Frame& frame) {
    AXUIElementRef app = AXUIElementCreateApplication(pid);
    if (app == nullptr)
        return true;
    std::printf("Here1\n");
    CFTypeRef windowsValue = nullptr;
    AXUIElementCopyAttributeValue(app, CFSTR("AXWindows"), &windowsValue);
    std::printf("Here2\n");
    CFArrayRef windows = (CFArrayRef)windowsValue;
    if (windows == nullptr || CFArrayGetCount(windows) == 0) {
        if (windows)
            CFRelease(windows);
        CFRelease(app);
        return true;
    }
    bool result = true;
    bool decided = false;
    for (CFIndex i = 0; i < CFArrayGetCount(windows) && !decided; ++i) {
        AXUIElementRef win = (AXUIElementRef)CFArrayGetValueAtIndex(windows, i);
        CGPoint pos;
        CGSize size;
        readPoint(win, CFSTR("AXPosition"), pos);
        readSize(win, CFSTR("AXSize"), size);
        if (std::fabs(pos.x - frame.x) >= 3 || std::fabs(pos.y - frame.y) >= 3
            || std::fabs(size.width - frame.width) >= 3 || std::fabs(size.height - frame.height) >= 3)
            continue;
        CFTypeRef button = nullptr;
        if (AXUIElementCopyAttributeValue(win, CFSTR("AXCloseButton"), &button) != kAXErrorSuccess || button == nullptr)
            continue;
        CGPoint buttonPos;
        const bool havePos = readPoint((AXUIElementRef)button, CFSTR("AXPosition"), buttonPos);
        CFRelease(button);
        if (!havePos) {
            result = true;
            decided = true;
        } else if (buttonPos.y > frame.y && buttonPos.y >= 0 && buttonPos.y <= frame.y + 40) {
            result = true;
            decided = true;
        } else {
            result = false;
        }
    }
    CFRelease(windows);
    CFRelease(app);
    return result;
}

// The user documents the process holds open, joined by ";".
std::wstring getOpenedFilesForPID(int32_t pid) {
    const int size = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
    if (size <= 0)
        return {};
    std::vector<proc_fdinfo> fds(size_t(size) / sizeof(proc_fdinfo) + 1);
    const int bytes = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(), int(fds.size() * sizeof(proc_fdinfo)));
    if (bytes <= 0)
        return {};
    std::set<std::wstring> paths; // sorted, so that the narrowing is deterministic
    for (int i = 0; i < bytes / int(sizeof(proc_fdinfo)); ++i) {
        if (fds[size_t(i)].proc_fdtype != PROX_FDTYPE_VNODE)
            continue;
        vnode_fdinfowithpath info{};
        if (proc_pidfdinfo(pid, fds[size_t(i)].proc_fd, PROC_PIDFDVNODEPATHINFO, &info, sizeof info) < 1)
            continue;
        const std::string path(info.pvip.vip_path);
        if (path.rfind("/Users/", 0) == 0 && path.find("/Library/") == std::string::npos)
            paths.insert(utf8ToWide(path));
    }
    std::wstring joined;
    for (const auto& p : paths) {
        if (!joined.empty())
            joined += L';';
        joined += p;
    }
    return joined;
}

class MacSource final : public WindowSource {
public:
    bool query(SourceSnapshot& out, std::chrono::milliseconds limit, const PreFilter& mayKeep) override {
        @autoreleasepool {
            // Front-to-back order of the on-screen windows.
            std::unordered_map<uint32_t, int> zOrder;
            if (CFArrayRef ids = CGWindowListCreate(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                                                    kCGNullWindowID)) {
                for (CFIndex i = 0; i < CFArrayGetCount(ids); ++i)
                    zOrder[uint32_t(uintptr_t(CFArrayGetValueAtIndex(ids, i)))] = int(i);
                CFRelease(ids);
            }

            auto state = std::make_shared<QueryState>();
            [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                                       onScreenWindowsOnly:NO
                                                         completionHandler:^(SCShareableContent* content, NSError* error) {
                SourceSnapshot snap;
                const bool ok = content != nil && error == nil;
                if (ok) {
                    for (SCDisplay* d in content.displays)
                        snap.displays.push_back(SourceDisplay{Frame{d.frame.origin.x, d.frame.origin.y,
                                                                    double(d.width), double(d.height)}});
                    for (SCWindow* w in content.windows) {
                        @try {
                            SourceWindow sw;
                            sw.id = w.windowID;
                            sw.layer = int32_t(w.windowLayer);
                            SCRunningApplication* app = w.owningApplication;
                            sw.hasOwner = app != nil;
                            if (app != nil) {
                                sw.pid = app.processID;
                                sw.appId = nsToWstring(app.bundleIdentifier);
                                sw.appName = nsToWstring(app.applicationName);
                            }
                            sw.title = nsToWstring(w.title);
                            sw.frame = Frame{w.frame.origin.x, w.frame.origin.y, w.frame.size.width, w.frame.size.height};
                            sw.onScreen = w.isOnScreen;
                            snap.windows.push_back(std::move(sw));
                        } @catch (NSException*) {
                            // a window that cannot be examined is left out
                        }
                    }
                }
                std::lock_guard lock(state->mutex);
                if (!state->abandoned) {
                    state->ok = ok;
                    state->snapshot = std::move(snap);
                }
                dispatch_semaphore_signal(state->done);
            }];
            const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
            if (dispatch_semaphore_wait(state->done, dispatch_time(DISPATCH_TIME_NOW, ns)) != 0) {
                std::lock_guard lock(state->mutex);
                state->abandoned = true; // what the late handler delivers is dropped
                return false;
            }
            std::lock_guard lock(state->mutex);
            if (!state->ok)
                return false;
            out = std::move(state->snapshot);

            // The screens' frames and free areas (AppKit, y growing upwards).
            for (NSScreen* s in [NSScreen screens]) {
                const NSRect f = s.frame;
                const NSRect v = s.visibleFrame;
                out.screens.push_back(SourceScreen{Frame{f.origin.x, f.origin.y, f.size.width, f.size.height},
                                                   Frame{v.origin.x, v.origin.y, v.size.width, v.size.height}});
            }
            for (auto& w : out.windows) {
                auto z = zOrder.find(uint32_t(w.id));
                if (z != zOrder.end())
                    w.zIndex = z->second;
            }

            // Alpha of the windows that can still be kept.
            std::vector<const void*> ids;
            for (const auto& w : out.windows)
                if (!mayKeep || mayKeep(w))
                    ids.push_back(reinterpret_cast<const void*>(uintptr_t(uint32_t(w.id))));
            if (!ids.empty()) {
                CFArrayRef array = CFArrayCreate(nullptr, ids.data(), CFIndex(ids.size()), nullptr);
                CFArrayRef descriptions = array ? CGWindowListCreateDescriptionFromArray(array) : nullptr;
                if (descriptions) {
                    std::unordered_map<uint32_t, float> alpha;
                    for (CFIndex i = 0; i < CFArrayGetCount(descriptions); ++i) {
                        NSDictionary* d = (__bridge NSDictionary*)CFArrayGetValueAtIndex(descriptions, i);
                        NSNumber* number = d[(__bridge NSString*)kCGWindowNumber];
                        NSNumber* a = d[(__bridge NSString*)kCGWindowAlpha];
                        alpha[number ? number.unsignedIntValue : 0] = a ? a.floatValue : 1.0f;
                    }
                    for (auto& w : out.windows) {
                        auto it = alpha.find(uint32_t(w.id));
                        if (it != alpha.end())
                            w.alpha = it->second;
                    }
                    CFRelease(descriptions);
                }
                if (array)
                    CFRelease(array);
            }
            return true;
        }
    }

    std::wstring processPath(int32_t pid) override {
        char buf[4096];
        return proc_pidpath(pid, buf, sizeof buf) >= 1 ? utf8ToWide(buf) : std::wstring();
    }
    std::wstring openDocuments(int32_t pid) override { return getOpenedFilesForPID(pid); }
    bool hasCloseButton(int32_t pid, const Frame& frame) override { return checkWindowHasCloseButton(pid, frame); }
    bool writesBackToFront() const override { return false; }
};

} // namespace

std::unique_ptr<WindowSource> makePlatformSource() {
    return std::make_unique<MacSource>();
}

} // namespace panesight

extern "C" PANESIGHT_API bool EnsureAXPermission(void) {
    NSDictionary* options = @{(__bridge NSString*)kAXTrustedCheckOptionPrompt : @YES};
    return AXIsProcessTrustedWithOptions((__bridge CFDictionaryRef)options);
}
