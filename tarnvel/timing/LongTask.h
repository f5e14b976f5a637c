#pragma once
// Pool work that spends most of its life waiting (a timer run, a blink, a timed wait).

#include <functional>

namespace tv {

// Runs work on the global thread pool without taking one of the pool's slots for its
// whole life, so long waits never hold up short tasks. Work must catch its own failures.
void startLongTask(std::function<void()> work);
// How many of them run at the moment.
int runningLongTasks();

}  // namespace tv
