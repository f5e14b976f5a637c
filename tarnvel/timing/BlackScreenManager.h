#pragma once
// The black windows that cover every screen at time-up or on the remote command "BW".
//
// Threads: the list of windows belongs to the UI thread. ShowOnAllScreens and
// HasVisibleWindows run there; CloseAllWindows may be called from any thread and does its
// work on the UI thread (queued when called elsewhere), so a close never races a later show
// or a HasVisibleWindows over the list. The windows themselves are widgets of the UI layer
// (timing/ui/BlackScreenWindow), reached through the factory it registers at start-up.

#include "timing/MissionCenter.h"

#include <QFuture>
#include <QList>
#include <QPromise>

#include <functional>
#include <memory>
#include <semaphore>

class QScreen;

// One black window as the engine sees it.
class IBlackScreenWindow {
public:
    virtual ~IBlackScreenWindow() = default;
    // True from construction until the window has closed.
    virtual bool isAlive() const = 0;
    virtual bool isShown() const = 0;
    // Shows the window over its screen (not as a dialog).
    virtual void showWindow() = 0;
    // Closes the window and then its native panel, if it has one. May throw.
    virtual void closeWindow() = 0;
};

class MissionCenter::BlackScreenManager {
public:
    using WindowFactory = std::function<std::shared_ptr<IBlackScreenWindow>(QScreen* screen)>;
    // The UI layer's maker of black windows; without one ShowOnAllScreens only closes.
    static void setWindowFactory(WindowFactory factory);

    BlackScreenManager();
    ~BlackScreenManager();
    BlackScreenManager(const BlackScreenManager&) = delete;
    BlackScreenManager& operator=(const BlackScreenManager&) = delete;

    // Closes the previous black windows and shows a new one on every screen (UI thread).
    void ShowOnAllScreens();
    // Closes every black window of the list. The list is taken over at once when called on
    // the UI thread (queued there otherwise); the windows close in a later turn of the UI
    // thread, which never waits for it. The future finishes when they are closed.
    QFuture<void> CloseAllWindows();
    // CloseAllWindows for callers that do not wait: a failure is logged at level Warning
    // with failureText.
    void startClose(const QString& failureText);
    // True when a black window of the list is alive and visible (UI thread).
    bool HasVisibleWindows() const;
    // How many windows the list holds (UI thread; tests).
    int windowCount() const { return static_cast<int>(_windows.size()); }

private:
    using Window = std::shared_ptr<IBlackScreenWindow>;
    void closeOnUiThread(const std::shared_ptr<QPromise<void>>& promise);

    QList<Window> _windows;
    // At most one close runs at a time; shared with the queued close step, which may
    // outlive the manager.
    std::shared_ptr<std::binary_semaphore> _closeSemaphore;
    // Expires with the manager, so that a close queued from another thread finds it gone.
    std::shared_ptr<BlackScreenManager*> m_self;
};
