#include "app/App.h"

#include "clock/ClockWndHelper.h"
#include "clock/ui/WinClockWnd.h"
#include "clock/ui/WinClockWndProvider.h"
#include "controls/DialogFrame.h"
#include "controls/MessageBox.h"
#include "base/ExceptionText.h"
#include "platform/HookService.h"
#include "platform/SecondInstance.h"
#include "remote/WebServer.h"
#include "reporting/ProblemReport.h"
#include "settings/AppConfigManager.h"
#include "setwnd/SetWnd.h"
#include "setwnd/SetWndServices.h"
#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/DeleteFileSafe.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "app/HiddenWindow.h"
#include "app/LibraryDependencyChecker.h"
#include "app/MenuIconService.h"
#include "platform/MacPermission.h"
#include "dialogs/MacPermissionPrompt.h"
#include "app/ScreenService.h"
#include "app/SingleInstance.h"
#include "app/WindowRegistrations.h"
#include "app/WebService.h"
#include "timing/MissionCenter.h"
#include "timing/MissionCenterKeys.h"
#include "timing/TimingHelpers.h"
#include "tracking/IssueTrackingMode.h"
#include "tracking/wndInfoDetect.h"
#include "dialogs/ErrorReport.h"
#include "dialogs/GuideWindow.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

App* g_instance = nullptr;
tv::Clock::time_point g_startTime = tv::clock().now();
std::function<void(App&)> g_startedHook;

struct Watchdogs {
    std::mutex mutex;
    std::vector<std::pair<std::stop_source, std::thread>> threads;
};
Watchdogs& watchdogs() {
    static auto* w = new Watchdogs;  // never destroyed: a watchdog may outlive static destruction
    return *w;
}

void startWatchdog() {
    std::stop_source source;
    std::thread thread(tv::guardThread("ShutdownWatchdog", [token = source.get_token()] {
        pthread_setname_np(pthread_self(), "ShutdownWatchdog");
        if (!tv::clock().sleepFor(std::chrono::milliseconds(1500), token)) return;
        Log::Warning(QStringLiteral("应用程序优雅退出超时，触发强杀机制"));
        App::endProcess(0);
    }));
    std::lock_guard lock(watchdogs().mutex);
    watchdogs().threads.emplace_back(std::move(source), std::move(thread));
}

QString formatTwo(QString text, const QString& a0, const QString& a1) {
    // one pass, so a {1} inside the first value stays as it is
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.mid(i, 3) == QLatin1String("{0}")) {
            out += a0;
            i += 2;
        } else if (text.mid(i, 3) == QLatin1String("{1}")) {
            out += a1;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void handleUiFailure(const std::exception* ex, const QString& fullText) {
    try {
        if (ex && commonFuns::IsBeginMoveDragFailure(*ex)) {
            Log::Information(QStringLiteral("[Ignored] BeginMoveDrag failed: ") + QString::fromUtf8(ex->what()));
            return;
        }
        Log::Write(LogLevel::Fatal, QStringLiteral("UI线程未处理异常"), fullText);
        App::ShowErrorDialog(Localizer::Instance()["UIEX_ProgramStr"], fullText);
    } catch (const std::exception& inner) {
        Log::Write(LogLevel::Fatal, QStringLiteral("UI线程异常处理器自身发生异常"), tv::exceptionFullText(inner));
    } catch (...) {
        Log::Fatal(QStringLiteral("UI线程异常处理器自身发生异常"));
    }
}


// SIGTERM and SIGINT (logout, kill, Ctrl+C) are turned into the tray's Quit on the UI
// thread: the handler only writes the signal number into this pipe.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void App::installQuitSignals() {
    if (g_signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        Log::Warning(QStringLiteral("Quit signals are not handled: ") + QString::fromUtf8(std::strerror(errno)));
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) == 1) {
            Log::Information(QStringLiteral("Signal ") + QString::number(byte) + QStringLiteral(" received: quitting"));
            if (m_quitting.load()) continue;  // a quit runs already; the watchdog guards it
            if (m_trayService) m_trayService->OnQuitApp();
            else QuitApp();
        }
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    g_startTime = tv::clock().now();
    setApplicationName(QStringLiteral("Tarnvel"));
    setQuitOnLastWindowClosed(false);

    const QString channel = tv::secondInstanceChannel(commonFuns::DataFolder());
    if (!EnsureSingleInstance()) {
        // Another copy runs: ask it through its channel to show and blink the clock, and
        // give way. No keys are typed into whatever window has the focus.
        tv::askRunningInstanceToShow(channel);
        std::fflush(nullptr);
        ::_exit(0);
    }
    // Only the instance that holds the lock may wipe files.
    tv::applyResetMarker(commonFuns::DataFolder());
    // The log before anything reads the settings: an unreadable settings file and where it
    // was kept must reach the log file, not only the console.
    startLogs();
    installQuitSignals();

    // While issue tracking runs, the second tick logs each second and the clock keeps its images.
    tv::timing::setIssueTrackingProbe(&IssueTrackingMode::IsActive);
    ClockWndHelper::setIssueTrackingProbe(&IssueTrackingMode::IsActive);
    // Windows and macOS show the clock in widgets of their own; a clock window closed
    // from outside quits the program.
    WinClockWnd::setQuitHandler(&App::QuitApp);
    // The restart after a settings reset ends the process at once, without the quit sequence.
    tv::setWndServices().endProcess = [](int code) { App::endProcess(code); };
    // A language change in the settings window writes the phone's page in the new language.
    SetWnd::setRemotePageGenerator(&WebServer::GenerateRemoteHtmlWithLanSel);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    ClockWndHelper::setSystemProvider(std::make_shared<WinClockWndProvider>());
