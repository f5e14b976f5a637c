#pragma once
// Runs a helper program and waits for it, with a bound: stdin is closed, the child gets a
// session of its own (so no controlling terminal, and nothing it starts can ask for a
// password on one), and a run that overruns its bound is killed with everything it started.
// Blocking: call it from a pool thread, never from the UI thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

namespace tv::process {

struct RunOptions {
    // How long to wait for the exit; negative waits without limit.
    std::chrono::milliseconds timeout{-1};
    // Keep the standard output / error output (otherwise they are thrown away).
    bool captureOutput = false;
    bool captureError = false;
};

struct RunResult {
    bool started = false;
    bool timedOut = false;   // the bound ran out; the process group was killed
    bool crashed = false;    // ended by a signal
    int exitCode = -1;
    QString error;           // the start failure's text when not started
    QByteArray output;       // standard output when captured
    QByteArray errorOutput;  // error output when captured

    // Started, finished in time, and exit code 0.
    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

RunResult run(const QString& program, const QStringList& arguments, const RunOptions& options = {});

// The absolute path of the first executable regular file called `name` in `folders`
// (searched in order), else "". A name with a slash is never looked up.
QString findInFolders(const QString& name, const QStringList& folders);

}  // namespace tv::process
