#include "MissionCenter.h"

#include "timing/BlackScreenManager.h"
#include "timing/PreciseTimer.h"

namespace {
std::atomic<MissionCenter*> g_instance{nullptr};

std::mutex g_appPathLock;
QString g_appPath;
std::mutex g_bundleIdLock;
QString g_bundleId;
std::mutex g_docPathLock;
QString g_docPath;
std::shared_mutex g_titleForSetLock;
QString g_titleForSet;
std::shared_mutex g_displayLock;  // the display lock
QString g_pageInfoText;
}  // namespace

MissionCenter::MissionCenter() {
    g_instance.store(this);
    m_showTimer = std::make_unique<PreciseTimer>();
}

MissionCenter::~MissionCenter() {
    MissionCenter* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

MissionCenter* MissionCenter::Instance() { return g_instance.load(); }

void MissionCenter::DoMission(const QString&, const QString&, qint64) {}

QString MissionCenter::APPPath() {
    std::lock_guard lock(g_appPathLock);
    return g_appPath;
}
void MissionCenter::setAPPPath(const QString& v) {
    std::lock_guard lock(g_appPathLock);
    g_appPath = v;
}
QString MissionCenter::APP_BoundleID() {
    std::lock_guard lock(g_bundleIdLock);
    return g_bundleId;
}
void MissionCenter::setAPP_BoundleID(const QString& v) {
    std::lock_guard lock(g_bundleIdLock);
    g_bundleId = v;
}
QString MissionCenter::CurDocPath() {
    std::lock_guard lock(g_docPathLock);
    return g_docPath;
}
void MissionCenter::setCurDocPath(const QString& v) {
    std::lock_guard lock(g_docPathLock);
    g_docPath = v;
}
QString MissionCenter::CurWndTitleForSet() {
    std::shared_lock lock(g_titleForSetLock);
    return g_titleForSet;
}
void MissionCenter::setCurWndTitleForSet(const QString& v) {
    std::unique_lock lock(g_titleForSetLock);
    g_titleForSet = v;
}
QString MissionCenter::CurPageInfoText() {
    std::shared_lock lock(g_displayLock);
    return g_pageInfoText;
}
void MissionCenter::setCurPageInfoText(const QString& v) {
    std::unique_lock lock(g_displayLock);
    g_pageInfoText = v;
}
