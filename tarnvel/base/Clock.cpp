/*
 * Supplies real time and hand-driven time behind one interface, and holds the process-wide pointer
 * that chooses between them. The manual clock keeps its time, wall origin and sleeper count under
 * one mutex, and one condition variable serves both its sleepers and the callers that wait for
 * sleepers to arrive.
 */
#include "Clock.h"

#include <atomic>

namespace tv {

Clock::time_point SteadyClock::now() const { return std::chrono::steady_clock::now(); }

Clock::wall_time SteadyClock::wallNow() const { return std::chrono::system_clock::now(); }

bool SteadyClock::sleepUntil(time_point deadline, std::stop_token stop) {
    // Nothing notifies this local condition variable: the deadline or a stop request ends the
    // wait.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // wait_until with a stop token returns the predicate: true only when stop was requested.
    const bool stopped = cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stopped && !stop.stop_requested();
}

ManualClock::ManualClock(wall_time wallStart)
    : m_now(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
      m_wallStart(wallStart),
      m_start(m_now) {}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

Clock::wall_time ManualClock::wallNow() const {
    std::lock_guard lock(m_mutex);
    // With a wall start of 12:00:00, advance(90 s) makes this 12:01:30.
    return m_wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(m_now - m_start);
}

bool ManualClock::sleepUntil(time_point deadline, std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    ++m_sleepers;
    // Wakes waitForSleepers, which waits on this same condition variable for the higher count.
    m_cv.notify_all();
    m_cv.wait(lock, stop, [&] { return m_now >= deadline; });
    --m_sleepers;
    m_cv.notify_all();
    return m_now >= deadline && !stop.stop_requested();
}

void ManualClock::advance(duration d) {
    {
        std::lock_guard lock(m_mutex);
        m_now += d;
    }
    m_cv.notify_all();
}

void ManualClock::setWall(wall_time t) {
    std::lock_guard lock(m_mutex);
    m_wallStart = t;
    // Restarts the elapsed part at zero, so wallNow() gives exactly t until the next advance();
    // sleepers' deadlines are unaffected.
    m_start = m_now;
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

bool ManualClock::waitForSleepers(std::size_t n, std::chrono::milliseconds realTimeout) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, realTimeout, [&] { return m_sleepers >= n; });
}

namespace {
SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& clock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_steady;
}

void setClock(Clock* c) { g_clock.store(c, std::memory_order_release); }

}  // namespace tv
