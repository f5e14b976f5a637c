// macOS: the permission tests of the frameworks, bound by name on first use so that the
// program starts on systems where one of them is missing. Built on macOS only.

#include "platform/MacPermission.h"

#include <dlfcn.h>

#include <cstdint>
#include <optional>

namespace {

// Handled here only by address: AECreateDesc fills it, AEDeterminePermissionToAutomateTarget reads
// it and AEDisposeDesc frees what it holds.
struct AEDesc {
    std::uint32_t descriptorType;
    void* dataHandle;
};

// Gives null when the library or the name is missing. F must match the C signature exactly, as the
// cast checks nothing. The library handle is never closed, so the pointers stay valid while the
// program runs.
template <typename F>
F bind(const char* framework, const char* name) {
    void* lib = ::dlopen(framework, RTLD_LAZY | RTLD_LOCAL);
    return lib ? reinterpret_cast<F>(::dlsym(lib, name)) : nullptr;
}

}  // namespace

// The returned optional always holds a value; what a system lacks shows in its members, which are
// set only when their functions were found. A caller must therefore test a member before calling
// it.
std::optional<MacPermissionApi> macPermissionNativeApi() {
    using BoolFn = unsigned char (*)();
    using CreateDesc = std::int16_t (*)(std::uint32_t, const void*, long, AEDesc*);
    using Determine = std::int32_t (*)(const AEDesc*, std::uint32_t, std::uint32_t, unsigned char);
    using Dispose = std::int16_t (*)(AEDesc*);
    const auto ax = bind<BoolFn>("/System/Library/Frameworks/ApplicationServices.framework/ApplicationServices",
                                 "AXIsProcessTrusted");
    const auto capture = bind<BoolFn>("/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics",
                                      "CGPreflightScreenCaptureAccess");
    const char* services = "/System/Library/Frameworks/CoreServices.framework/CoreServices";
    const auto create = bind<CreateDesc>(services, "AECreateDesc");
    const auto determine = bind<Determine>(services, "AEDeterminePermissionToAutomateTarget");
    const auto dispose = bind<Dispose>(services, "AEDisposeDesc");

    MacPermissionApi api;
    if (ax) api.AXIsProcessTrusted = [ax] { return ax() != 0; };
    if (capture) api.CGPreflightScreenCaptureAccess = [capture] { return capture() != 0; };
    // All three or none: without the dispose function, each question would leak its descriptor.
    if (create && determine && dispose) {
        api.determinePermissionToAutomate = [create, determine, dispose](const QByteArray& bundleId) {
            MacPermissionApi::AutomationAnswer answer;
            AEDesc target{0, nullptr};
            constexpr std::uint32_t typeApplicationBundleID = 0x62756e64;  // 'bund'
            // The length goes along, so the terminating NUL is not part of the descriptor. On
            // failure there is nothing to dispose, and the answer carries only createError.
            answer.createError = create(typeApplicationBundleID, bundleId.constData(), bundleId.size(), &target);
            if (answer.createError != 0) return answer;
            // With asking off, the call reports the present permission and opens no consent
            // dialog.
            answer.result = determine(&target, 0, 0, /*askUserIfNeeded*/ 0);
            dispose(&target);
            return answer;
        };
    }
    return api;
}
