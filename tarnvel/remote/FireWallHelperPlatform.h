#pragma once
// The launches of FireWallHelper that only exist on one system, each in that system's folder.

#include <QString>
#include <QStringList>
#include <chrono>

namespace tv::firewall {

#ifdef Q_OS_WIN
// Starts the program through the shell with the "runas" verb (the system asks for
// administrator rights), hidden, and waits at most `timeout`. Logs its failures as
// FireWallHelper does; true when the exit code is ignored or 0.
bool runElevatedWindows(const QString& program, const QStringList& arguments, bool ignoreExitCode,
                        std::chrono::milliseconds timeout);
// The main module file of the process.
QString windowsExePath();
#endif

}  // namespace tv::firewall
