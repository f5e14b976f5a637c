#pragma once
// Background work whose completion nobody waits for.

#include <functional>
#include <source_location>

namespace TaskExtensions {

// Runs work on the global thread pool; a failure is logged with the caller's
// function name, file and line, and never reaches anyone else.
void FireAndForget(std::function<void()> work,
                   const std::source_location& caller = std::source_location::current());

}  // namespace TaskExtensions
