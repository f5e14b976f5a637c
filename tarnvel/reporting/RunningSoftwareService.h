#pragma once
// The programs running on the machine, for the problem report: on Linux the process table
// under /proc (one entry per executable, version "1.0.0"); macOS and Windows readers sit in
// their own folders.

#include <QList>
#include <QString>

struct RunningApp {
    QString Name;
    QString Path;
    QString Version;
};

class RunningSoftwareService {
public:
    static QList<RunningApp> GetRunningApps();
    // The Linux list from a process table at procRoot (normally "/proc").
    static QList<RunningApp> GetRunningAppsLinux(const QString& procRoot = QStringLiteral("/proc"));
};
