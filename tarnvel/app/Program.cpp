#include "app/Program.h"

#include "base/ExceptionText.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "app/App.h"
#include "dialogs/ErrorReport.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/resource.h>

namespace {

// Failures nobody caught, on any thread: the runtime ends the process after this.
[[noreturn]] void onTerminate() {
    QString text = QStringLiteral("unknown failure");
    if (std::exception_ptr p = std::current_exception()) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& ex) {
            text = tv::exceptionFullText(ex);
        } catch (...) {
        }
    }
    Log::Write(LogLevel::Fatal, QStringLiteral("[全局异常:进程未处理异常 (std::terminate)]"), text);
    Log::CloseAndFlush();
    std::abort();
}

int argcCopy = 0;

void runStandaloneErrorReport(int argc, char** argv, const QString& text) {
    argcCopy = argc;
    QApplication fresh(argcCopy, argv);
    fresh.setQuitOnLastWindowClosed(true);
    if (Localizer::Instance().Language().isNull()) Localizer::Instance().LoadLanguage(QStringLiteral("en-US"));
    ErrorReport window(Localizer::Instance()["additionalInfo_ProgramStr"] + text);
    window.show();
    fresh.exec();
}

}  // namespace

bool Program::IsOSSupported(QString& message) {
    message.clear();
    return true;
}

void Program::ShowWaringMessage(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

void Program::BuildDesktopApp() {
    // A desktop session starts programs with a soft descriptor limit of 1,024; the remote
    // server's connections must not leave the rest of the program without descriptors.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Under Wayland the program runs through XWayland: global hooks and stay-on-top need X11.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Menus stay in the program's own windows, never exported to a global menu bar.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    // The toolkit's own diagnostics: warnings and above.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.*.debug=false\nqt.*.info=false"));
}

int Program::Main(int argc, char** argv) {
    try {
        QString message;
        if (!IsOSSupported(message)) ShowWaringMessage(message);
        std::set_terminate(onTerminate);
        BuildDesktopApp();

        App app(argc, argv);
        app.Initialize();
        // The UI thread's failure handler (App::notify) covers everything from here on.
        QTimer::singleShot(0, &app, [&app] { app.OnFrameworkInitializationCompleted(); });
        app.exec();
    } catch (const std::exception& ex) {
        const QString full = tv::exceptionFullText(ex);
        Log::Write(LogLevel::Fatal, QStringLiteral("[全局异常:主线程异常]"), full);
        runStandaloneErrorReport(argc, argv, full);
    }
    Log::Information(QStringLiteral("---------------"));
    Log::Information(QStringLiteral("Application Stopped"));
    Log::CloseAndFlush();
    App::stopWatchdogs();
    return 0;
}
