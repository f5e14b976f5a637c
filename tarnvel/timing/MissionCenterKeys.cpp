// Manual control of the timing engine: hot keys from the global hook, the second
// instance's chord, and the start/stop, pause and reset toggles with their semaphores.

#include "MissionCenter.h"
#include "MissionCenterKeys.h"

#include "platform/KeyCodes.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/FireAndForget.h"
#include "base/Log.h"

#include <QLocale>
#include <QPromise>
#include <QSet>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

tv::FifoSemaphore MissionCenter::_pauseSemaphore;
std::binary_semaphore MissionCenter::_resetSemaphore{1};

namespace {

QFuture<void> finished() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

QFuture<void> failed(const std::exception_ptr& failure) {
    QPromise<void> promise;
    promise.start();
    promise.setException(failure);
    promise.finish();
    return promise.future();
}

// Runs a toggle for a fire-and-forget caller: a failure, thrown at once or carried by the
// toggle's future, is logged at level Warning, and the returned future never fails.
template <typename Toggle>
QFuture<void> runLoggingFailure(Toggle toggle, const QString& text) {
    try {
        return toggle().onFailed([text](const std::exception& ex) { Log::Warning(text, ex); }).onFailed([text] {
            Log::Warning(text);
        });
    } catch (const std::exception& ex) {
        Log::Warning(text, ex);
        return finished();
    }
}

// The wait of a pause: a callback on the pause's token that hands the end of the pause
// to the pool, so no thread is held while the show is paused.
struct PauseWait {
    std::mutex mutex;
    std::optional<std::stop_callback<std::function<void()>>> callback;
};

}  // namespace