#endif

    m_missionCenter = std::make_unique<MissionCenter>();
    g_instance = this;
    ErrorReport::setQuitHandler(&App::QuitApp);
    // A failure at the top of one of the program's threads is shown; the program runs on.
    tv::setThreadFailureHandler([](const QString& threadName, const QString& failure) {
        const QString text = QStringLiteral("[%1] %2").arg(threadName, failure);
        ui::post([text] { ShowErrorDialog(Localizer::Instance()["backgroundTaskException_ProgramStr"], text); });
    });

    m_secondInstanceServer = new tv::SecondInstanceServer(
        [] {
            if (App* app = Instance(); app && !app->isQuitting())
                if (MissionCenter* mc = app->missionCenter()) mc->ShowAndBlink();
        },
        this);
    m_secondInstanceServer->listen(channel);

    // Hot-key names from the settings file are checked when read and when changed, never
    // per key typed: an unknown name is logged once and matches no key.
    tv::checkHotKeyNames(AppConfigManager::RunConfig());
    connect(ConfigEvents::instance(), &ConfigEvents::GlobalConfigChanged, this,
            [](Config* config, const QString& name) {
                if (config != &AppConfigManager::RunConfig()) return;
                if (name == QLatin1String("StartStopKey") || name == QLatin1String("ToggleKey") ||
                    name == QLatin1String("ResetKey"))
                    tv::checkHotKeyNames(*config);
            },
            Qt::DirectConnection);
}

App::~App() { releaseServices(); }

void App::releaseServices() {
    cleanToQuit();
    if (m_hookService) m_hookService->StopHook();
    m_hookService.reset();
    m_trayService.reset();
    m_screenService.reset();
    // Windows that may still hold background work of their own.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MessageBox*>(w) || qobject_cast<ErrorReport*>(w) || qobject_cast<GuideWindow*>(w)) delete w;
    }
    delete m_setWnd.data();
    delete m_hiddenWindow;
    m_hiddenWindow = nullptr;
    m_detector.reset();
    m_missionCenter.reset();
    ErrorReport::setQuitHandler(nullptr);
    tv::setThreadFailureHandler(nullptr);
    g_instance = nullptr;
}

App* App::Instance() { return g_instance; }

SetWnd* App::setWnd() const { return m_setWnd.data(); }
void App::setSetWnd(SetWnd* wnd) { m_setWnd = wnd; }

