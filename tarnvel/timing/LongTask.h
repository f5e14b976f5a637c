#pragma once
// Pool work that spends most of its life waiting (a timer run, a blink, a timed wait), and
// the engine's one serial worker.

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <source_location>
#include <stop_token>
#include <thread>

namespace tv {

// Runs work on the waiting pool (tv::waitPool), never on the global pool: long waits then
// neither hold up short tasks nor the quit, which awaits the global pool. Work must catch
// its own failures and end when cancelled.
void startLongTask(std::function<void()> work);
// How many of them run at the moment.
int runningLongTasks();

// One thread of its own that runs jobs one after another (the remote commands). Each job
// belongs to a lane (one remote client); the jobs of a lane run in the order they were
// given, and the lanes with jobs waiting take turns, one job each, so that a lane with a
// long queue delays another lane's next job by one job at most. A lane holds at most the
// limit's jobs and weight not yet started; a job beyond that is dropped. The UI thread
// never waits on it except at destruction, and then a job that waits for the UI thread is
// told to stop (stopToken()). A failing job is logged at level Error with the place that
// gave it; the next job runs.
class SerialWorker {
public:
    // What one lane may hold waiting (the running job not counted).
    struct LaneLimit {
        std::size_t jobs = SIZE_MAX;
        std::size_t weight = SIZE_MAX;
    };
    // What became of a posted job: queued, or dropped because its lane was full. The
    // first drop since the lane last ran empty says so, for one log line per flood.
    enum class Posted { Queued, Dropped, FirstDropped };

    SerialWorker();   // lanes without bounds
    explicit SerialWorker(LaneLimit limit);
    // Drops the jobs not started, asks the running one to stop and waits for it.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // A job of the unnamed lane, of weight 0.
    Posted post(std::function<void()> job, const std::source_location& caller = std::source_location::current());
    Posted post(const QString& lane, std::size_t weight, std::function<void()> job,
                const std::source_location& caller = std::source_location::current());
    // True once every job given so far has ended, false when the timeout came first.
    bool waitIdle(std::chrono::milliseconds timeout);
    // The stop request of the worker whose job runs on this thread (one that never stops
    // on any other thread).
    static std::stop_token stopToken();

private:
    struct Job {
        std::function<void()> work;
        std::source_location caller;
        std::size_t weight = 0;
    };
    struct Lane {
        std::deque<Job> jobs;
        std::size_t weight = 0;
        bool dropping = false;   // a job was dropped since the lane last ran empty
    };
    void run(std::stop_token stop);

    const LaneLimit m_limit;
    std::mutex m_lock;
    std::condition_variable_any m_changed;
    QHash<QString, Lane> m_lanes;   // the lanes with jobs waiting
    std::deque<QString> m_turns;    // those lanes, the next to run first
    bool m_busy = false;
    std::jthread m_thread;   // last: starts after the members above exist
};

}  // namespace tv
