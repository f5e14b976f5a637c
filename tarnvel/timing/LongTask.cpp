#include "LongTask.h"

#include "base/FireAndForget.h"
#include "base/WaitPool.h"

#include <QThreadPool>

#include <atomic>
#include <exception>
#include <utility>

namespace tv {

namespace {
std::atomic<int> g_running{0};
thread_local std::stop_token t_workerStop;
}

int runningLongTasks() { return g_running.load(); }

void startLongTask(std::function<void()> work) {
    g_running.fetch_add(1);
    // Not the global pool: that one is awaited at exit, and these tasks mostly wait.
    waitPool().start(guardThread("LongTask", [work = std::move(work)] {
        struct Done {
            ~Done() { g_running.fetch_sub(1); }
        } done;
        work();
    }));
}

SerialWorker::SerialWorker() : SerialWorker(LaneLimit{}) {}

SerialWorker::SerialWorker(LaneLimit limit)
    : m_limit(limit), m_thread(guardThread("SerialWorker", [this](std::stop_token stop) { run(std::move(stop)); })) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(m_lock);
        m_lanes.clear();
        m_turns.clear();
    }
    m_thread.request_stop();
    m_thread.join();
}

SerialWorker::Posted SerialWorker::post(std::function<void()> job, const std::source_location& caller) {
    return post(QString(), 0, std::move(job), caller);
}

SerialWorker::Posted SerialWorker::post(const QString& lane, std::size_t weight, std::function<void()> job,
                                        const std::source_location& caller) {
    {
        std::lock_guard lock(m_lock);
        auto it = m_lanes.find(lane);
        if (it == m_lanes.end()) {
            it = m_lanes.insert(lane, Lane{});
            m_turns.push_back(lane);
        }
        Lane& l = *it;
        if (l.jobs.size() >= m_limit.jobs || weight > m_limit.weight - l.weight) {
            const bool first = !std::exchange(l.dropping, true);
            if (l.jobs.empty()) {   // a job heavier than a whole lane: nothing to run
                m_lanes.erase(it);
                m_turns.pop_back();
            }
            return first ? Posted::FirstDropped : Posted::Dropped;
        }
        l.jobs.push_back({std::move(job), caller, weight});
        l.weight += weight;
    }
    m_changed.notify_all();
    return Posted::Queued;
}

bool SerialWorker::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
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
        Job job = std::move(it->jobs.front());
        it->jobs.pop_front();
        it->weight -= job.weight;
        if (it->jobs.empty())
            m_lanes.erase(it);
        else
            m_turns.push_back(lane);
        m_busy = true;
        lock.unlock();
        try {
            if (job.work) job.work();
        } catch (const std::exception& ex) {
            TaskExtensions::logFailure(job.caller, QString::fromUtf8(ex.what()));
        } catch (...) {
            TaskExtensions::logFailure(job.caller, QStringLiteral("unknown failure"));
        }
        job = {};
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace tv