void App::setStartedHook(std::function<void(App&)> hook) { g_startedHook = std::move(hook); }

bool App::EnsureSingleInstance() {
    return tv::InstanceLock::acquire(QDir(commonFuns::DataFolder()).filePath(QStringLiteral("app.pid")));
}

bool App::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& ex) {
        handleUiFailure(&ex, tv::exceptionFullText(ex));
    } catch (...) {
        handleUiFailure(nullptr, QStringLiteral("unknown failure"));
    }
    return false;
}

void App::startLogs() {
    const QDir data(commonFuns::DataFolder());
    data.mkpath(QStringLiteral("logs"));
    data.mkpath(QStringLiteral("runlog"));
    Log::Configure();
    Log::Information(QStringLiteral("----------") + commonFuns::getPVer() + QStringLiteral("-------------"));
    Log::Information(QStringLiteral("Application starting..."));
}

void App::Initialize() {

    // Application-wide look: the default font list and size, and the button styles.
    tv::iconFontFamily();
    QFont font = QApplication::font();
    font.setFamilies({font.family(), QStringLiteral("PingFang SC"), QStringLiteral("Hiragino Sans GB"),
                      QStringLiteral("sans-serif")});
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    setFont(font);
    setStyleSheet(QStringLiteral(
        "QPushButton { background: #D3D3D3; border: 1px solid #A9A9A9; padding: 3px 4px; }"
        "QPushButton:hover { background: #FFFFFF; border: 1px solid #FFA500; }"));

    Localizer::Instance().LoadLanguageOrDefault(AppConfigManager::RunConfig().LanguageSel());
    RunLog::Information(QStringLiteral("Program started"));
}

void App::OnFrameworkInitializationCompleted() {
    m_hiddenWindow = new HiddenWindow;
    m_hiddenWindow->show();
    commonFuns::SetMainWindow(m_hiddenWindow->windowHandle());
    MessageBox::setMainWindow(m_hiddenWindow);
    connect(this, &QCoreApplication::aboutToQuit, this, [] { App::DesktopOnExit(); });

    m_trayService = std::make_unique<MenuIconService>();
    m_screenService = std::make_unique<ScreenService>();
    m_hookService = std::make_unique<HookService>(tv::missionCenterHookHandlers());
    tv::takeHotKeysDuringShows(*m_missionCenter, [](std::vector<quint16> keys) {
        if (App* app = App::Instance(); app && app->hookService()) app->hookService()->setExclusiveKeys(std::move(keys));
    });

    // The dependency check runs on a pool thread; the UI thread goes on meanwhile.
    auto* watcher = new QFutureWatcher<LibraryDependencyChecker::Report>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const LibraryDependencyChecker::Report report = watcher->result();
        watcher->deleteLater();
        if (!report.success) {
            Log::Fatal(QStringLiteral("Dependency Check Failed: ") + report.text);
            MessageBox::ShowModalAsync(QStringLiteral("Missing dependencies:\n") + report.text, 2)
                .then(this, [](MessageBoxResult) { App::endProcess(1); });
            return;
        }
        continueAfterDependencyCheck();
    });
    watcher->setFuture(LibraryDependencyChecker::CheckLibrariesAsync(LibraryDependencyChecker::LibrariesOfThisSystem()));
}

