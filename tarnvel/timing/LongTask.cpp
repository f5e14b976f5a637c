#include "LongTask.h"

#include <QThreadPool>

namespace tv {

void startLongTask(std::function<void()> work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->start([pool, work = std::move(work)] {
        // Give the slot back while this task waits, take it again before leaving.
        pool->releaseThread();
        struct Retake {
            QThreadPool* pool;
            ~Retake() { pool->reserveThread(); }
        } retake{pool};
        work();
    });
}

}  // namespace tv
