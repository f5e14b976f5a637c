#include "QtMessageLimit.h"

#include "LogLimiter.h"

#include <QtCore/qlogging.h>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

namespace tv::remote {

namespace {

std::atomic<QtMessageHandler> g_next{nullptr};
std::mutex g_lock;

// One streak for all the server layers' messages: the first of a window are forwarded, the
// rest counted until the window has passed without one.
LogLimiter& limiter() {
    static LogLimiter l({.quiet = kQtServerMessageWindow, .linesPerStreak = kQtServerMessagesPerWindow, .groupsPerReason = 1,
                         .capacity = 1});
    return l;
}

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
    LogLimiter::Verdict verdict;
    {
        std::lock_guard lock(g_lock);
        verdict = limiter().note({QStringLiteral("toolkit"), QString()});
    }
    // Written outside the lock: the next handler may itself raise a message.
    for (const LogLimiter::Ended& e : verdict.ended)
        next(QtWarningMsg, context,
             QStringLiteral("(%1 more messages of the server's toolkit layers were dropped)").arg(e.more));
    if (verdict.write) next(type, context, message);
}

}  // namespace

void limitQtServerMessages() {
    const QtMessageHandler previous = qInstallMessageHandler(&limitedHandler);
    if (previous != &limitedHandler) g_next = previous;
}

}  // namespace tv::remote
