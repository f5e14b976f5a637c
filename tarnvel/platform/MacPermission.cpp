/*
 * Answers permission questions through a set of replaceable system calls, which api() picks anew
 * for each query. The MacPermissionHelper tests go through permitted(), which turns a missing or
 * failing call into yes. The checker's status texts go through yesNoStatus() and
 * GetAutomationStatus(), which throw instead; QueryAll turns such a failure into text for the
 * first two entries only.
 */
#include "platform/MacPermission.h"

#include <QMutex>

#include <exception>
#include <stdexcept>

#ifdef Q_OS_MACOS
// macos/MacPermissionNative.cpp: the frameworks' functions bound by name.
std::optional<MacPermissionApi> macPermissionNativeApi();
#endif

namespace {

QMutex g_lock;
std::optional<MacPermissionApi>& testApi() {
    static std::optional<MacPermissionApi> api;
    return api;
}

// The calls to use, or none off macOS.
std::optional<MacPermissionApi> api() {
    {
        QMutexLocker lock(&g_lock);
        // Returned by value, so the caller keeps working on its own copy after the lock is
        // released, even if the fake is replaced meanwhile.
        if (testApi()) return testApi();
    }
#ifdef Q_OS_MACOS
    static const std::optional<MacPermissionApi> native = macPermissionNativeApi();
    return native;
#else
    return std::nullopt;
#endif
}

// A yes/no test that never blocks a feature: off macOS, or when the test fails, the answer is yes.
bool permitted(std::function<bool()> MacPermissionApi::*test) {
    // The member pointer selects which call of the set to test; an empty std::function counts as a
    // missing call.
    const auto a = api();
    if (!a || !((*a).*test)) return true;
    try {
        return ((*a).*test)();
    } catch (...) {
        return true;
    }
}

const QString kGranted = QStringLiteral("✅ 已授权");
const QString kNotGranted = QStringLiteral("❌ 未授权");

QString yesNoStatus(std::function<bool()> MacPermissionApi::*test) {
    const auto a = api();
    // Unlike permitted(), reports a missing call as an error, so a status text never claims a
    // permission that was not tested.
    if (!a || !((*a).*test)) throw std::runtime_error("permission test not available on this system");
    return ((*a).*test)() ? kGranted : kNotGranted;
}

// Overwrites the status of an existing name in place, else appends. With ids a, b, a the list
// keeps a before b, and a shows the status of its second query.
void store(MacOSPermissionChecker::Summary& summary, const QString& name, const QString& status) {
    for (auto& item : summary)
        if (item.first == name) {
            item.second = status;
            return;
        }
    summary.append({name, status});
}

QString guarded(QString (*query)()) {
    try {
        return query();
    } catch (const std::exception& ex) {
        // The failure becomes the entry's status, so one failing test does not stop the summary.
        return QStringLiteral("查询失败: ") + QString::fromUtf8(ex.what());
    }
}

}  // namespace

bool MacPermissionHelper::HasScreenCapturePermissionOnMacOS() {
    return permitted(&MacPermissionApi::CGPreflightScreenCaptureAccess);
}

bool MacPermissionHelper::HasAccessibilityPermissionOnMacOS() { return permitted(&MacPermissionApi::AXIsProcessTrusted); }

QString MacOSPermissionChecker::GetAccessibilityStatus() { return yesNoStatus(&MacPermissionApi::AXIsProcessTrusted); }

QString MacOSPermissionChecker::GetScreenCaptureStatus() {
    return yesNoStatus(&MacPermissionApi::CGPreflightScreenCaptureAccess);
}

QString MacOSPermissionChecker::automationStatusText(int result) {
    switch (result) {
    case 0: return kGranted;
    case -1743: return QStringLiteral("❌ 已拒绝");        // errAEEventNotPermitted
    case -1744: return QStringLiteral("❓ 未决定");        // errAEEventWouldRequireUserConsent
    case -600: return QStringLiteral("⚠️ 目标应用未运行");  // procNotFound
    // Keeps the number visible for other codes: -50 gives "未知(-50)".
    default: return QStringLiteral("未知(%1)").arg(result);
    }
}

QString MacOSPermissionChecker::GetAutomationStatus(const QString& bundleId) {
    const auto a = api();
    if (!a || !a->determinePermissionToAutomate) throw std::runtime_error("automation query not available on this system");
    const MacPermissionApi::AutomationAnswer answer = a->determinePermissionToAutomate(bundleId.toLatin1());
    // The permission result means nothing when the descriptor was not created, so this check comes
    // first.
    if (answer.createError != 0) return QStringLiteral("创建目标描述失败: %1").arg(answer.createError);
    return automationStatusText(answer.result);
}

// Without any system calls the first two entries carry the failure text, while a non-empty id list
// makes the whole query throw.
MacOSPermissionChecker::Summary MacOSPermissionChecker::QueryAll(const std::optional<QStringList>& bundleIds) {
    Summary summary;
    store(summary, QStringLiteral("辅助功能"), guarded(&GetAccessibilityStatus));
    store(summary, QStringLiteral("屏幕录制"), guarded(&GetScreenCaptureStatus));
    // A failed automation query (other than its descriptor) reaches the caller.
    if (bundleIds)
        for (const QString& id : *bundleIds) store(summary, QStringLiteral("自动化→") + id, GetAutomationStatus(id));
    return summary;
}

void MacOSPermissionChecker::setApiForTesting(std::optional<MacPermissionApi> a) {
    QMutexLocker lock(&g_lock);
    testApi() = std::move(a);
}
