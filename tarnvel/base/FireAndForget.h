#pragma once
// Background work whose completion nobody waits for.

#include <QString>
#include <concepts>
#include <exception>
#include <functional>
#include <source_location>
#include <utility>

namespace TaskExtensions {

// Runs work on the global thread pool and returns at once. A failure is logged at
// level Error with the caller's file, line and function name; it never reaches
// anyone else.
void FireAndForget(std::function<void()> work,
                   const std::source_location& caller = std::source_location::current());

// The same, but a failure goes to onFailure instead of the log (a failing handler is
// logged). A handler given on the UI thread runs on the UI thread.
void FireAndForget(std::function<void()> work, std::function<void(std::exception_ptr)> onFailure,
                   const std::source_location& caller = std::source_location::current());

// The log text of a failure with no handler: the caller's place, a line break and the failure.
QString failureText(const std::source_location& caller, const QString& failure);
// Logs that text at level Error, the failure on the event's second line (the log escapes
// line breaks inside a message, so the break is made by the log itself).
void logFailure(const std::source_location& caller, const QString& failure);

}  // namespace TaskExtensions

namespace tv {

// What the program does with a failure that reached the top of one of its threads (the
// application object shows the error report); set at start-up, called on that thread.
void setThreadFailureHandler(std::function<void(const QString& threadName, const QString& failure)> handler);

// Logs a failure that reached the top of a thread at level Fatal with the thread's name and
// hands it to the handler; the thread then ends normally and the program runs on.
void reportThreadFailure(const QString& threadName, const std::exception_ptr& failure);

// A thread's body (for std::thread, std::jthread or a pool job) that lets nothing escape: an
// exception leaving a thread would end the whole process.
template <class F>
auto guardThread(const char* name, F body) {
    return [name, body = std::move(body)]<class... A>(A&&... args) mutable
        requires std::invocable<F&, A...>
    {
        try {
            std::invoke(body, std::forward<A>(args)...);
        } catch (...) {
            reportThreadFailure(QString::fromUtf8(name), std::current_exception());
        }
    };
}

}  // namespace tv
