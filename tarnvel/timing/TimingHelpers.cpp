/*
 * Resolves stored sound values to paths and answers whether issue tracking runs through a
 * replaceable, lock-guarded probe.
 */
#include "TimingHelpers.h"

#include "base/CommonFuns.h"

#include <QFileInfo>

#include <mutex>

namespace tv::timing {

namespace {
std::mutex g_probeLock;
std::function<bool()> g_probe;
}  // namespace

QString resolveSound(const QString& value) {
    const QFileInfo info(value);
    if (info.exists() && info.isFile()) return value;
    return commonFuns::GetPhysicalPathFromResource(value);
}

bool issueTrackingActive() {
    std::function<bool()> probe;
    {
        // Only the copy is made under the lock; the probe runs after it, so it may replace itself
        // without deadlock.
        std::lock_guard lock(g_probeLock);
        probe = g_probe;
    }
    return probe && probe();
}

void setIssueTrackingProbe(std::function<bool()> probe) {
    std::lock_guard lock(g_probeLock);
    g_probe = std::move(probe);
}

}  // namespace tv::timing
