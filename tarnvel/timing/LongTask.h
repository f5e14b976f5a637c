#pragma once
// Pool work that spends most of its life waiting (a timer run, a blink, a timed wait), and
// the engine's one serial worker.

#include <chrono>
#include <condition_variable>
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

// One thread of its own that runs jobs one after another in the order they were given
// (the remote commands). The UI thread never waits on it except at destruction, and then
// a job that waits for the UI thread is told to stop (stopToken()). A failing job is
// logged at level Error with the place that gave it; the next job runs.
class SerialWorker {
public:
    SerialWorker();
    // Drops the jobs not started, asks the running one to stop and waits for it.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> job, const std::source_location& caller = std::source_location::current());
    // True once every job given so far has ended, false when the timeout came first.
    bool waitIdle(std::chrono::milliseconds timeout);
    // The stop request of the worker whose job runs on this thread (one that never stops
    // on any other thread).
    static std::stop_token stopToken();

private:
    struct Job {
        std::function<void()> work;
        std::source_location caller;
    };
    void run(std::stop_token stop);

    std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    std::jthread m_thread;   // last: starts after the members above exist
};

}  // namespace tv
