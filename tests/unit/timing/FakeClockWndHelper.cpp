/*
 * Stands in for the clock facade by recording calls: the ClockWndHelper methods write what they
 * were asked into one shared Calls record, and the fakeclock functions copy, query or clear it.
 * One mutex guards both the record and the quit hook, so tests and engine threads can overlap. The
 * record outlives a single test case, so a case that counts calls needs reset() first.
 */
#include "FakeClockWndHelper.h"

#include "clock/ClockWndHelper.h"
#include "base/Ui.h"

namespace fakeclock {
namespace {
std::mutex g_lock;
Calls g_calls;
std::function<void()> g_onQuit;
}  // namespace

Calls snapshot() {
    std::lock_guard lock(g_lock);
    return g_calls;
}

void reset() {
    std::lock_guard lock(g_lock);
    g_calls = Calls();
    g_onQuit = nullptr;
}

void setOnQuitDocFullScreen(std::function<void()> leave) {
    std::lock_guard lock(g_lock);
    g_onQuit = std::move(leave);
}

int showTagCount(const QString& tag) {
    std::lock_guard lock(g_lock);
    return int(g_calls.showTags.count(tag));
}
}  // namespace fakeclock

using fakeclock::g_calls;
using fakeclock::g_lock;

void ClockWndHelper::SetWndImage(tv::ClockRenderRequest r) {
    std::lock_guard lock(g_lock);
    g_calls.renders.append({r.timeStr, r.foreColor, r.backColor, r.showPageInfo, r.blinkBorder, r.blinkBackColor});
}

void ClockWndHelper::ShowWndNow(double, const QString& memberName, const std::source_location&) {
    std::lock_guard lock(g_lock);
    g_calls.showTags << memberName;
    g_calls.visible = true;
}

void ClockWndHelper::EnterOrQuitFS(bool enter) {
    std::lock_guard lock(g_lock);
    g_calls.fullScreen << enter;
}

void ClockWndHelper::HideWndGradually(int, int delayMs) {
    std::lock_guard lock(g_lock);
    g_calls.hideDelays << delayMs;
    // Hidden at once: the delay is recorded but not waited for.
    g_calls.visible = false;
}

bool ClockWndHelper::IsVisible() {
    std::lock_guard lock(g_lock);
    return g_calls.visible;
}

void ClockWndHelper::CloseClockWndEx() {}
void ClockWndHelper::ShowClockWndEx(int, int, int, int, double, double) {}

std::shared_future<void> ClockWndHelper::QuitDocFullScreen(std::function<void()> onDone, qint64 showWindow) {
    std::function<void()> leave;
    {
        std::lock_guard lock(g_lock);
        ++g_calls.quitDocFullScreen;
        g_calls.quitWindow = showWindow;
        // Copied under the lock and run after its release, because the hook may call back into
        // this fake and std::mutex is not recursive.
        leave = fakeclock::g_onQuit;
    }
    if (leave) leave();
    std::promise<void> done;
    done.set_value();
    // The returned future is already complete, while onDone is handed to ui::post rather than
    // called from here.
    if (onDone) ui::post(onDone);
    return done.get_future().share();
}
