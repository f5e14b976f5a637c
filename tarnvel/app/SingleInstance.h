#pragma once
// The single-instance lock (`app.pid`) and the reset marker.

#include <QString>

namespace tv {

// Holds an exclusive lock on the pid file for as long as the program runs; the file holds
// the decimal process id and is removed at exit. A stale file left by a crash never blocks
// a start (the lock died with its process), and two simultaneous starts never both win.
class InstanceLock {
public:
    // True: this process holds the lock and has written its id. False: another instance
    // holds it (the new copy gives way). The path is never followed through a link; a link,
    // pipe or other non-file there is replaced by a regular file.
    // Throws std::runtime_error for any other failure (cannot open, lock or write the file,
    // or cannot replace what is there), so that the start ends in the error report.
    static bool acquire(const QString& pidPath);
    // Removes the file and drops the lock (at exit; also registered with atexit).
    static void release();
    static bool held();
};

// When `resetflag` exists in the data folder: deletes the settings file and the port file,
// removes the folders runlog and WebRoot (links inside are removed, never followed), each
// on its own, and deletes the marker last. Failures are ignored. True when a marker was found.
bool applyResetMarker(const QString& dataFolder);

}  // namespace tv
