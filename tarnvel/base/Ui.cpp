#include "Ui.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace ui
