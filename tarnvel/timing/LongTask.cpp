#include "LongTask.h"

#include "base/FireAndForget.h"
#include "base/WaitPool.h"

#include <QThreadPool>

#include <atomic>
#include <exception>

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

SerialWorker::SerialWorker()
    : m_thread(guardThread("SerialWorker", [this](std::stop_token stop) { run(std::move(stop)); })) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(m_lock);
        m_jobs.clear();
    }
    m_thread.request_stop();
    m_thread.join();
}

void SerialWorker::post(std::function<void()> job, const std::source_location& caller) {
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back({std::move(job), caller});
    }
    m_changed.notify_all();
}

bool SerialWorker::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [this] { return m_jobs.empty() && !m_busy; });
}

std::stop_token SerialWorker::stopToken() { return t_workerStop; }

void SerialWorker::run(std::stop_token stop) {
    t_workerStop = stop;
    std::unique_lock lock(m_lock);
    while (m_changed.wait(lock, stop, [this] { return !m_jobs.empty(); })) {
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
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
