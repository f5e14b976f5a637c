#include "DirectSlots.h"

#include <algorithm>
#include <thread>

namespace tv {

namespace {
// The gates whose calls run on this thread, innermost last.
thread_local std::vector<const SlotGate*> t_entered;
}  // namespace

bool SlotGate::enter() {
    {
        std::lock_guard lock(m_lock);
        if (!m_open) return false;
        ++m_running;
    }
    t_entered.push_back(this);
    return true;
}

void SlotGate::leave() {
    t_entered.pop_back();
    std::lock_guard lock(m_lock);
    --m_running;
    m_left.notify_all();
}

void SlotGate::close() {
    // A close inside one of the gate's own calls (on this thread) cannot wait for that call.
    const auto own = static_cast<int>(std::count(t_entered.begin(), t_entered.end(), this));
    std::unique_lock lock(m_lock);
    m_open = false;
    m_left.wait(lock, [&] { return m_running <= own; });
}

bool SlotGate::isOpen() const {
    std::lock_guard lock(m_lock);
    return m_open;
}

void DirectSlots::close() {
    std::vector<QMetaObject::Connection> connections;
    {
        std::lock_guard lock(m_lock);
        connections.swap(m_connections);
    }
    for (const auto& c : connections) QObject::disconnect(c);
    m_gate->close();
}

}  // namespace tv
