#pragma once
// The remote commands' serial worker: one thread, jobs in lanes (one per client) and groups
// (one per address) that take turns, within bounds of what may wait.

#include <QHash>
#include <QString>
#include <QStringList>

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

// One thread of its own that runs jobs one after another (the remote commands). Each job
// belongs to a lane (one remote client) and each lane to a group (the client's address);
// the jobs of a lane run in the order they were given, and the lanes with jobs waiting
// take turns, one job each, so that a lane with a long queue delays another lane's next
// job by one job at most. What waits is bounded per lane, per group and in all (jobs and
// weight, the running job not counted). A job beyond its lane's bound is dropped; one
// beyond its group's or the whole bound takes the place of the newest job of the lane in
// that scope that holds the most, when that lane holds more than the poster's will, and is
// dropped otherwise: a lane with few jobs never loses one to a flooding lane. The UI
// thread never waits on it except at destruction, and then a job that waits for the UI
// thread is told to stop (stopToken()). A failing job is logged at level Error with the
// place that gave it; the next job runs.
class SerialWorker {
public:
    // What may wait at most (the running job not counted).
    struct LaneLimit {
        std::size_t jobs = SIZE_MAX;
        std::size_t weight = SIZE_MAX;
    };
    struct Limits {
        LaneLimit lane;
        LaneLimit group;
        LaneLimit all;
    };
    // What became of a posted job: queued, or dropped because a bound was reached. The
    // first drop of a group since it last ran empty says so, for one log line per flood.
    enum class Posted { Queued, Dropped, FirstDropped };
    // Told, without the worker's lock, of the first dropped job of a group since the group
    // last ran empty (the poster's own or one whose place it took), with the job's lane.
    using FloodHook = std::function<void(const QString& lane)>;

    SerialWorker();   // lanes without bounds
    explicit SerialWorker(LaneLimit lane);   // each lane a group of its own, no bound in all
    SerialWorker(Limits limits, FloodHook onFlood);
    // Drops the jobs not started, asks the running one to stop and waits for it.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // A job of the unnamed lane, of weight 0.
    Posted post(std::function<void()> job, const std::source_location& caller = std::source_location::current());
    // A job of a lane that is a group of its own.
    Posted post(const QString& lane, std::size_t weight, std::function<void()> job,
                const std::source_location& caller = std::source_location::current());
    Posted post(const QString& lane, const QString& group, std::size_t weight, std::function<void()> job,
                const std::source_location& caller = std::source_location::current());
    // Drops the lane's jobs not yet started (its client has left); a running one ends as
    // it would. How many were dropped.
    std::size_t dropLane(const QString& lane);
    // Jobs waiting now, the running one not counted.
    std::size_t waiting();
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
        QString group;
    };
    struct Group {
        std::size_t jobs = 0;
        std::size_t weight = 0;
        bool dropping = false;   // a job was dropped since the group last ran empty
    };
    // Takes room for one job of the weight in the scope (the group, or all lanes when
    // null) from the lanes other than `lane` that hold more jobs than `lane` then will.
    // False when the scope stays over its bound.
    bool makeRoom(const QString& lane, const QString* group, std::size_t weight, QStringList& floods);
    // Takes a lane's newest job (evicted) or all its jobs (its client left), and the lane
    // when nothing is left.
    void takeNewest(QHash<QString, Lane>::iterator lane);
    void eraseLane(QHash<QString, Lane>::iterator lane);
    // Marks a drop in the lane's group; true for the first of a flood.
    bool noteDrop(const QString& group);
    void run(std::stop_token stop);

    const Limits m_limits;
    const FloodHook m_onFlood;
    std::mutex m_lock;
    std::condition_variable_any m_changed;
    QHash<QString, Lane> m_lanes;    // the lanes with jobs waiting
    QHash<QString, Group> m_groups;  // their groups, and groups in a flood that were emptied by a leaving client
    std::deque<QString> m_turns;     // the lanes with jobs waiting, the next to run first
    std::size_t m_jobs = 0;          // jobs waiting in all lanes
    std::size_t m_weight = 0;
    bool m_busy = false;
    std::jthread m_thread;   // last: starts after the members above exist
};

}  // namespace tv
