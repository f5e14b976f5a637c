#pragma once
// Signals of other threads taken directly (Qt::DirectConnection), and handles other threads
// use to reach an object: calls that may run while the object is being taken down.
//
// A direct connection runs its slot on the thread that raises the signal; a disconnect does
// not wait for a call already running, and a raise that began before it may still start
// one. An object that takes such calls therefore holds a DirectSlots: its slots run through
// the gate, and its destructor closes the gate first thing, which disconnects, waits for the
// calls running, and turns away every later one. A slot must not wait for the thread that
// destroys its object (for the engine: the UI thread).

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tv {

// Calls that run only while the gate is open; close() waits for the running ones. A call
// may enter again on its own thread (a slot that raises a signal it takes); a close on a
// thread inside a call waits for the other threads' calls only.
class SlotGate {
public:
    // Runs f unless the gate is closed; true when it ran.
    template <typename F>
    bool run(F&& f) {
        if (!enter()) return false;
        struct Leave {
            SlotGate* gate;
            ~Leave() { gate->leave(); }
        } leave{this};
        std::forward<F>(f)();
        return true;
    }
    // Closes the gate and waits until no call of another thread runs. Idempotent.
    void close();
    bool isOpen() const;

private:
    bool enter();
    void leave();
    mutable std::mutex m_lock;
    std::condition_variable m_left;
    bool m_open = true;
    int m_running = 0;
};

// The direct connections of one receiving object and the gate they run through.
class DirectSlots {
public:
    DirectSlots() = default;
    ~DirectSlots() { close(); }
    DirectSlots(const DirectSlots&) = delete;
    DirectSlots& operator=(const DirectSlots&) = delete;

    // Connects the sender's signal directly to slot (called with the signal's arguments on
    // the raising thread) while the gate is open. The sender is the connection's context:
    // Qt never touches the receiver, which may be gone by the time a raise reaches it.
    // The connection returned may be disconnected on its own (QObject::disconnect).
    template <typename Sender, typename Owner, typename... Args, typename Slot>
    QMetaObject::Connection connect(const Sender* sender, void (Owner::*signal)(Args...), Slot slot) {
        auto call = [gate = m_gate, slot = std::move(slot)](Args... args) { gate->run([&] { slot(args...); }); };
        std::lock_guard lock(m_lock);
        return m_connections.emplace_back(QObject::connect(sender, signal, sender, std::move(call), Qt::DirectConnection));
    }
    const std::shared_ptr<SlotGate>& gate() const { return m_gate; }
    // Disconnects, then closes the gate (waits for the running calls). Call it first thing
    // in the owner's destructor, before anything a slot uses is taken down.
    void close();

private:
    const std::shared_ptr<SlotGate> m_gate = std::make_shared<SlotGate>();
    std::mutex m_lock;
    std::vector<QMetaObject::Connection> m_connections;
};

// A process-wide pointer to one object that other threads reach (an engine's Instance()):
// with() runs on the object only while it is set and its gate open, so the object's
// destructor, having closed its gate, waits for such a call and sees none after.
template <typename T>
class GatedInstance {
public:
    void set(T* object, std::shared_ptr<SlotGate> gate) {
        std::lock_guard lock(m_lock);
        m_object = object;
        m_gate = std::move(gate);
    }
    // Clears the pointer when it still names object.
    void clear(T* object) {
        std::lock_guard lock(m_lock);
        if (m_object != object) return;
        m_object = nullptr;
        m_gate.reset();
    }
    template <typename F>
    bool with(F&& f) const {
        T* object = nullptr;
        std::shared_ptr<SlotGate> gate;
        {
            std::lock_guard lock(m_lock);
            object = m_object;
            gate = m_gate;
        }
        return object && gate->run([&] { std::forward<F>(f)(*object); });
    }

private:
    mutable std::mutex m_lock;
    T* m_object = nullptr;
    std::shared_ptr<SlotGate> m_gate;
};

}  // namespace tv