void App::continueAfterDependencyCheck() {
    // The detector binds the window-information library, so it is created once the
    // dependency check has passed: a missing Panesight.so is reported by that check alone.
    wndInfoDetect::setMessageBoxShower([this](const QString& text, int buttons, std::optional<std::chrono::milliseconds> timeout,
                                              std::function<void()> closed) {
        MessageBox::ShowModalAsync(text, buttons, timeout ? MessageBox::Timeout(*timeout) : std::nullopt)
            .then(this, [closed](MessageBoxResult) {
                if (closed) closed();
            });
    });
    m_detector = std::make_unique<wndInfoDetect>();
    // An unreadable settings file is this start's own news, told in one message: the
    // defaults in use are no first run (no guide), and the Error its load logged is no
    // error of the last run (the report offer comes at the next start, about this run).
    const std::optional<AppConfigManager::LoadProblem> loadProblem = AppConfigManager::TakeLoadProblem();
    tv::registerProgramWindows();
    m_trayService->StartTrayIcon();
    WebService::StartWebService();
    m_screenService->StartScreenService();

    // Screen recording is a permission on macOS only; every other system grants it.
    const bool captureGranted = MacPermissionHelper::HasScreenCapturePermissionOnMacOS();
    if (captureGranted) {
        Config& cfg = AppConfigManager::RunConfig();
        m_detector->StartDetecting();
        // The monitor asks PowerPoint or Keynote on macOS; elsewhere the start does nothing.
        if (cfg.EnablePageInfo())
            if (MissionCenter* mc = MissionCenter::Instance()) mc->StartPPTMonitor();
        if (cfg.EnabelManualCtrol()) m_hookService->StartHook();
        if (cfg.ShowIntroWnd() && !loadProblem) GuideWindowService::ShowGuide();
    } else {
        // macOS without screen recording: the prompt explains and watches; this run stays without detection.
        (new MacPermission_CaptureScreen)->show();
    }
    m_started = true;
    if (loadProblem) {
        ShowSettingsLoadProblem(*loadProblem);
    } else {
        // on the UI thread: it may ask the user, and the upload it starts never blocks this thread
        try {
            App::CheckAndReportErrorAsync();
        } catch (const std::exception& ex) {
            TaskExtensions::logFailure(std::source_location::current(), tv::exceptionFullText(ex));
        }
    }
    if (g_startedHook) g_startedHook(*this);
}

void App::QuitApp() {
    try {
        if (App* app = Instance()) app->cleanToQuit();
        startWatchdog();
        ui::post([] {
            try {
                if (Instance()) {
                    Log::Information(QStringLiteral("正在请求 UI 框架优雅关闭 (Shutdown, 退出码 0)"));
                    QCoreApplication::exit(0);
                } else {
                    endProcess(0);
                }
            } catch (const std::exception& ex) {
                Log::Warning(QStringLiteral("UI 框架关闭失败，强制退出进程"), ex);
                endProcess(0);
            }
        });
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("QuitApp 流程触发顶层异常，强行终止进程"), ex);
        endProcess(0);
    }
}

void App::cleanToQuit() {
    if (m_quitting.exchange(true)) return;
    try {
        QFuture<bool> stop = WebServer::Stop();
        const auto deadline = tv::clock().now() + std::chrono::milliseconds(100);
        while (!stop.isFinished() && tv::clock().now() < deadline)
            tv::clock().sleepFor(std::chrono::milliseconds(2), std::stop_token());

        if (m_hookService) {
            if (auto hook = m_hookService->globalHook(); hook && !hook->isDisposed()) {
                try {
                    hook->dispose();
                } catch (const std::exception& ex) {
                    Log::Warning(QStringLiteral("[hook.Dispose]") + tv::exceptionFullText(ex));
                }
            }
        }
        // A pending fade-out or blink would otherwise wait out its seconds while the quit
        // waits for it (and ends through the watchdog).
        ClockWndHelper::CancelFade();
        if (m_missionCenter) MissionCenter::cancelAndRelease(m_missionCenter->_blinkCts);
        ClockWndHelper::CloseClockWnd();
        ClockWndHelper::CloseClockWndEx();
        if (m_detector) m_detector->StopDetecting();
        // A logout or a quit in the middle of a talk still leaves its duration in the timing
        // log. Detection, the hook and the server are stopped by now, so no show starts after
        // this record, and an end that still comes finds it written; "Program closed"
        // follows when the loop has ended.
        if (m_missionCenter) m_missionCenter->writeEndRecordAtQuit();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[App.DesktopOnExit]") + tv::exceptionFullText(ex));
        endProcess(0);
    }
}

std::chrono::duration<double> App::RunningDuration() { return tv::clock().now() - g_startTime; }

