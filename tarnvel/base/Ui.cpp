/*
 * Carries calls to the thread that owns the application object by queueing them on its event loop.
 * The plain calls rely on Qt's own queued and blocking delivery, while the cancellable one pairs a
 * queued call with a shared record whose stage, changed under one lock, settles whether fn runs or
 * the caller leaves first.
 */
#include "Ui.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace ui {

bool isUiThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void invoke(const std::function<void()>& fn) {
    auto* app = QCoreApplication::instance();
    if (!app || isUiThread()) {
        fn();
        return;
    }
    // A blocking delivery to the calling thread itself would deadlock, hence the inline run above.
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

bool invoke(const std::function<void()>& fn, std::stop_token stop) {
    auto* app = QCoreApplication::instance();
    if (!app || isUiThread()) {
        fn();
        return true;
    }
    enum class Stage { Queued, Running, Done, Dropped };
    struct Call {
        std::mutex lock;
        std::condition_variable_any changed;
        Stage stage = Stage::Queued;
    };
    // Shared, since the queued call may run after the caller has returned; fn is only borrowed, so
    // it may be touched only while the caller waits.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        app,
        [call, &fn] {
            {
                std::lock_guard lock(call->lock);
                if (call->stage == Stage::Dropped) return;   // the caller left: fn is gone with it
                call->stage = Stage::Running;
            }
            try {
                // A throw is swallowed so that Done is still reached and the caller wakes.
                fn();
            } catch (...) {
            }
            std::lock_guard lock(call->lock);
            call->stage = Stage::Done;
            call->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->lock);
    if (call->changed.wait(lock, stop, [&] { return call->stage == Stage::Done; })) return true;
    if (call->stage == Stage::Queued) {
        call->stage = Stage::Dropped;
        return false;
    }
    call->changed.wait(lock, [&] { return call->stage == Stage::Done; });   // fn is running now
    return true;
}

}  // namespace ui
