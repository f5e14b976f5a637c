#pragma once
// The application object: single-instance test, start-up, the services it owns, and the
// one way to quit.

#include <QApplication>
#include <QPointer>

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

class App : public QApplication {
    Q_OBJECT
public:
    // Runs the single-instance test first: a second instance signals the running one and
    // ends the process with exit code 0 here. Then handles the reset marker and creates the
    // window detector and the timing engine (which reads the settings).
    App(int& argc, char** argv);
    ~App() override;

    // The running application object, or none.
    static App* Instance();

    // Data folders, logs, language, "Program started".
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
    // Offers a problem report when the last run logged an error (start-up, in the background).
    static void CheckAndReportErrorAsync();
    // Deletes the file when it exists; an I/O failure is logged as a warning.
    static void DeleteFileSafe(const QString& path);

    // Ends the process now with the code, after flushing the logs and removing app.pid.
    [[noreturn]] static void endProcess(int exitCode);
    // Stops the quit watchdogs (the very end of the process, after the loop has ended).
    static void stopWatchdogs();

    // Shows the error report for a failure (UI thread, the caller does not wait).
    static void ShowErrorDialog(const QString& title, const QString& failureText);

    HiddenWindow* hiddenWindow() const { return m_hiddenWindow; }
    MenuIconService* trayService() const { return m_trayService.get(); }
    ScreenService* screenService() const { return m_screenService.get(); }
    HookService* hookService() const { return m_hookService.get(); }
    MissionCenter* missionCenter() const { return m_missionCenter.get(); }
    wndInfoDetect* detector() const { return m_detector.get(); }
    SetWnd* setWnd() const;
    void setSetWnd(SetWnd* wnd);
    bool isQuitting() const { return m_quitting; }

    // Called at the end of OnFrameworkInitializationCompleted (for test drivers).
    static void setStartedHook(std::function<void(App&)> hook);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void continueAfterDependencyCheck();
    void releaseServices();

    std::unique_ptr<wndInfoDetect> m_detector;
    std::unique_ptr<MissionCenter> m_missionCenter;
    HiddenWindow* m_hiddenWindow = nullptr;
    std::unique_ptr<MenuIconService> m_trayService;
    std::unique_ptr<ScreenService> m_screenService;
    std::unique_ptr<HookService> m_hookService;
    QPointer<SetWnd> m_setWnd;
    bool m_quitting = false;
    bool m_started = false;
};
