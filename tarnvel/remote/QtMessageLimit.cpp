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
// rest counted; past the budget they are counted in the shared streak, which ends only at
// its own age (QtMessageLimit.h).
LogLimiter& limiter() {
    static LogLimiter l({.quiet = kQtServerMessageWindow,
                         .greatestAge = kQtServerMessageWindow,
                         .linesPerStreak = kQtServerMessagesPerWindow,
                         .groupsPerReason = 1,
                         .capacity = 2,
                         .budget = kQtServerMessageBudget,
                         .sharedAge = kQtServerMessageOverflowAge});
    return l;
}

// Hands the count lines of ended streaks to the next handler; called without the lock, as
// the next handler may itself raise a message.
void writeCounts(QtMessageHandler next, const QMessageLogContext& context, const QList<LogLimiter::Ended>& ended) {
    for (const LogLimiter::Ended& e : ended)
        next(QtWarningMsg, context, QStringLiteral("(%1 more messages of the server's toolkit layers were dropped)").arg(e.more));
}

// The ended streaks from `take` (expire or end all), written as from an uncategorised message.
template <typename Take>
void writeEnded(Take take) {
    QList<LogLimiter::Ended> ended;
    {
        std::lock_guard lock(g_lock);
        ended = take(limiter());
    }
    const QtMessageHandler next = g_next.load();
    if (!next) return;
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    writeCounts(next, context, ended);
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
    writeCounts(next, context, verdict.ended);
    if (verdict.write) next(type, context, message);
}

}  // namespace

void limitQtServerMessages() {
    const QtMessageHandler previous = qInstallMessageHandler(&limitedHandler);
    if (previous != &limitedHandler) g_next = previous;
}

void expireQtServerMessages() {
    writeEnded([](LogLimiter& l) { return l.expire(); });
}

void flushQtServerMessages() {
    writeEnded([](LogLimiter& l) { return l.endAll(); });
}

}  // namespace tv::remote
