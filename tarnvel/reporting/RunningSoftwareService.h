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

    // ---- Portable pieces of the other systems' lists ----
    // macOS: by name under the user's collation; equal names keep their order.
    static QList<RunningApp> sortedByName(QList<RunningApp> apps);
    // Windows: the first program of each path, in the order of first appearance.
    static QList<RunningApp> firstPerPath(const QList<RunningApp>& apps);
    // macOS: the name of an application without a localized one (its bundle's file name
    // without the extension), and whether a bundle is the system's own (under /System/).
    static QString bundleName(const QString& bundlePath);
    static bool isSystemBundle(const QString& bundlePath);

    // ---- The readers of other systems, in their own folders (macos/, win/) ----
    // Windows: the processes with a main window, named and versioned by their executables.
    static QList<RunningApp> GetRunningAppsWindows();
    static QList<RunningApp> GetRunningAppsMac();
};

// macOS: the workspace's regular applications (not under /System/) through the
// object-messaging runtime, bound by name; in the workspace's order.
class MacNativeHelper {
public:
    static QList<RunningApp> GetRunningApps();
};