namespace tv {

HotKeyAction hotKeyActionFor(const Config& c, quint16 k) {
    if (!c.EnabelManualCtrol()) return HotKeyAction::None;
    if (k == MissionCenter::ConvertToKeyCode(c.StartStopKey()) && c.cleanManualCtrol()) return HotKeyAction::StartStop;
    if (k == MissionCenter::ConvertToKeyCode(c.ToggleKey()) && c.EnablePauseToggle()) return HotKeyAction::Pause;
    if (k == MissionCenter::ConvertToKeyCode(c.ResetKey()) && c.EnableReset()) return HotKeyAction::Reset;
    return HotKeyAction::None;
}

int checkHotKeyNames(const Config& c) {
    static std::mutex mutex;
    static QSet<QString> reported;  // "Field=Name" already logged
    const std::pair<const char*, QString> names[] = {
        {"StartStopKey", c.StartStopKey()}, {"ToggleKey", c.ToggleKey()}, {"ResetKey", c.ResetKey()}};
    int unknown = 0;
    std::lock_guard lock(mutex);
    for (const auto& [field, name] : names) {
        if (name.isEmpty() || MissionCenter::ConvertToKeyCode(name) != keys::Undefined) continue;
        ++unknown;
        const QString id = QString::fromLatin1(field) + QLatin1Char('=') + name;
        if (reported.contains(id)) continue;
        reported.insert(id);
        Log::Warning(QStringLiteral("ConvertToKeyCode Invalid key: ") + name + QStringLiteral(" (") +
                     QString::fromLatin1(field) + QStringLiteral("); this hot key does nothing"));
    }
    return unknown;
}

std::vector<quint16> hotKeysInUse(const Config& c) {
    std::vector<quint16> codes;
    if (!c.EnabelManualCtrol()) return codes;
    auto add = [&](const QString& name, bool acts) {
        const quint16 code = MissionCenter::ConvertToKeyCode(name);
        if (acts && code != keys::Undefined && std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    };
    add(c.StartStopKey(), c.cleanManualCtrol());
    add(c.ToggleKey(), c.EnablePauseToggle());
    add(c.ResetKey(), c.EnableReset());
    return codes;
}

void takeHotKeysDuringShows(MissionCenter& engine, std::function<void(std::vector<quint16>)> take) {
    // Read anew at each change (queued to the UI thread), so the latest state wins.
    auto update = [take = std::move(take), &engine] {
        take(engine.isTiming() ? hotKeysInUse(AppConfigManager::RunConfig()) : std::vector<quint16>{});
    };
    QObject::connect(&engine, &MissionCenter::PropertyChanged, &engine, [update](const QString& name) {
        if (name == QLatin1String("isTiming")) update();
    });
    static const QSet<QString> keySettings = {
        QStringLiteral("EnabelManualCtrol"), QStringLiteral("cleanManualCtrol"), QStringLiteral("StartStopKey"),
        QStringLiteral("EnablePauseToggle"), QStringLiteral("ToggleKey"),        QStringLiteral("EnableReset"),
        QStringLiteral("ResetKey")};
    QObject::connect(&AppConfigManager::RunConfig(), &Config::PropertyChanged, &engine, [update](const QString& name) {
        if (keySettings.contains(name)) update();
    });
    update();
}

HookService::Handlers missionCenterHookHandlers() {
    HookService::Handlers handlers;
    handlers.keyPressed = [](quint16 code) {
        MissionCenter::withInstance([code](MissionCenter& engine) { engine.OnKeyPressed(code); });
    };
    handlers.keyReleased = [](quint16 code) {
        MissionCenter::withInstance([code](MissionCenter& engine) { engine._pressedKeys.erase(code); });
    };
    return handlers;
}

}  // namespace tv

void MissionCenter::OnKeyPressed(quint16 k) {
    _pressedKeys.insert(k);

    // Both shift keys and F5 (a presenter's chord while the hook runs): show the clock and blink it.
    if (_pressedKeys.count(tv::keys::LeftShift) && k == tv::keys::F5 && _pressedKeys.count(tv::keys::RightShift))
        ShowAndBlink();

    switch (tv::hotKeyActionFor(AppConfigManager::RunConfig(), k)) {
    case tv::HotKeyAction::StartStop:
        TaskExtensions::FireAndForget([this] { _ToggleStartStopManaual(); });
        break;
    case tv::HotKeyAction::Pause:
        // The pause request may queue behind another one; the worker does not wait for it.
        TaskExtensions::FireAndForget([this] { _TogglePauseManaual(); });
        break;
    case tv::HotKeyAction::Reset:
        TaskExtensions::FireAndForget([this] { _ToggleResetManaual(); });
        break;
    case tv::HotKeyAction::None:
        break;
    }
}

void MissionCenter::ShowAndBlink() {
    IF_ShowDefault();
    if (_blinkCts.load()) IF_StopBlinkWnd();
    install(_blinkCts);
    IF_BlinkWnd(3, true, true, 100, 100);
}

quint16 MissionCenter::ConvertToKeyCode(const QString& name) {
    // Silent: this runs for every key typed anywhere; unknown names are reported once,
    // when the settings are read or changed (tv::checkHotKeyNames).
    if (name.isEmpty()) return tv::keys::Undefined;
    return tv::keys::codeForName(QLocale().toUpper(name));
}

QFuture<void> MissionCenter::ToggleStartStopManaual() {
    if (!_startStopSemaphore.try_acquire()) return finished();
    try {
        if (CancelSource blink = _blinkCts.load(); blink && !blink->stop_requested()) IF_StopBlinkWnd();
        IF_SwitchPlayState();
    } catch (...) {
        _startStopSemaphore.release();
        return failed(std::current_exception());
    }
    _startStopSemaphore.release();
    return finished();
}

QFuture<void> MissionCenter::ToggleResetManaual() {
    if (!_resetSemaphore.try_acquire()) return finished();
    try {
        if (isTiming() && !showAway()) {
            if (CancelSource blink = _blinkCts.load(); blink && !blink->stop_requested()) IF_StopBlinkWnd();
            IF_ResetWnd();
        }
    } catch (...) {
        _resetSemaphore.release();
        return failed(std::current_exception());
    }
    _resetSemaphore.release();
    return finished();
}

QFuture<void> MissionCenter::TogglePauseManaual() {
    if (!isTiming() || showAway()) return finished();
    Log::Information(QStringLiteral("TogglePauseManaual invoked."));
    Log::Information(QStringLiteral("Current state: ") +
                     (showPaused() ? QStringLiteral("Paused") : QStringLiteral("Running")));

    CancelSource pause;  // set when this call begins a pause
    _pauseSemaphore.acquire();
    try {
        if (showPaused()) {
            // The show goes on; the pause's wait ends with it. The blink showing the pause
            // ends, and a show whose time-up stopped its timer blinks that again.
            Log::Information(QStringLiteral("Resuming from pause."));
            const auto step = withShow([](tv::timing::ShowState& s) { return s.resume(showNow()); });
            showLongBlink(tv::timing::LongBlink::None);
            if (step.blink && *step.blink != tv::timing::LongBlink::None) showLongBlink(*step.blink);
            cancelAndRelease(_pauseCts);
        } else {
            // A pause's wait still there belongs to a pause that is over (its show ended or
            // started again): it ends before this pause's begins.
            cancelAndRelease(_pauseCts);
            pause = install(_pauseCts);
            // The show's state decides: a show that ended or left its full screen since the
            // check above (its grace ran out, every document closed) is not paused, and this
            // pause's wait is taken out again before anything waits on it.
            const auto step = withShow([](tv::timing::ShowState& s) { return s.pause(showNow()); });
            if (step.blink == tv::timing::LongBlink::Pause) {
                startPauseBlink();
                const bool silently = AppConfigManager::RunConfig().PauseSilently();
                Log::Information(QStringLiteral("PauseSilently state: ") +
                                 (silently ? QStringLiteral("true") : QStringLiteral("false")));
            } else {
                CancelSource expected = pause;
                _pauseCts.compare_exchange_strong(expected, nullptr);
                pause.reset();
            }
        }
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("TogglePauseManaual 状态切换异常"), ex);
    } catch (...) {
        Log::Error(QStringLiteral("TogglePauseManaual 状态切换异常"));
    }
    _pauseSemaphore.release();
    if (!pause) return finished();

