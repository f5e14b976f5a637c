// macOS list of RunningSoftwareService: the workspace's running applications, asked through
// the object-messaging runtime (libobjc), whose three functions are bound by name. Regular
// applications only (activation policy 0), none from /System/. Built on macOS only.

#include "reporting/RunningSoftwareService.h"

#include <cstdint>
#include <stdexcept>

#include <dlfcn.h>

namespace {

using Id = void*;
using Sel = void*;

// The message function stays an untyped pointer because it has to be called through a pointer of
// the exact signature of the method it reaches; the two send overloads make that cast for zero and
// one argument. A method with another argument count, or a result that is not pointer-sized, needs
// an overload of its own.
struct ObjC {
    Id (*getClass)(const char*) = nullptr;
    Sel (*registerName)(const char*) = nullptr;
    void* msgSend = nullptr;

    // receiver, selector → pointer-sized result
    std::intptr_t send(Id receiver, const char* selector) const {
        // A null receiver answers 0, so chained calls need no checks between them: an unknown
        // NSWorkspace class gives a null workspace, then null apps, a count of 0 and an empty
        // list.
        if (!receiver) return 0;
        return reinterpret_cast<std::intptr_t (*)(Id, Sel)>(msgSend)(receiver, registerName(selector));
    }
    // receiver, selector, one pointer-sized argument → pointer-sized result
    std::intptr_t send(Id receiver, const char* selector, std::intptr_t argument) const {
        if (!receiver) return 0;
        return reinterpret_cast<std::intptr_t (*)(Id, Sel, std::intptr_t)>(msgSend)(receiver, registerName(selector), argument);
    }
    Id object(Id receiver, const char* selector) const { return reinterpret_cast<Id>(send(receiver, selector)); }
    Id object(Id receiver, const char* selector, std::intptr_t argument) const {
        return reinterpret_cast<Id>(send(receiver, selector, argument));
    }
    // The UTF8String of an NSString ("" when there is none).
    QString text(Id string) const {
        const auto* utf8 = reinterpret_cast<const char*>(send(string, "UTF8String"));
        return utf8 ? QString::fromUtf8(utf8) : QString();
    }
    // The UTF-8 buffer dies on return, which is fine because stringWithUTF8String: copies the
    // bytes. The caller does not own the returned object.
    Id string(const QString& text) const {
        const QByteArray utf8 = text.toUtf8();
        return object(getClass("NSString"), "stringWithUTF8String:", reinterpret_cast<std::intptr_t>(utf8.constData()));
    }
};

// The static binds once, even with several threads calling. The library is not closed again, since
// the stored pointers lead into it. The check sits outside the initialiser, so a failed binding is
// remembered and each later call throws without trying again.
const ObjC& runtime() {
    static const ObjC objc = [] {
        ObjC o;
        void* lib = ::dlopen("/usr/lib/libobjc.A.dylib", RTLD_LAZY | RTLD_LOCAL);
        if (lib) {
            o.getClass = reinterpret_cast<Id (*)(const char*)>(::dlsym(lib, "objc_getClass"));
            o.registerName = reinterpret_cast<Sel (*)(const char*)>(::dlsym(lib, "sel_registerName"));
            o.msgSend = ::dlsym(lib, "objc_msgSend");
        }
        return o;
    }();
    if (!objc.getClass || !objc.registerName || !objc.msgSend) throw std::runtime_error("the object-messaging runtime cannot be bound");
    return objc;
}

}  // namespace

QList<RunningApp> MacNativeHelper::GetRunningApps() {
    const ObjC& o = runtime();
    const Id workspace = o.object(o.getClass("NSWorkspace"), "sharedWorkspace");
    const Id apps = o.object(workspace, "runningApplications");
    const auto count = static_cast<long>(o.send(apps, "count"));
    // Made once before the loop, as the same key serves each application's dictionary.
    const Id versionKey = o.string(QStringLiteral("CFBundleShortVersionString"));
    QList<RunningApp> list;
    for (long i = 0; i < count; ++i) {
        const Id app = o.object(apps, "objectAtIndex:", i);
        if (!app || o.send(app, "activationPolicy") != 0) continue;
        const Id url = o.object(app, "bundleURL");
        if (!url) continue;
        const QString path = o.text(o.object(url, "path"));
        if (path.isEmpty() || RunningSoftwareService::isSystemBundle(path)) continue;
        const Id localized = o.object(app, "localizedName");
        // The bundle's own name stands in only when the localized name is null; an empty localized
        // name is kept as it is.
        const QString name = localized ? o.text(localized) : RunningSoftwareService::bundleName(path);
        // This default survives when the bundle, its dictionary or the key is missing, and when
        // the stored text is empty.
        QString version = QStringLiteral("1.0.0");
        const Id bundle = o.object(o.getClass("NSBundle"), "bundleWithPath:", reinterpret_cast<std::intptr_t>(o.string(path)));
        if (const Id info = o.object(bundle, "infoDictionary")) {
            if (const Id value = o.object(info, "objectForKey:", reinterpret_cast<std::intptr_t>(versionKey))) {
                const QString text = o.text(value);
                if (!text.isEmpty()) version = text;
            }
        }
        list << RunningApp{name, path, version};
    }
    return list;
}

QList<RunningApp> RunningSoftwareService::GetRunningAppsMac() { return sortedByName(MacNativeHelper::GetRunningApps()); }
