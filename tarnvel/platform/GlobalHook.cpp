/*
 * Passes key events from a blocking reader to the handlers on a separate thread, so a slow handler
 * does not hold up reading. run() starts a worker and stays in readEvents() until that ends;
 * post() queues events for the worker, and dispose() wakes the reader and waits for run() to wind
 * up. m_mutex guards the hook's state and the worker's own mutex its queue; the two are never held
 * together.
 */
#include "GlobalHook.h"

#include "base/FireAndForget.h"

#include <deque>
#include <thread>

namespace tv {

// Held by shared_ptr from both the hook and its detached thread, so the thread can finish a
// handler after the hook has let go.
struct GlobalHook::Worker {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<bool, quint16>> queue;
    bool stop = false;
    KeyHandler pressed;
    KeyHandler released;

    static void loop(const std::shared_ptr<Worker>& w) {
        for (;;) {
            std::pair<bool, quint16> event;
            {
                std::unique_lock lock(w->mutex);
                w->cv.wait(lock, [&] { return w->stop || !w->queue.empty(); });
                // Stop is tested before the queue, so events still waiting are not delivered.
                if (w->stop) return;
                event = w->queue.front();
                w->queue.pop_front();
            }
            // Called without the lock, so post() can go on queuing meanwhile.
            const KeyHandler& handler = event.first ? w->pressed : w->released;
            if (!handler) continue;
            try {
                handler(event.second);
            } catch (...) {
                // The handlers log their own failures; nothing may end the worker.
            }
        }
    }
};

GlobalHook::~GlobalHook() {
    stopWorker();
}

void GlobalHook::setKeyPressed(KeyHandler handler) { m_pressed = std::move(handler); }
void GlobalHook::setKeyReleased(KeyHandler handler) { m_released = std::move(handler); }

void GlobalHook::run() {
    auto worker = std::make_shared<Worker>();
    // Copied once per run: handlers set later take effect with the next run().
    worker->pressed = m_pressed;
    worker->released = m_released;
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed || m_running) return;
        m_running = true;
        m_worker = worker;
    }
    std::thread(tv::guardThread("GlobalHook", [worker] { Worker::loop(worker); })).detach();

    // Shared by the normal and the throwing exit. Notifying under the lock keeps dispose() from
    // returning, and its caller from destroying the hook, before notify_all() is done.
    auto finish = [this] {
        stopWorker();
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_reading = false;
        m_ended = true;
        m_cv.notify_all();
    };
    try {
        readEvents();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// The flag is set before the wake, so a run() that has not begun returns at once. Must not be
// called on the thread inside run(), which would wait for itself.
void GlobalHook::dispose() {
    {
        std::lock_guard lock(m_mutex);
        m_disposed = true;
    }
    wake();
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return !m_running; });
}

bool GlobalHook::isDisposed() const {
    std::lock_guard lock(m_mutex);
    return m_disposed;
}

// Disposal or the end of a run also ends the wait early, with false.
bool GlobalHook::waitUntilReading(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return m_reading || m_disposed || m_ended; }) && m_reading &&
           !m_disposed;
}

void GlobalHook::markReading() {
    std::lock_guard lock(m_mutex);
    m_reading = true;
    m_cv.notify_all();
}

void GlobalHook::setExclusiveKeys(std::vector<quint16> codes) {
    {
        std::lock_guard lock(m_mutex);
        if (codes == m_exclusive) return;
        m_exclusive = std::move(codes);
    }
    // Called after the lock is released, so that code reached from here can call exclusiveKeys(),
    // which takes the same mutex.
    exclusiveKeysChanged();
}

std::vector<quint16> GlobalHook::exclusiveKeys() const {
    std::lock_guard lock(m_mutex);
    return m_exclusive;
}

int GlobalHook::exclusiveKeysApplied() const {
    std::lock_guard lock(m_mutex);
    return m_exclusiveApplied;
}

void GlobalHook::markExclusiveKeysApplied() {
    std::lock_guard lock(m_mutex);
    ++m_exclusiveApplied;
}

void GlobalHook::post(bool pressed, quint16 keyCode) {
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(m_mutex);
        worker = m_worker;
    }
    if (!worker) return;
    std::lock_guard lock(worker->mutex);
    if (worker->stop) return;
    worker->queue.emplace_back(pressed, keyCode);
    worker->cv.notify_one();
}

void GlobalHook::stopWorker() {
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(m_mutex);
        // Taking the pointer out makes later post() calls drop their events. The thread is not
        // joined, so a handler already running may finish afterwards.
        worker = std::move(m_worker);
        m_worker.reset();
    }
    if (!worker) return;
    std::lock_guard lock(worker->mutex);
    worker->stop = true;
    worker->queue.clear();
    worker->cv.notify_all();
}

}  // namespace tv
