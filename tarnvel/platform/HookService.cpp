/*
 * Runs one global hook at a time on a thread of its own and passes its key events to the wired-in
 * handlers. StartHook has InitializeHookAsync build and configure the hook, and the new thread
 * stays in runHook until the hook is disposed. StopHook and the destructor dispose first and join
 * afterwards. m_lock guards the started flag, the hook and the wanted keys; the key list outlives
 * each hook and is handed to the next one.
 */
#include "HookService.h"

#include "base/ExceptionText.h"
#include "base/FireAndForget.h"
#include "base/Log.h"

HookService::HookService(Handlers handlers, HookFactory factory)
    : m_handlers(std::move(handlers)), m_factory(std::move(factory)) {
    if (!m_factory) m_factory = [] { return tv::createGlobalHook(); };
}

HookService::~HookService() {
    // Works on a copy so that m_lock is free while dispose() and the join block. The join must
    // happen: destroying a joinable std::thread terminates the program.
    std::shared_ptr<tv::GlobalHook> hook;
    {
        std::lock_guard lock(m_lock);
        hook = m_hook;
    }
    if (hook) hook->dispose();
    if (m_hookThread.joinable()) m_hookThread.join();
}

void HookService::StartHook() {
    std::lock_guard lock(m_lock);
    if (m_started) return;
    // Stays true when the set-up below fails, so a failed start also needs a StopHook before the
    // next try.
    m_started = true;
    if (m_hook) return;
    try {
        InitializeHookAsync();
    } catch (...) {
        MonitorTaskAsync(std::current_exception());
    }
}

namespace {

// The program's key handler as the hook calls it: a failure is logged, never passed to the hook.
tv::GlobalHook::KeyHandler loggingFailures(tv::GlobalHook::KeyHandler handler, const QString& prefix) {
    return [handler = std::move(handler), prefix](quint16 code) {
        try {
            // An empty handler ignores the key; calling it would throw std::bad_function_call and
            // log a warning for each event.
            if (handler) handler(code);
        } catch (const std::exception& ex) {
            Log::Warning(prefix + tv::exceptionFullText(ex));
        }
    };
}

}  // namespace

void HookService::InitializeHookAsync() {
    // Created and kept before StartHook returns, so a StopHook that follows at once
    // always finds the hook it has to dispose.
    try {
        std::shared_ptr<tv::GlobalHook> hook = m_factory();
        m_hook = hook;
        hook->setKeyReleased(loggingFailures(m_handlers.keyReleased, QStringLiteral("KeyReleased 错误: ")));
        hook->setKeyPressed(loggingFailures(m_handlers.keyPressed, QStringLiteral("KeyPressed 错误: ")));
        hook->setExclusiveKeys(m_exclusiveKeys);
        // The previous run has ended (StopHook waited for it); its thread only has to be joined.
        if (m_hookThread.joinable()) m_hookThread.join();
        // The lambda holds its own reference, so the hook outlives the reset in StopHook until
        // run() has returned.
        m_hookThread = std::thread(tv::guardThread("HookService", [hook] { runHook(hook); }));
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("快捷键初始化失败: ") + tv::exceptionFullText(ex));
        throw;
    }
}

void HookService::runHook(const std::shared_ptr<tv::GlobalHook>& hook) {
    try {
        hook->run();
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("Hook 运行时错误: ") + tv::exceptionFullText(ex));
    } catch (...) {
        Log::Warning(QStringLiteral("Hook 运行时错误: unknown failure"));
    }
}

void HookService::MonitorTaskAsync(const std::exception_ptr& failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        Log::Fatal(QStringLiteral("⚠⚠⚠ MonitorTask 捕获到异常: ") + tv::exceptionTypeName(ex));
        Log::Fatal(QStringLiteral("消息: ") + QString::fromUtf8(ex.what()));
    } catch (...) {
        Log::Fatal(QStringLiteral("⚠⚠⚠ MonitorTask 捕获到异常: unknown"));
    }
}

void HookService::StopHook() {
    std::lock_guard lock(m_lock);
    if (!m_started) return;
    if (m_hook) {
        try {
            m_hook->dispose();
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("停止 Hook 实例时发生异常"), ex);
        }
    }
    m_hook.reset();
    m_started = false;
    // A thread cannot join itself. Called on the hook's thread, this leaves it joinable, and the
    // next start or the destructor joins it.
    if (m_hookThread.joinable() && m_hookThread.get_id() != std::this_thread::get_id()) m_hookThread.join();
}

void HookService::setExclusiveKeys(std::vector<quint16> codes) {
    std::lock_guard lock(m_lock);
    m_exclusiveKeys = std::move(codes);
    if (m_hook) m_hook->setExclusiveKeys(m_exclusiveKeys);
}

std::shared_ptr<tv::GlobalHook> HookService::globalHook() const {
    std::lock_guard lock(m_lock);
    return m_hook;
}

bool HookService::isStarted() const {
    std::lock_guard lock(m_lock);
    return m_started;
}
