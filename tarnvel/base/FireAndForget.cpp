/*
 * Runs work on Qt's global thread pool without a caller waiting for it, and gives failures a place
 * to go. A failed task is either logged with the caller's source location or passed to its failure
 * handler, on the UI thread when the task was started there. Threads outside this path report
 * through reportThreadFailure, which logs and then calls one process-wide handler guarded by a
 * mutex.
 */
#include "FireAndForget.h"

#include "ExceptionText.h"
#include "Log.h"
#include "Ui.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <mutex>

namespace {

// Gives the message alone; fullText below puts the exception's type name in front.
QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QString fullText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        return tv::exceptionFullText(ex);
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

std::mutex g_threadFailureMutex;
std::function<void(const QString&, const QString&)> g_threadFailureHandler;

void runHandler(const std::function<void(std::exception_ptr)>& onFailure, const std::exception_ptr& failure) {
    // A handler that throws is logged here, so its exception does not escape into the pool thread
    // or the UI event loop.
    try {
        onFailure(failure);
    } catch (...) {
        Log::Error(QStringLiteral("[FireAndForget 异常处理器出错] ") + describe(std::current_exception()));
    }
}

}  // namespace

namespace TaskExtensions {

namespace {
QString failurePlace(const std::source_location& caller) {
    return QStringLiteral("[FireAndForget 异常] 触发位置: ") + QString::fromUtf8(caller.file_name()) +
           QLatin1Char(':') + QString::number(caller.line()) + QStringLiteral(" (") +
           QString::fromUtf8(caller.function_name()) + QLatin1Char(')');
}
QString failureDetail(const QString& failure) { return QStringLiteral("异常详情: ") + failure; }
}  // namespace

QString failureText(const std::source_location& caller, const QString& failure) {
    return failurePlace(caller) + QLatin1Char('\n') + failureDetail(failure);
}

void logFailure(const std::source_location& caller, const QString& failure) {
    Log::Write(LogLevel::Error, failurePlace(caller), failureDetail(failure));
}

void FireAndForget(std::function<void()> work, const std::source_location& caller) {
    FireAndForget(std::move(work), nullptr, caller);
}

void FireAndForget(std::function<void()> work, std::function<void(std::exception_ptr)> onFailure,
                   const std::source_location& caller) {
    // Decided now, because inside the lambda the current thread is a pool thread. An application
    // object is required too, for the handler to be posted to the UI thread.
    const bool fromUi = ui::isUiThread() && QCoreApplication::instance();
    QThreadPool::globalInstance()->start([work = std::move(work), onFailure = std::move(onFailure), caller, fromUi] {
        std::exception_ptr failure;
        try {
            // An empty function counts as finished work, not as a failure.
            if (work) work();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) return;
        if (!onFailure) {
            logFailure(caller, describe(failure));
        } else if (fromUi) {
            // Captures copies, since the posted call may run after this pool task has ended.
            ui::post([onFailure, failure] { runHandler(onFailure, failure); });
        } else {
            runHandler(onFailure, failure);
        }
    });
}

}  // namespace TaskExtensions

namespace tv {

void setThreadFailureHandler(std::function<void(const QString& threadName, const QString& failure)> handler) {
    std::lock_guard lock(g_threadFailureMutex);
    g_threadFailureHandler = std::move(handler);
}

void reportThreadFailure(const QString& threadName, const std::exception_ptr& failure) {
    try {
        const QString text = fullText(failure);
        // Logged before the handler runs, so the record exists even if the handler throws.
        Log::Write(LogLevel::Fatal, QStringLiteral("[全局异常:后台线程未处理异常] 线程 ") + threadName, text);
        std::function<void(const QString&, const QString&)> handler;
        {
            std::lock_guard lock(g_threadFailureMutex);
            // Copied under the lock and called outside it, so a handler may call
            // setThreadFailureHandler without deadlock.
            handler = g_threadFailureHandler;
        }
        if (handler) handler(threadName, text);
    } catch (...) {
        // the report itself failed: there is nowhere left to tell, and the thread must not die of it
    }
}

}  // namespace tv
