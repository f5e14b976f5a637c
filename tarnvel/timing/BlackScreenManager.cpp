#include "timing/BlackScreenManager.h"

#include "base/CommonFuns.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QMutex>
#include <QScreen>

#include <exception>

namespace {

QMutex g_factoryLock;
MissionCenter::BlackScreenManager::WindowFactory& factorySlot() {
    static MissionCenter::BlackScreenManager::WindowFactory factory;
    return factory;
}

}  // namespace

void MissionCenter::BlackScreenManager::setWindowFactory(WindowFactory factory) {
    QMutexLocker lock(&g_factoryLock);
    factorySlot() = std::move(factory);
}

MissionCenter::BlackScreenManager::BlackScreenManager()
    : _closeSemaphore(std::make_shared<std::binary_semaphore>(1)), m_self(std::make_shared<BlackScreenManager*>(this)) {}

MissionCenter::BlackScreenManager::~BlackScreenManager() = default;

void MissionCenter::BlackScreenManager::ShowOnAllScreens() {
    // The old windows leave the list now and close in a later turn, after the new ones
    // are up, so the screens never flash the show in between.
    startClose(QStringLiteral("CloseAllWindows failed (fire-and-forget)2."));

    // Without a desktop application, its main window or any screen, nothing is shown.
    const std::optional<QList<QScreen*>> screens = commonFuns::GetScreensSafeInternal();
    if (!screens) return;
    WindowFactory factory;
    {
        QMutexLocker lock(&g_factoryLock);
        factory = factorySlot();
    }
    if (!factory) {
        Log::Information(QStringLiteral("[BlackScreenManager] no black-screen window in this build"));
        return;
    }
    for (QScreen* screen : *screens) {
        Window window = factory(screen);
        if (!window) continue;
        window->showWindow();
        _windows.append(window);
    }
}

QFuture<void> MissionCenter::BlackScreenManager::CloseAllWindows() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    if (ui::isUiThread()) {
        closeOnUiThread(promise);
    } else {
        // Only the UI thread touches the list: a close from a pool thread takes its copy
        // there, in order with the shows and the visibility checks.
        ui::post([self = std::weak_ptr<BlackScreenManager*>(m_self), promise] {
            if (const auto alive = self.lock())
                (*alive)->closeOnUiThread(promise);
            else
                promise->finish();
        });
    }
    return done;
}

void MissionCenter::BlackScreenManager::startClose(const QString& failureText) {
    // The failure is logged where the close finishes (the UI thread); no thread waits for it.
    CloseAllWindows()
        .onFailed([failureText](const std::exception& ex) { Log::Warning(failureText, ex); })
        .onFailed([failureText] { Log::Warning(failureText); });
}

void MissionCenter::BlackScreenManager::closeOnUiThread(const std::shared_ptr<QPromise<void>>& promise) {
    if (!_closeSemaphore->try_acquire()) {
        Log::Warning(QStringLiteral("CloseAllWindows is already running. Skipping this call."));
        promise->finish();
        return;
    }
    QList<Window> copy;
    copy.swap(_windows);
    ui::post([copy, semaphore = _closeSemaphore, promise] {
        for (const Window& window : copy) {
            try {
                if (window->isAlive()) window->closeWindow();
            } catch (const std::exception& ex) {
                Log::Warning(QStringLiteral("Error closing BlackScreenWindow: ") + QString::fromUtf8(ex.what()));
            } catch (...) {
                Log::Warning(QStringLiteral("Error closing BlackScreenWindow: unknown failure"));
            }
        }
        semaphore->release();
        promise->finish();
    });
}

bool MissionCenter::BlackScreenManager::HasVisibleWindows() const {
    for (const Window& window : _windows)
        if (window->isAlive() && window->isShown()) return true;
    return false;
}
