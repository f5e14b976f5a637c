// The runner on Windows: QProcess (no posix_spawn there); an overrun kills the program.
#include "platform/ProcessRunner.h"

#include <QProcess>

#include <algorithm>
#include <climits>

namespace tv::process {

RunResult run(const QString& program, const QStringList& arguments, const RunOptions& options) {
    RunResult r;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    // A program that reads its input sees the end at once instead of waiting for it.
    p.setStandardInputFile(QProcess::nullDevice());
    if (!options.captureOutput) p.setStandardOutputFile(QProcess::nullDevice());
    if (!options.captureError) p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(-1)) {
        r.error = p.errorString();
        return r;
    }
    r.started = true;
    // The limit counts from the successful start. A negative one waits without end; 3000000000 ms
    // is cut to INT_MAX, 2147483647.
    const int waitMs = options.timeout.count() < 0 ? -1 : int(std::min<qint64>(options.timeout.count(), INT_MAX));
    // waitForFinished also returns false for a program that has already ended, so the state
    // decides whether this is an overrun.
    if (!p.waitForFinished(waitMs) && p.state() != QProcess::NotRunning) {
        r.timedOut = true;
        p.kill();
        // kill() does not wait for the end, so this does, for up to 5 seconds. Output gathered so
        // far is not returned.
        p.waitForFinished(5000);
        return r;
    }
    if (options.captureOutput) r.output = p.readAllStandardOutput();
    if (options.captureError) r.errorOutput = p.readAllStandardError();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}

}  // namespace tv::process
