// The slide status on macOS: the automation scripts run under osascript (macOS build only).
#include "timing/PPTPageInfo.h"

PPTStatus PPTPageInfo::Query(const QString& scriptAsset) {
    return QueryWith(QStringLiteral("/usr/bin/osascript"), scriptAsset);
}
