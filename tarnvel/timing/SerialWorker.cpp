/*
 * Posted jobs pass through three structures that change together under m_lock: the lanes hold the
 * jobs, the groups hold sums over their lanes, and the turns give the order of service. Whenever
 * the lock is free, a lane is in m_lanes, and once in m_turns, exactly while it has jobs waiting.
 * post() checks the bounds and appends, evicting from longer lanes if it must; run() takes the
 * front lane's oldest job and executes it with the lock released. m_changed wakes both the worker
 * and waitIdle().
 */
#include "SerialWorker.h"

#include "base/FireAndForget.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tv {

namespace {
// Set once by run() on the worker's thread; on other threads it stays default-constructed, a token
// without a stop state.
thread_local std::stop_token t_workerStop;
}

SerialWorker::SerialWorker() : SerialWorker(Limits{}, {}) {}

SerialWorker::SerialWorker(LaneLimit lane) : SerialWorker(Limits{lane, {}, {}}, {}) {}

SerialWorker::SerialWorker(Limits limits, FloodHook onFlood)
    : m_limits(limits),
      m_onFlood(std::move(onFlood)),
      m_thread(guardThread("SerialWorker", [this](std::stop_token stop) { run(std::move(stop)); })) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(m_lock);
        // The turns must be emptied before the stop request: the wait in run() returns its
        // predicate even when stopped, so lanes left here would still be served.
        m_lanes.clear();
        m_groups.clear();
        m_turns.clear();
        m_jobs = m_weight = 0;
    }
    m_thread.request_stop();
    m_thread.join();
}

SerialWorker::Posted SerialWorker::post(std::function<void()> job, const std::source_location& caller) {
    return post(QString(), 0, std::move(job), caller);
}

SerialWorker::Posted SerialWorker::post(const QString& lane, std::size_t weight, std::function<void()> job,
                                        const std::source_location& caller) {
    return post(lane, lane, weight, std::move(job), caller);
}

SerialWorker::Posted SerialWorker::post(const QString& lane, const QString& group, std::size_t weight,
                                        std::function<void()> job, const std::source_location& caller) {
    QStringList floods;   // lanes whose drop began a flood, told after the lock
    Posted posted = Posted::Queued;
    {
        std::lock_guard lock(m_lock);
        auto it = m_lanes.find(lane);
        const std::size_t jobs = it == m_lanes.end() ? 0 : it->jobs.size();
        const std::size_t held = it == m_lanes.end() ? 0 : it->weight;
        // The lane's group as it was made (a copy: makeRoom may move the lanes).
        const QString laneGroup = it == m_lanes.end() ? group : it->group;
        // Admitted jobs keep held within the lane's weight bound, so the unsigned subtraction
        // cannot wrap. With a bound of 10 and 7 held, a weight of 4 fails, as 4 > 3. The group
        // comes first because room made there also counts for the whole.
        const bool fits = jobs < m_limits.lane.jobs && weight <= m_limits.lane.weight - held &&
                          makeRoom(lane, &laneGroup, weight, floods) && makeRoom(lane, nullptr, weight, floods);
        if (!fits) {
            posted = Posted::Dropped;
            if (noteDrop(laneGroup)) {
                posted = Posted::FirstDropped;
                floods << lane;
            }
        } else {
            it = m_lanes.find(lane);   // makeRoom may have changed the table
            if (it == m_lanes.end()) {
                it = m_lanes.insert(lane, Lane{{}, 0, group});
                m_turns.push_back(lane);
            }
            it->jobs.push_back({std::move(job), caller, weight});
            it->weight += weight;
            Group& g = m_groups[it->group];
            ++g.jobs;
            g.weight += weight;
            ++m_jobs;
            m_weight += weight;
        }
    }
    // Both the wake-up and the hook come after the lock is released, so a hook may call back into
    // the worker without deadlock.
    if (posted == Posted::Queued) m_changed.notify_all();
    if (m_onFlood)
        for (const QString& flooded : std::as_const(floods)) m_onFlood(flooded);
    return posted;
}

