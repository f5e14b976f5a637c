#pragma once
// The one way to reach the UI thread from other threads.

#include <functional>
#include <stop_token>

namespace ui {

// Queues fn to the UI thread (runs it inline when no application object exists).
void post(std::function<void()> fn);
// Runs fn on the UI thread and waits for it. Never call from a thread the UI thread can wait on.
void invoke(const std::function<void()>& fn);
// The same, but the wait ends when stop is requested before fn started: fn then never runs
// and the answer is false. A thread the UI thread may join at its end waits this way.
bool invoke(const std::function<void()>& fn, std::stop_token stop);
// True on the thread that owns the application object (or when there is none).
bool isUiThread();

}  // namespace ui
