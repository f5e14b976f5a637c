#include "BlackScreenManager.h"

#include "base/Log.h"

void MissionCenter::BlackScreenManager::ShowOnAllScreens() {
    Log::Information(QStringLiteral("[BlackScreenManager] would show a black window on every screen"));
}

QFuture<void> MissionCenter::BlackScreenManager::CloseAllWindows() {
    Log::Information(QStringLiteral("[BlackScreenManager] would close every black window"));
    return QtFuture::makeReadyFuture();
}

bool MissionCenter::BlackScreenManager::HasVisibleWindows() const { return false; }
