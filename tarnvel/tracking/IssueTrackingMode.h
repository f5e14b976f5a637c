#pragma once
// Issue tracking: a process-wide cancellable period (at most 10 minutes) during which
// the detection loop writes window dumps, the clock renderer saves its images and the
// show timer logs every second. The problem report owns the period; everyone else only
// asks whether it is running.

#include <atomic>
#include <memory>
#include <stop_token>

class IssueTrackingMode {
public:
    IssueTrackingMode() = delete;

    // The period's cancellation source; present exactly while issue tracking runs.
    static std::atomic<std::shared_ptr<std::stop_source>>& Source();
    // True while issue tracking runs.
    static bool IsActive() { return Source().load() != nullptr; }
};
