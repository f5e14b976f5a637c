#pragma once
// The one way to reach the UI thread from other threads.

#include <functional>

namespace ui {

// Queues fn to the UI thread (runs it inline when no application object exists).
void post(std::function<void()> fn);
// Runs fn on the UI thread and waits for it. Never call from a thread the UI thread can wait on.
void invoke(const std::function<void()>& fn);
// True on the thread that owns the application object (or when there is none).
bool isUiThread();

}  // namespace ui
