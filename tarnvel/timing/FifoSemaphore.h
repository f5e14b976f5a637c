#pragma once
// A one-slot semaphore whose waiters are served in the order they came.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tv {

class FifoSemaphore {
public:
    // Waits without a time limit for the slot; earlier callers get it first.
    void acquire() {
        std::unique_lock lock(m_mutex);
        const std::uint64_t ticket = m_next++;
        m_cv.wait(lock, [&] { return m_serving == ticket; });
    }
    // Takes the slot only when it is free and nobody waits for it.
    bool try_acquire() {
        std::lock_guard lock(m_mutex);
        if (m_serving != m_next) return false;
        ++m_next;
        return true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        ++m_serving;
        m_cv.notify_all();
    }

    // The holder and the waiters: 0 when the slot is free.
    std::uint64_t queued() const {
        std::lock_guard lock(m_mutex);
        return m_next - m_serving;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_next = 0;     // next ticket to hand out
    std::uint64_t m_serving = 0;  // ticket that holds (or may take) the slot
};

}  // namespace tv
