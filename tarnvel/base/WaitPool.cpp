#include "base/WaitPool.h"

#include <QThreadPool>

namespace tv {

QThreadPool& waitPool() {
    // Never destroyed: its destructor would wait for every thread, which is what this pool
    // exists to avoid at exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(256);  // each task holds its thread while it waits
        return p;
    }();
    return *pool;
}

}  // namespace tv
