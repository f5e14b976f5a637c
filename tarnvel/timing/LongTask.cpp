#include "LongTask.h"

#include "base/FireAndForget.h"
#include "base/WaitPool.h"

#include <QThreadPool>

#include <atomic>
#include <exception>
#include <utility>

namespace tv {

namespace {
std::atomic<int> g_running{0};
}

int runningLongTasks() { return g_running.load(); }

void startLongTask(std::function<void()> work) {
    g_running.fetch_add(1);
    // Not the global pool: that one is awaited at exit, and these tasks mostly wait.
    waitPool().start(guardThread("LongTask", [work = std::move(work)] {
        struct Done {
            ~Done() { g_running.fetch_sub(1); }
        } done;
        work();
    }));
}

}  // namespace tv
