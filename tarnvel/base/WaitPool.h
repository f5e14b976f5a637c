#pragma once
// Threads for work that spends most of its life waiting (a delayed fade, a blink, a show
// timer's run).

class QThreadPool;

namespace tv {

// A pool of its own, never awaited at exit. The toolkit's global pool is awaited by the
// application object's destructor, so a wait of several seconds there would hold the quit
// until the watchdog ends the process; work here must end at its cancellation instead.
QThreadPool& waitPool();

}  // namespace tv
