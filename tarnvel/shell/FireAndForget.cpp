/*
 * Queues work on Qt's global pool and turns an exception that escapes it into an error entry
 * naming the place of the call.
 */
#include "FireAndForget.h"

#include "Log.h"

#include <QFileInfo>
#include <QThreadPool>

namespace TaskExtensions {

void FireAndForget(std::function<void()> work, const std::source_location& caller) {
    // Built before queueing, so the task carries plain text such as "name (File.cpp:42)".
    const QString where = QStringLiteral("%1 (%2:%3)")
                              .arg(QString::fromUtf8(caller.function_name()),
                                   QFileInfo(QString::fromUtf8(caller.file_name())).fileName())
                              .arg(caller.line());
    QThreadPool::globalInstance()->start([work = std::move(work), where] {
        try {
            work();
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("Fire-and-forget task failed in %1").arg(where), ex);
        } catch (...) {
            // Something thrown that is no std::exception has no text to log, so only the place is
            // given.
            Log::Error(QStringLiteral("Fire-and-forget task failed in %1").arg(where));
        }
    });
}

}  // namespace TaskExtensions
