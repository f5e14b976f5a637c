#pragma once
// Background work whose completion nobody waits for.

#include <QString>
#include <exception>
#include <functional>
#include <source_location>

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
