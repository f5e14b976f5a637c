/*
 * Derives the per-user paths: DataFolder builds on GetRealRoamingPath, so asking for it creates
 * the base folder but not the Tarnvel folder below it.
 */
#include "CommonFuns.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString commonFuns::GetRealRoamingPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    QDir().mkpath(base);
    return base;
}

QString commonFuns::DataFolder() { return GetRealRoamingPath() + QStringLiteral("/Tarnvel"); }

QString commonFuns::getPVer() { return QStringLiteral("1.0.0"); }
