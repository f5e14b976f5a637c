#pragma once
// Runs a helper program (a firewall or capture tool, an automation script, a permission tool)
// and waits for it, with bounds. The arguments go to the program as they are, one argv
// element each, never through a shell. stdin is closed; the child gets a session of its own
// (no controlling terminal, so nothing it starts can ask for a password on one) and leads a
// process group, which is killed as a whole when the run overruns. Captured streams are read
// at the same time, so a helper that fills one pipe while we wait on the other can never
// stall us, and no copy of a pipe's write end stays open anywhere but in the child.
// Blocking: call it from a pool thread, never from the UI thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tv::process {

struct RunOptions {
    // Bound for the whole run, counted from the start; negative waits without limit.
    // Reached, the program is killed even while it still holds its output open.
    std::chrono::milliseconds timeout{-1};
    // Time the program gets to exit once it has closed its captured streams; negative:
    // only `timeout` applies.
    std::chrono::milliseconds afterOutputClosed{-1};
    // Keep the standard output / error output (otherwise they go to /dev/null).
    bool captureOutput = false;
    bool captureError = false;
};

struct RunResult {
    bool started = false;
    bool timedOut = false;   // a bound ran out; the process group was killed and reaped
    bool crashed = false;    // ended by a signal
    int exitCode = -1;       // the exit status; 128 + the signal number when it died of one
    QString error;           // the start failure's text when not started
    QByteArray output;       // standard output when captured
    QByteArray errorOutput;  // error output when captured

    // Ended by itself within the bounds (whatever its exit code).
    bool exited() const { return started && !timedOut; }
    // Started, finished in time, and exit code 0.
    bool succeeded() const { return exited() && !crashed && exitCode == 0; }
};

RunResult run(const QString& program, const QStringList& arguments, const RunOptions& options = {});

// The absolute path of the first executable regular file called `name` in `folders`
// (searched in order), else "". A name with a slash is never looked up.
QString findInFolders(const QString& name, const QStringList& folders);

}  // namespace tv::process
