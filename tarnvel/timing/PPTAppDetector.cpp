#include "PPTAppDetector.h"

#include "MissionCenter.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/Localizer.h"

QString PPTAppDetector::GetAppPath(const QString&) {
    // The registry lookup exists on Windows only.
    return QString();
}

QStringList PPTAppDetector::GetAvailablePPTApps() { return {QStringLiteral("System-defined default")}; }

QString MissionCenter::getPageInfoStrAccordingTemp(int current, int total) const {
    if (current <= 0 || total <= 0) return QString();
    const QStringList templates = Localizer::Instance()["pageShowOptions_SetWnd"].split(QLatin1Char('|'));
    const int style = AppConfigManager::RunConfig().PageShowStyle();
    if (style < 0 || style >= templates.size()) return QString();
    QString text = templates.at(style);
    text.replace(QLatin1Char('1'), QString::number(current));
    text.replace(QLatin1Char('X'), QString::number(total));
    text.replace(QLatin1Char('x'), QString::number(total - current));
    return text;
}
