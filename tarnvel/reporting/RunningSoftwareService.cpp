#include "reporting/RunningSoftwareService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <stdexcept>
#include <unistd.h>

QList<RunningApp> RunningSoftwareService::GetRunningApps() {
#if defined(Q_OS_LINUX)
    return GetRunningAppsLinux();
#else
    return {};
#endif
}

QList<RunningApp> RunningSoftwareService::GetRunningAppsLinux(const QString& procRoot) {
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
        const ssize_t n = ::readlink(QFile::encodeName(proc.filePath(entry + QStringLiteral("/exe"))).constData(), target,
                                     sizeof(target) - 1);
        if (n <= 0) continue;
        const QString exe = QFile::decodeName(QByteArray(target, int(n)));
        if (!exe.contains(QLatin1String("/bin/")) && !exe.contains(QLatin1String("/usr/"))) continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (seen.contains(exe)) continue;
        seen.insert(exe);
        list << RunningApp{name, exe, QStringLiteral("1.0.0")};
    }
    return list;
}
