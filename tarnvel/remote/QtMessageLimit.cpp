#include "QtMessageLimit.h"

#include "base/Clock.h"

#include <QtCore/qlogging.h>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <utility>

namespace tv::remote {

namespace {

std::atomic<QtMessageHandler> g_next{nullptr};
std::mutex g_lock;
Clock::time_point g_windowStart{};
int g_inWindow = 0;
int g_dropped = 0;

bool fromServerLayers(const QMessageLogContext& context) {
    const char* category = context.category ? context.category : "";
    if (qstrncmp(category, "qt.httpserver", 13) == 0 || qstrncmp(category, "qt.websockets", 13) == 0) return true;
    const QThread* thread = QThread::currentThread();
    return thread && thread->objectName() == QLatin1String("WebServer");
}

void limitedHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QtMessageHandler next = g_next.load();
    if (!next) return;
    if (type == QtFatalMsg || !fromServerLayers(context)) return next(type, context, message);
    int dropped = 0;
    {
        std::lock_guard lock(g_lock);
        const auto now = tv::clock().now();
        if (now < g_windowStart || now - g_windowStart >= kQtServerMessageWindow) {
            g_windowStart = now;
            g_inWindow = 0;
        }
        if (g_inWindow >= kQtServerMessagesPerWindow) {
            ++g_dropped;
            return;
        }
        ++g_inWindow;
        dropped = std::exchange(g_dropped, 0);
    }
    if (dropped > 0)
        next(QtWarningMsg, context,
             QStringLiteral("(%1 more messages of the server's toolkit layers were dropped)").arg(dropped));
    next(type, context, message);
}

}  // namespace

void limitQtServerMessages() {
    const QtMessageHandler previous = qInstallMessageHandler(&limitedHandler);
    if (previous != &limitedHandler) g_next = previous;
}

}  // namespace tv::remote
