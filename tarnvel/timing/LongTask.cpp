#include "LongTask.h"

#include <QThreadPool>

#include <atomic>

namespace tv {

namespace {
std::atomic<int> g_running{0};
}

int runningLongTasks() { return g_running.load(); }

void startLongTask(std::function<void()> work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    g_running.fetch_add(1);
    pool->start([pool, work = std::move(work)] {
        // Give the slot back while this task waits, take it again before leaving.
        pool->releaseThread();
        struct Retake {
            QThreadPool* pool;
            ~Retake() {
                pool->reserveThread();
                g_running.fetch_sub(1);
            }
        } retake{pool};
        work();
    });
}

}  // namespace tv
