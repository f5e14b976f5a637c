/*
 * Keeps one process-wide stop source slot, built on first use.
 */
#include "tracking/IssueTrackingMode.h"

std::atomic<std::shared_ptr<std::stop_source>>& IssueTrackingMode::Source() {
    static std::atomic<std::shared_ptr<std::stop_source>> source;
    return source;
}
