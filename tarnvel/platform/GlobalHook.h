#pragma once
// The global input hook: sees every key press and release, whatever window has the
// focus. The reading of events runs in run() (on the caller's thread, until dispose());
// the key handlers run one event at a time, in the order of the key events, on one
// event worker thread of the hook's own, never on the thread that reads the events.

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tv {

class GlobalHook {
public:
    using KeyHandler = std::function<void(quint16 keyCode)>;

    GlobalHook() = default;
    virtual ~GlobalHook();
    GlobalHook(const GlobalHook&) = delete;
    GlobalHook& operator=(const GlobalHook&) = delete;

    // Set before run(). Each receives the key's 16-bit hook code (see KeyCodes.h).
    void setKeyPressed(KeyHandler handler);
    void setKeyReleased(KeyHandler handler);

    // Reads key events until dispose(); returns at once when already disposed.
    // Throws std::runtime_error when the system refuses the hook.
    void run();

    // Ends run() (also one that has not started yet) and returns once it has ended.
    // Any thread, any number of times. Events still queued are dropped; a handler that
    // is running may finish after dispose() has returned.
    void dispose();
    bool isDisposed() const;

    // Waits (bounded) until the hook receives events: true once key events that happen
    // from now on are seen, false when the time ran out or the run ended first.
    bool waitUntilReading(std::chrono::milliseconds timeout) const;

    // The keys this program takes for itself (X11: grabbed on the root window, so the
    // window in front does not receive them); the hook goes on seeing them. An empty list
    // gives them all back. Any thread, before or during run(); the run's end gives them
    // back too. A key that another program holds already stays only watched.
    void setExclusiveKeys(std::vector<quint16> codes);
    std::vector<quint16> exclusiveKeys() const;
    // How many times the run has taken the wanted keys so far (for waiting on a change).
    int exclusiveKeysApplied() const;

protected:
    // The reading loop of the platform: blocks until wake() was called (or throws).
    virtual void readEvents() = 0;
    // Makes readEvents() return soon; called from any thread, possibly before readEvents().
    virtual void wake() = 0;

    // Hands one key event to the event worker (called from readEvents()).
    void post(bool pressed, quint16 keyCode);
    // Called by readEvents() once events are being received.
    void markReading();
    // Called after setExclusiveKeys() changed the wanted keys; from any thread.
    virtual void exclusiveKeysChanged() {}
    // Called by readEvents() each time it has taken the wanted keys.
    void markExclusiveKeysApplied();

private:
    struct Worker;
    void stopWorker();

    KeyHandler m_pressed;
    KeyHandler m_released;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_disposed = false;
    bool m_running = false;
    bool m_reading = false;
    bool m_ended = false;
    std::vector<quint16> m_exclusive;
    int m_exclusiveApplied = 0;

    // The event worker of the current run. It is told to stop, never joined: a handler
    // that waits for the UI thread must not block a StopHook made on the UI thread.
    std::shared_ptr<Worker> m_worker;
};

// The hook of this platform (X11: XRecord). Creating it opens no connection yet.
std::unique_ptr<GlobalHook> createGlobalHook();

}  // namespace tv
