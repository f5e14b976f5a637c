#pragma once
// The application object: single-instance test, start-up, the services it owns, and the
// one way to quit.

#include "settings/AppConfigManager.h"

#include <QApplication>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class HiddenWindow;
class HookService;
class MenuIconService;
class MissionCenter;
class ScreenService;
class SetWnd;
class wndInfoDetect;
namespace tv {
class SecondInstanceServer;
}

class App : public QApplication {
    Q_OBJECT
public:
    // Runs the single-instance test first: a second instance asks the running one through
    // its channel to show itself and ends the process with exit code 0 here. Then handles the reset marker and creates the
    // window detector and the timing engine (which reads the settings).
    App(int& argc, char** argv);
    ~App() override;

    // The running application object, or none.
    static App* Instance();

    // Look, language, "Program started" (the data folders and the log are set up by the
    // constructor, before the settings are first read).
    void Initialize();
    // Hidden main window, services, dependency check, then everything the user sees.
    void OnFrameworkInitializationCompleted();

    // The only way to quit (any thread; returns at once).
    static void QuitApp();
    // Releases the web server, the hook, the clock windows and detection, once.
    void cleanToQuit();
    // The end of the application loop: running time and "Program closed".
    static void DesktopOnExit();
    // Time since the application object was created.
    static std::chrono::duration<double> RunningDuration();
    // "Program Running Seconds:" + the seconds rounded half to even.
    static QString RunningSecondsText(double seconds);

    // True: this is the only instance (it now holds app.pid).
    static bool EnsureSingleInstance();
    // Tells the user, in the message box, that an unreadable settings file was replaced by
    // the defaults and where the old one was kept.
    static void ShowSettingsLoadProblem(const AppConfigManager::LoadProblem& problem);
    // Offers a problem report when the last run logged an error (start-up, in the background).
    static void CheckAndReportErrorAsync();
    // Deletes the file when it exists; an I/O failure is logged as a warning.
    static void DeleteFileSafe(const QString& path);

    // Ends the process now with the code, after flushing the logs and removing app.pid.
    [[noreturn]] static void endProcess(int exitCode);
    // Stops the quit watchdogs (the very end of the process, after the loop has ended).
    static void stopWatchdogs();

    // Shows the error report for a failure (UI thread, the caller does not wait). While one
    // report is open, later failures only reach the log: a loop that fails each time must
    // not pile up windows.
    static void ShowErrorDialog(const QString& title, const QString& failureText);

    HiddenWindow* hiddenWindow() const { return m_hiddenWindow; }
    MenuIconService* trayService() const { return m_trayService.get(); }
    ScreenService* screenService() const { return m_screenService.get(); }
    HookService* hookService() const { return m_hookService.get(); }
    MissionCenter* missionCenter() const { return m_missionCenter.get(); }
    wndInfoDetect* detector() const { return m_detector.get(); }
    SetWnd* setWnd() const;
    void setSetWnd(SetWnd* wnd);
    bool isQuitting() const { return m_quitting.load(); }

    // Called at the end of OnFrameworkInitializationCompleted (for test drivers).
    static void setStartedHook(std::function<void(App&)> hook);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // The data folders and the main log, with the start header.
    static void startLogs();
    // SIGTERM and SIGINT run the tray's Quit on the UI thread (with its watchdog).
    void installQuitSignals();
    void continueAfterDependencyCheck();
    void releaseServices();

    std::unique_ptr<wndInfoDetect> m_detector;
    std::unique_ptr<MissionCenter> m_missionCenter;
    HiddenWindow* m_hiddenWindow = nullptr;
    std::unique_ptr<MenuIconService> m_trayService;
    std::unique_ptr<ScreenService> m_screenService;
    std::unique_ptr<HookService> m_hookService;
    QPointer<SetWnd> m_setWnd;
    tv::SecondInstanceServer* m_secondInstanceServer = nullptr;  // child of this
    std::atomic<bool> m_quitting{false};  // read by the engine and pool threads
    bool m_started = false;
};
