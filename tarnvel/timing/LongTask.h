#pragma once
// Pool work that spends most of its life waiting (a timer run, a blink, a timed wait). The
// remote commands' serial worker with its lanes is in SerialWorker.h.

#include <functional>

namespace tv {

// Runs work on the waiting pool (tv::waitPool), never on the global pool: long waits then
// neither hold up short tasks nor the quit, which awaits the global pool. Work must catch
// its own failures and end when cancelled.
void startLongTask(std::function<void()> work);
// How many of them run at the moment.
int runningLongTasks();

}  // namespace tv
