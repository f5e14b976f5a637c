#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace tv::process {

RunResult run(const QString& program, const QStringList& arguments, const RunOptions& options) {
    RunResult r;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    if (!options.captureOutput) p.setStandardOutputFile(QProcess::nullDevice());
    if (!options.captureError) p.setStandardErrorFile(QProcess::nullDevice());
    // A new session: no controlling terminal (sudo and friends cannot prompt on one), and the
    // child leads a process group that can be killed as a whole when it overruns.
    p.setChildProcessModifier([] { ::setsid(); });
    p.start();
    if (!p.waitForStarted(-1)) {
        r.error = p.errorString();
        return r;
    }
    r.started = true;
    const qint64 pid = p.processId();
    const int waitMs = options.timeout.count() < 0 ? -1 : int(std::min<qint64>(options.timeout.count(), INT_MAX));
    if (!p.waitForFinished(waitMs)) {
        if (p.state() != QProcess::NotRunning) {
            r.timedOut = true;
            if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
            p.kill();
            p.waitForFinished(5000);
            return r;
        }
    }
    if (options.captureOutput) r.output = p.readAllStandardOutput();
    if (options.captureError) r.errorOutput = p.readAllStandardError();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}

QString findInFolders(const QString& name, const QStringList& folders) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return QString();
    for (const QString& folder : folders) {
        const QFileInfo fi(QDir(folder).filePath(name));
        if (fi.isFile() && fi.isExecutable()) return fi.absoluteFilePath();
    }
    return QString();
}

}  // namespace tv::process