bool SerialWorker::makeRoom(const QString& lane, const QString* group, std::size_t weight, QStringList& floods) {
    const LaneLimit& limit = group ? m_limits.group : m_limits.all;
    auto over = [&] {
        std::size_t jobs = m_jobs, held = m_weight;
        if (group) {
            const auto g = m_groups.constFind(*group);
            jobs = g == m_groups.cend() ? 0 : g->jobs;
            held = g == m_groups.cend() ? 0 : g->weight;
        }
        // held > limit.weight is tested before the subtraction, which would otherwise wrap. A job
        // heavier than the whole bound stays over it however much is evicted.
        return jobs >= limit.jobs || held > limit.weight || weight > limit.weight - held;
    };
    while (over()) {
        const auto mine = m_lanes.constFind(lane);
        // Counts the job being posted. A poster with 1 job waiting would have 2, so only a lane
        // with 3 or more gives one up; each pass removes one job, so the loop ends.
        const std::size_t mineAfter = (mine == m_lanes.cend() ? 0 : mine->jobs.size()) + 1;
        auto victim = m_lanes.end();
        for (auto it = m_lanes.begin(); it != m_lanes.end(); ++it) {
            if (it.key() == lane || (group && it->group != *group)) continue;
            if (victim == m_lanes.end() || it->jobs.size() > victim->jobs.size()) victim = it;
        }
        if (victim == m_lanes.end() || victim->jobs.size() <= mineAfter) return false;
        if (noteDrop(victim->group)) floods << victim.key();
        takeNewest(victim);
    }
    return true;
}

void SerialWorker::takeNewest(QHash<QString, Lane>::iterator lane) {
    const std::size_t weight = lane->jobs.back().weight;
    lane->jobs.pop_back();
    lane->weight -= weight;
    Group& g = m_groups[lane->group];
    --g.jobs;
    g.weight -= weight;
    --m_jobs;
    m_weight -= weight;
    if (lane->jobs.empty()) eraseLane(lane);
}

void SerialWorker::eraseLane(QHash<QString, Lane>::iterator lane) {
    // Copied because the erase below destroys the entry that holds them.
    const QString name = lane.key();
    const QString group = lane->group;
    m_lanes.erase(lane);
    m_turns.erase(std::find(m_turns.begin(), m_turns.end(), name));
    auto g = m_groups.find(group);
    // An empty group in a flood is kept, so that its next drop is not reported as a first one.
    if (g != m_groups.end() && g->jobs == 0 && !g->dropping) m_groups.erase(g);
}

// Creates the group's entry when there is none, so a drop is remembered even for a group with
// nothing waiting.
bool SerialWorker::noteDrop(const QString& group) { return !std::exchange(m_groups[group].dropping, true); }

std::size_t SerialWorker::dropLane(const QString& lane) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_lock);
        auto it = m_lanes.find(lane);
        if (it == m_lanes.end()) return 0;
        dropped = it->jobs.size();
        // The totals go down before eraseLane(), which looks at the group's job count to decide
        // whether its entry can go.
        Group& g = m_groups[it->group];
        g.jobs -= dropped;
        g.weight -= it->weight;
        m_jobs -= dropped;
        m_weight -= it->weight;
        eraseLane(it);
    }
    m_changed.notify_all();
    return dropped;
}

std::size_t SerialWorker::waiting() {
    std::lock_guard lock(m_lock);
    return m_jobs;
}

bool SerialWorker::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    // Empty turns alone are not enough: run() takes a lane's last job off the turns before
    // executing it.
    return m_changed.wait_for(lock, timeout, [this] { return m_turns.empty() && !m_busy; });
}

std::stop_token SerialWorker::stopToken() { return t_workerStop; }

void SerialWorker::run(std::stop_token stop) {
    t_workerStop = stop;
    std::unique_lock lock(m_lock);
    while (m_changed.wait(lock, stop, [this] { return !m_turns.empty(); })) {
        // The lane whose turn it is gives its oldest job and goes to the back of the turns.
        const QString lane = m_turns.front();
        m_turns.pop_front();
        auto it = m_lanes.find(lane);
        // A lane in the turns has at least one job, so front() is valid. With A holding three jobs
        // and B one, the order is A, B, A, A.
        Job job = std::move(it->jobs.front());
        it->jobs.pop_front();
        it->weight -= job.weight;
        auto g = m_groups.find(it->group);
        --g->jobs;
        g->weight -= job.weight;
        --m_jobs;
        m_weight -= job.weight;
        if (g->jobs == 0) m_groups.erase(g);   // the group ran empty: its flood is over
        if (it->jobs.empty())
            m_lanes.erase(it);
        else
            m_turns.push_back(lane);
        // Nothing waits any more: the floods of groups whose clients left are over too.
        if (m_turns.empty()) m_groups.clear();
        // Set under the same lock that took the job, so waitIdle() cannot see empty turns and an
        // idle worker in between.
        m_busy = true;
        lock.unlock();
        try {
            if (job.work) job.work();
        } catch (const std::exception& ex) {
            TaskExtensions::logFailure(job.caller, QString::fromUtf8(ex.what()));
        } catch (...) {
            TaskExtensions::logFailure(job.caller, QStringLiteral("unknown failure"));
        }
        // Destroys what the job captured before the lock is retaken and m_busy cleared: those
        // destructors may use the worker, and they have finished when waitIdle() reports idle.
        job = {};
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace tv
