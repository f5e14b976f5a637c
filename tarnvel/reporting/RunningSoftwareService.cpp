/*
 * Chooses the reader of running programs at compile time and holds list and bundle helpers that
 * keep no state of their own. The Linux reader walks a process table and turns each numeric folder
 * into a name and an executable path, one entry per path.
 */
#include "reporting/RunningSoftwareService.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <stdexcept>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

QList<RunningApp> RunningSoftwareService::GetRunningApps() {
#if defined(Q_OS_WIN)
    return GetRunningAppsWindows();
#elif defined(Q_OS_MACOS)
    return GetRunningAppsMac();
#elif defined(Q_OS_LINUX)
    return GetRunningAppsLinux();
#else
    return {};
#endif
}

QList<RunningApp> RunningSoftwareService::sortedByName(QList<RunningApp> apps) {
    QCollator collator;  // the user's locale
    std::stable_sort(apps.begin(), apps.end(),
                     [&collator](const RunningApp& a, const RunningApp& b) { return collator.compare(a.Name, b.Name) < 0; });
    return apps;
}

QList<RunningApp> RunningSoftwareService::firstPerPath(const QList<RunningApp>& apps) {
    QList<RunningApp> list;
    QSet<QString> seen;
    for (const RunningApp& a : apps) {
        // Paths are compared exactly, so two spellings that differ only in case count as two
        // programs.
        if (seen.contains(a.Path)) continue;
        seen.insert(a.Path);
        list << a;
    }
    return list;
}

QString RunningSoftwareService::bundleName(const QString& bundlePath) {
    // Trailing slashes must go first, or QFileInfo would see an empty file name.
    // "/Applications/Foo.app/" gives "Foo", and "A.b.app" gives "A.b" since only the last suffix
    // is cut.
    QString path = bundlePath;
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return QFileInfo(path).completeBaseName();
}

bool RunningSoftwareService::isSystemBundle(const QString& bundlePath) {
    return bundlePath.startsWith(QLatin1String("/System/"), Qt::CaseInsensitive);
}

QList<RunningApp> RunningSoftwareService::GetRunningAppsLinux(const QString& procRoot) {
#ifdef Q_OS_WIN
    Q_UNUSED(procRoot);
    return {};
#else
    QList<RunningApp> list;
    QSet<QString> seen;
    const QDir proc(procRoot);
    if (!proc.exists()) throw std::runtime_error("the process table cannot be read");
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        // the executable link; kernel threads and other users' processes have none readable
        char target[4096];
        // readlink adds no terminator, so the length n marks the end of the path.
        const ssize_t n = ::readlink(QFile::encodeName(proc.filePath(entry + QStringLiteral("/exe"))).constData(), target,
                                     sizeof(target) - 1);
        if (n <= 0) continue;
        const QString exe = QFile::decodeName(QByteArray(target, int(n)));
        if (!exe.contains(QLatin1String("/bin/")) && !exe.contains(QLatin1String("/usr/"))) continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        // A process can end between the listing and this read; it is then skipped and the rest of
        // the list survives.
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        // Tested only after the name was read, so a process with an unreadable name does not use
        // up its path.
        if (seen.contains(exe)) continue;
        seen.insert(exe);
        list << RunningApp{name, exe, QStringLiteral("1.0.0")};
    }
    return list;
#endif
}
