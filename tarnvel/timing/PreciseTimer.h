#pragma once
// A whole-second timer without drift: each run measures the time since its own start
// on the program's monotonic clock (tv::clock()) and delivers every new whole second
// once, on the UI thread. A late round never shifts the seconds that follow; seconds
// that were missed are not delivered, the next round delivers the current one.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <memory>
#include <source_location>
#include <stop_token>

namespace tv {
// The bare name of the calling function ("DoMission"), as the caller lines print it.
QString callerName(const std::source_location& caller);
}  // namespace tv

class PreciseTimer : public QObject {
    Q_OBJECT
public:
    explicit PreciseTimer(QObject* parent = nullptr);
    ~PreciseTimer() override;

    // Starts a run unless one is active (caller information is logged).
    void Start(const std::source_location& caller = std::source_location::current());
    // Stops the active run; true when a run was stopped.
    bool Stop(const std::source_location& caller = std::source_location::current());
    // The same with a fixed caller name instead of the calling function's.
    void Start(const QString& callerName, const std::source_location& caller = std::source_location::current());
    bool Stop(const QString& callerName, const std::source_location& caller = std::source_location::current());
    void Dispose(const std::source_location& caller = std::source_location::current());

    bool isRunning() const { return m_run.load() != nullptr; }

    // Milliseconds to wait from `elapsed` (time since the run's start) until the next
    // whole second begins, rounded up so a wait never ends before the boundary.
    static qint64 waitToNextSecondMs(std::chrono::nanoseconds elapsed);

signals:
    // Whole seconds elapsed since Start; raised on the UI thread.
    void TimerElapsed(int seconds);

private:
    // The run itself, on a pool thread; delivers through the timer while it exists.
    static void RunTimerAsync(QPointer<PreciseTimer> self, std::stop_token token);
    void logCaller(const char* what, const QString& name, const std::source_location& caller);

    std::atomic<std::shared_ptr<std::stop_source>> m_run;
};