    // The pause's wait lasts until its source is cancelled: by the resume, or by the end,
    // stop or replacement of the show (each has changed the show's state already).
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    auto wait = std::make_shared<PauseWait>();
    auto endPause = [this, promise, wait, pause] {
        {
            std::lock_guard lock(wait->mutex);
            wait->callback.reset();  // breaks the callback's hold on this state
        }
        _pauseSemaphore.acquire();
        // Only this pause's own source: a pause begun since then keeps its own.
        CancelSource expected = pause;
        _pauseCts.compare_exchange_strong(expected, nullptr);
        _pauseSemaphore.release();
        promise->finish();
    };
    try {
        std::lock_guard lock(wait->mutex);
        wait->callback.emplace(pause->get_token(), [endPause] {
            Log::Information(QStringLiteral("Pause delay was canceled as expected."));
            TaskExtensions::FireAndForget(endPause);
        });
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("TogglePauseManaual 等待期间异常"), ex);
        promise->finish();
    }
    return future;
}

void MissionCenter::startPauseBlink() {
    if (_blinkCts.load()) IF_StopBlinkWnd();
    m_longBlink.store(install(_blinkCts));
    if (!AppConfigManager::RunConfig().PauseSilently()) IF_BlinkWnd(3596400, true, false, 200, 200);
}

void MissionCenter::showPauseAgain() {
    if (!showPaused()) return;
    _pauseSemaphore.acquire();
    try {
        if (showPaused()) startPauseBlink();
    } catch (...) {
        _pauseSemaphore.release();
        throw;
    }
    _pauseSemaphore.release();
}

QFuture<void> MissionCenter::_ToggleStartStopManaual() {
    return runLoggingFailure([this] { return ToggleStartStopManaual(); },
                             QStringLiteral("ToggleStartStopManaual failed (fire-and-forget)."));
}

QFuture<void> MissionCenter::_TogglePauseManaual() {
    return runLoggingFailure([this] { return TogglePauseManaual(); },
                             QStringLiteral("TogglePauseManaual failed (fire-and-forget)."));
}

QFuture<void> MissionCenter::_ToggleResetManaual() {
    return runLoggingFailure([this] { return ToggleResetManaual(); },
                             QStringLiteral("ToggleResetManaual failed (fire-and-forget)."));
}
