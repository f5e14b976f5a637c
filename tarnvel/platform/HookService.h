#pragma once
// Starts and stops the global hot-key hook and hands its key events to the handlers the
// application wires in (the timing engine's key handler and its release of held keys).

#include "platform/GlobalHook.h"

#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HookService {
public:
    struct Handlers {
        std::function<void(quint16 keyCode)> keyPressed;
        std::function<void(quint16 keyCode)> keyReleased;
    };
    using HookFactory = std::function<std::unique_ptr<tv::GlobalHook>()>;

    // factory defaults to the platform's hook (tv::createGlobalHook).
    explicit HookService(Handlers handlers, HookFactory factory = {});
    ~HookService();
    HookService(const HookService&) = delete;
    HookService& operator=(const HookService&) = delete;

    // Creates the hook and runs it on its own thread; returns at once. Does nothing
    // while a start has not been undone by StopHook.
    void StartHook();
    // Disposes the hook and returns when its run has ended.
    void StopHook();

    // The keys the program takes for itself from now on (see GlobalHook::setExclusiveKeys):
    // handed to the running hook and to every hook started later. Any thread.
    void setExclusiveKeys(std::vector<quint16> codes);

    // The global hook the application keeps while the hook is started (the quit
    // sequence disposes it without going through StopHook); none otherwise.
    std::shared_ptr<tv::GlobalHook> globalHook() const;
    bool isStarted() const;

private:
    // Creates the hook, subscribes its key events and starts its run on the hook's
    // thread; a failure of the set-up is logged and rethrown.
    void InitializeHookAsync();
    static void runHook(const std::shared_ptr<tv::GlobalHook>& hook);
    static void MonitorTaskAsync(const std::exception_ptr& failure);

    Handlers m_handlers;
    HookFactory m_factory;

    mutable std::mutex m_lock;
    bool m_started = false;
    std::shared_ptr<tv::GlobalHook> m_hook;
    std::thread m_hookThread;
    std::vector<quint16> m_exclusiveKeys;
};