QString App::RunningSecondsText(double seconds) {
    // nearbyint in the default rounding mode rounds a half to the even neighbour
    return QStringLiteral("Program Running Seconds:") + QString::number(static_cast<qint64>(std::nearbyint(seconds)));
}

void App::DesktopOnExit() {
    try {
        Log::Information(RunningSecondsText(RunningDuration().count()));
    } catch (...) {
    }
    RunLog::Information(QStringLiteral("Program closed"));
}

void App::endProcess(int exitCode) {
    Log::CloseAndFlush();
    tv::InstanceLock::release();
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void App::stopWatchdogs() {
    std::vector<std::pair<std::stop_source, std::thread>> threads;
    {
        std::lock_guard lock(watchdogs().mutex);
        threads.swap(watchdogs().threads);
    }
    for (auto& [source, thread] : threads) source.request_stop();
    for (auto& [source, thread] : threads)
        if (thread.joinable()) thread.join();
}

void App::ShowErrorDialog(const QString& title, const QString& failureText) {
    ui::post([title, failureText] {
        try {
            static QPointer<ErrorReport> open;
            if (open && open->isVisible()) {
                Log::Information(QStringLiteral("An error report is already open; this failure is only logged."));
                return;
            }
            auto* report = new ErrorReport;
            open = report;
            report->InitializeComponent();
            report->setAttribute(Qt::WA_DeleteOnClose, true);
            report->IssueContent->setPlainText(
                formatTwo(Localizer::Instance()["ErrorAdditionalInfo_ProgramStr"], title, failureText));
            report->show();
        } catch (const std::exception& ex) {
            Log::Fatal(QStringLiteral("显示错误对话框时发生异常"), ex);
        }
    });
}

void App::ShowSettingsLoadProblem(const AppConfigManager::LoadProblem& problem) {
    const Localizer& l = Localizer::Instance();
    // A file that could not be read was left in place: the notice names it, so it can be mended.
    const QString key = problem.unread            ? QStringLiteral("SettingsUnread_ProgramStr")
                        : problem.keptAs.isEmpty() ? QStringLiteral("SettingsResetNotKept_ProgramStr")
                                                   : QStringLiteral("SettingsReset_ProgramStr");
    const QString where = problem.unread ? AppConfigManager::ConfigFilePath() : problem.keptAs;
    const QString text = formatTwo(l[key], problem.reason, QDir::toNativeSeparators(where));
    (void)MessageBox::ShowModalAsync(text, 2);
}

void App::DeleteFileSafe(const QString& path) { tv::deleteFileSafe(path); }

void App::CheckAndReportErrorAsync() {
    const QString flag = QDir(commonFuns::DataFolder()).filePath(QStringLiteral("ErrorFlag.txt"));
    if (!QFile::exists(flag)) return;
    const FormFields fields{{QStringLiteral("whereFrom"), QStringLiteral("ErrorOccur")}};
    const std::optional<bool> help = AppConfigManager::RunConfig().HelpImprove();
    if (help.has_value()) {
        if (*help) {
            DeleteFileSafe(flag);
            ProblemReport::PostInformationToServer(fields, false);  // silently; the answer is not used
        }
        return;
    }
    Localizer& l = Localizer::Instance();
    auto* box = new MessageBox;
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->MessageText()->setText(l["MessageHelpImprove_MessageBox"]);
    box->setWindowTitle(l["WindowTitleOfError_MessageBox"]);
    box->SetUIState(false, 1);
    box->ShowAndAwaitResultAsync().then(qApp, [flag, fields](MessageBoxResult answer) {
        if (answer != QStringLiteral("OK")) return;
        try {
            AppConfigManager::RunConfig().setHelpImprove(true);
            AppConfigManager::CommitConfig();
            DeleteFileSafe(flag);
            ProblemReport::SendWithProcessingBox(fields, false);
        } catch (const std::exception& ex) {
            TaskExtensions::logFailure(std::source_location::current(), tv::exceptionFullText(ex));
        }
    });
}
