#pragma once
// One source of time for the whole program: every wait and every reading of the
// time goes through a Clock, so tests can drive time by hand.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace tv {

class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;
    using wall_time = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // Monotonic time: what every interval and deadline is measured with.
    virtual time_point now() const = 0;
    // Local calendar time for log lines and file names.
    virtual wall_time wallNow() const = 0;
    // Sleeps until the deadline; returns false when stop was requested first.
    virtual bool sleepUntil(time_point deadline, std::stop_token stop) = 0;

    bool sleepFor(duration d, std::stop_token stop) { return sleepUntil(now() + d, stop); }
};

// The real clock: steady_clock and system_clock.
class SteadyClock final : public Clock {
public:
    time_point now() const override;
    wall_time wallNow() const override;
    bool sleepUntil(time_point deadline, std::stop_token stop) override;
};

// A clock that only moves when told to. Sleepers wake when advance() passes their deadline.
class ManualClock final : public Clock {
public:
    explicit ManualClock(wall_time wallStart = std::chrono::system_clock::now());

    time_point now() const override;
    wall_time wallNow() const override;
    bool sleepUntil(time_point deadline, std::stop_token stop) override;

    void advance(duration d);
    void setWall(wall_time t);
    // Number of threads currently inside sleepUntil.
    std::size_t sleepers() const;
    // Waits (in real time, bounded) until at least n threads sleep on this clock.
    bool waitForSleepers(std::size_t n, std::chrono::milliseconds realTimeout = std::chrono::milliseconds(5000)) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_cv;
    time_point m_now;
    wall_time m_wallStart;
    time_point m_start;
    std::size_t m_sleepers = 0;
};

// The process-wide clock; the real clock unless a test installs another one.
Clock& clock();
void setClock(Clock* c);  // nullptr restores the real clock

}  // namespace tv
