/*
 * Opens the system firewall by running the platform's own tools as child processes. The calls that
 * may block are handed to the global thread pool by onPool and come back as futures, while the
 * plain functions in the unnamed namespace do the work and may call one another directly. On Linux
 * the path runs from allowLinux through runProcess, which looks up the elevation tool and the
 * program in the system folders and builds the argv. The folder list and the time limit are shared
 * by the whole process and are read on pool threads, so one sits behind a mutex and the other is
 * atomic.
 */
#include "remote/FireWallHelper.h"

#include "remote/FireWallHelperPlatform.h"
#include "platform/ProcessRunner.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace {

QMutex g_mutex;
QStringList g_folders = FireWallHelper::defaultSystemFolders();
// Two minutes: a person has time to read and answer the password prompt; a prompt nobody
// answers (or a tool that hangs) ends the wait instead of holding the dialog for ever.
std::atomic<qint64> g_timeoutMs{120000};

// Runs `work` on the pool; the future carries its result (a failure is logged and gives `fallback`).
template <typename T, typename F>
QFuture<T> onPool(F work, T fallback, const char* where) {
    // QPromise can be moved but not copied; the shared pointer keeps the lambda copyable and the
    // promise alive until the pool has run it.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work), fallback, where]() mutable {
        // Starting from the fallback means that a throwing `work` still leaves a value to deliver,
        // so the future is finished on every path and no waiter hangs. `where` is kept as a bare
        // pointer and must outlive the task, as a string literal does.
        T value = fallback;
        try {
            value = work();
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("[FireWallHelper] %1 failed: %2").arg(QLatin1String(where), QString::fromUtf8(ex.what())));
        } catch (...) {
            Log::Error(QStringLiteral("[FireWallHelper] %1 failed").arg(QLatin1String(where)));
        }
        promise->addResult(value);
        promise->finish();
    });
    return future;
}

QString findSystemCommand(const QString& name) { return tv::process::findInFolders(name, FireWallHelper::systemFolders()); }

bool commandExists(const QString& name) { return !findSystemCommand(name).isEmpty(); }

QString elevationTool() {
    if (commandExists(QStringLiteral("pkexec"))) return QStringLiteral("pkexec");
    if (commandExists(QStringLiteral("sudo"))) return QStringLiteral("sudo");
    return QString();
}

// Blocks the calling thread until the tool ends or the limit passes, so it belongs on the pool. A
// tool that does not start or overruns gives false even with ignoreExitCode.
bool runProcess(const QString& program, const QStringList& arguments, bool elevate, bool ignoreExitCode) {
    // Read once, so that the limit applied and the limit logged agree even if setProcessTimeout is
    // called during the run.
    const auto timeout = FireWallHelper::processTimeout();
#ifdef Q_OS_WIN
    if (elevate) return tv::firewall::runElevatedWindows(program, arguments, ignoreExitCode, timeout);
#endif
    QString file = program;
    QStringList argv = arguments;
#ifdef Q_OS_LINUX
    if (elevate) {
        const QString tool = elevationTool();
        if (tool.isEmpty()) {
            Log::Error(QStringLiteral("[FireWallHelper] No elevation tool available (pkexec/sudo)"));
            return false;
        }
        // Root runs the tool named by its full path from the system folders, never whatever
        // a search of the user's PATH would find.
        const QString programPath = program.startsWith(QLatin1Char('/')) ? program : findSystemCommand(program);
        if (programPath.isEmpty()) {
            Log::Error(QStringLiteral("[FireWallHelper] RunProcessAsync failed: %1 not found in %2")
                           .arg(program, FireWallHelper::systemFolders().join(QLatin1Char(':'))));
            return false;
        }
        // With pkexec, "ufw" and {"allow", "8080/tcp"} become {"/usr/bin/pkexec", "/usr/sbin/ufw",
        // "allow", "8080/tcp"}; takeFirst then moves the tool into `file` and leaves the other
        // three as its arguments.
        argv = FireWallHelper::linuxElevatedCommand(findSystemCommand(tool), programPath, arguments);
        file = argv.takeFirst();
    }
#endif
    tv::process::RunOptions options;
    options.timeout = timeout;
    const tv::process::RunResult r = tv::process::run(file, argv, options);
    if (!r.started) {
        Log::Warning(QStringLiteral("[FireWallHelper] UAC cancelled: ") + r.error);
        return false;
    }
    if (r.timedOut) {
        Log::Warning(QStringLiteral("[FireWallHelper] %1 did not finish within %2 s; killed")
                         .arg(program)
                         .arg(timeout.count() / 1000.0));
        return false;
    }
    // ignoreExitCode forgives a non-zero code and a crash, nothing else.
    return ignoreExitCode || (!r.crashed && r.exitCode == 0);
}

QString allowedText(bool ok) { return ok ? QStringLiteral("allowed") : QStringLiteral("failed"); }

// The first tool found decides the result: when firewall-cmd is present but fails, ufw and
// iptables are not tried.
bool allowLinux(int port) {
    const QString p = QString::number(port);
    if (commandExists(QStringLiteral("firewall-cmd"))) {
        // --permanent changes only the stored configuration, and the reload below brings it into
        // the running firewall. Both must succeed for true. Each is a separate run with its own
        // limit, so at the default of 120 s the pair can take up to 240 s.
        bool ok = runProcess(QStringLiteral("firewall-cmd"), {QStringLiteral("--permanent"), QStringLiteral("--add-port=%1/tcp").arg(p)}, true, false);
        if (ok) ok = runProcess(QStringLiteral("firewall-cmd"), {QStringLiteral("--reload")}, true, false);
        Log::Information(QStringLiteral("[FireWallHelper] firewalld: port ") + p + QLatin1Char(' ') + allowedText(ok));
        return ok;
    }
    if (commandExists(QStringLiteral("ufw"))) {
        const bool ok = runProcess(QStringLiteral("ufw"), {QStringLiteral("allow"), p + QStringLiteral("/tcp")}, true, false);
        Log::Information(QStringLiteral("[FireWallHelper] ufw: port ") + p + QLatin1Char(' ') + allowedText(ok));
        return ok;
    }
    if (commandExists(QStringLiteral("iptables"))) {
        // One list serves both calls because iptables deletes by matching the whole rule; if -D
        // and -I differed, the earlier copy would stay.
        const QStringList rule{QStringLiteral("INPUT"), QStringLiteral("-p"), QStringLiteral("tcp"), QStringLiteral("--dport"), p,
                               QStringLiteral("-j"), QStringLiteral("ACCEPT")};
        // Deleting an earlier copy first keeps a second opening from adding a second rule.
        runProcess(QStringLiteral("iptables"), QStringList{QStringLiteral("-D")} + rule, true, true);
        // -I puts the rule at the head of the chain, before any rule that would reject the packet.
        // Only this call decides the result: the -D above fails whenever there is no earlier copy,
        // which is normal on a first opening.
        const bool ok = runProcess(QStringLiteral("iptables"), QStringList{QStringLiteral("-I")} + rule, true, false);
        Log::Information(QStringLiteral("[FireWallHelper] iptables: port ") + p + QLatin1Char(' ') + allowedText(ok));
        return ok;
    }
    Log::Error(QStringLiteral("[FireWallHelper] Linux: no supported firewall tool found"));
    return false;
}

bool allowWindows(const QString& ruleName) {
    const QString exe = FireWallHelper::GetExePath();
    // The rule is tied to the program file, so without a path it stops before any netsh call.
    if (exe.isEmpty()) {
        Log::Error(QStringLiteral("[FireWallHelper] AllowWindowsAsync: cannot get process path"));
        return false;
    }
    const QList<QStringList> calls = FireWallHelper::windowsNetshArguments(ruleName, exe);
    const QString netsh = QStringLiteral("netsh");
    // The results of the first two calls are dropped, since a delete that matches no rule is
    // reported by netsh as an error. Only the add decides.
    runProcess(netsh, calls[0], true, true);
    runProcess(netsh, calls[1], true, true);
    const bool ok = runProcess(netsh, calls[2], true, false);
    if (ok)
        Log::Information(QStringLiteral("[FireWallHelper] Windows: '") + ruleName + QStringLiteral("' allowed"));
    else
        Log::Error(QStringLiteral("[FireWallHelper] Windows: failed to allow '") + ruleName + QLatin1Char('\''));
    return ok;
}

}  // namespace

// Windows opens by program, so the port plays no part there; Linux opens by port, so the rule name
// plays none.
QFuture<bool> FireWallHelper::AllowAsync(int port, const QString& ruleName) {
#if defined(Q_OS_WIN)
    Q_UNUSED(port);
    return AllowWindowsAsync(ruleName);
#elif defined(Q_OS_LINUX)
    Q_UNUSED(ruleName);
    return AllowLinuxAsync(port);
#elif defined(Q_OS_MACOS)
    Q_UNUSED(port);
    Q_UNUSED(ruleName);
    OpenMacOsFirewallSettings();
    return QtFuture::makeReadyFuture(true);
#else
    Q_UNUSED(port);
    Q_UNUSED(ruleName);
    Log::Warning(QStringLiteral("[FireWallHelper] Unsupported platform"));
    return QtFuture::makeReadyFuture(false);
#endif
}

QFuture<bool> FireWallHelper::AllowWindowsAsync(const QString& ruleName) {
    // The name is captured by value because the task may run after the caller's string is gone.
    return onPool<bool>([ruleName] { return allowWindows(ruleName); }, false, "AllowWindowsAsync");
}

QFuture<bool> FireWallHelper::AllowLinuxAsync(int port) {
    return onPool<bool>([port] { return allowLinux(port); }, false, "AllowLinuxAsync");
}

void FireWallHelper::OpenMacOsFirewallSettings() {
    try {
        if (!QProcess::startDetached(QStringLiteral("open"), {macOsFirewallSettingsAddress()}))
            Log::Error(QStringLiteral("[FireWallHelper] OpenMacOsFirewallSettings failed: could not start open"));
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[FireWallHelper] OpenMacOsFirewallSettings failed: ") + QString::fromUtf8(ex.what()));
    }
}

QFuture<bool> FireWallHelper::RunProcessAsync(const QString& program, const QStringList& arguments, bool elevate,
                                              bool ignoreExitCode) {
    // [=] copies the program, the arguments and both flags for the same reason.
    return onPool<bool>([=] { return runProcess(program, arguments, elevate, ignoreExitCode); }, false, "RunProcessAsync");
}

QFuture<bool> FireWallHelper::CommandExistsAsync(const QString& name) {
    return onPool<bool>([name] { return commandExists(name); }, false, "CommandExistsAsync");
}

QFuture<QString> FireWallHelper::GetLinuxElevationToolAsync() {
    return onPool<QString>([] { return elevationTool(); }, QString(), "GetLinuxElevationToolAsync");
}

QString FireWallHelper::GetExePath() {
#ifdef Q_OS_WIN
    return tv::firewall::windowsExePath();
#else
    // applicationFilePath needs an application object; without one the answer is empty, which
    // allowWindows treats as a failure.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
#endif
}

// allowWindows picks these lists by index, so their number and order must stay as they are. The
// delete by name comes before the add because netsh adds a second rule of the same name instead of
// replacing the first.
QList<QStringList> FireWallHelper::windowsNetshArguments(const QString& ruleName, const QString& exePath) {
    const QString program = QStringLiteral("program=\"%1\"").arg(exePath);
    const QString name = QStringLiteral("name=\"%1\"").arg(ruleName);
    const QStringList rule{QStringLiteral("advfirewall"), QStringLiteral("firewall")};
    return {
        rule + QStringList{QStringLiteral("delete"), QStringLiteral("rule"), QStringLiteral("name=all"), program,
                           QStringLiteral("dir=in"), QStringLiteral("action=block")},
        rule + QStringList{QStringLiteral("delete"), QStringLiteral("rule"), name},
        rule + QStringList{QStringLiteral("add"), QStringLiteral("rule"), name, QStringLiteral("dir=in"),
                           QStringLiteral("action=allow"), program, QStringLiteral("profile=any")},
    };
}

QString FireWallHelper::macOsFirewallSettingsAddress() {
    return QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Firewall");
}

QStringList FireWallHelper::linuxElevatedCommand(const QString& toolPath, const QString& programPath,
                                                 const QStringList& arguments) {
    QStringList argv{toolPath};
    // The slash is part of the test, so "/usr/bin/sudo" and a bare "sudo" get -n but "/opt/mysudo"
    // does not. The option has to stand before the program path, or it would be passed to the
    // program instead of sudo.
    if (toolPath.endsWith(QStringLiteral("/sudo")) || toolPath == QStringLiteral("sudo")) argv << QStringLiteral("-n");
    argv << programPath << arguments;
    return argv;
}

// Also called while the globals are being set up, to fill g_folders, so it must not depend on
// another global.
QStringList FireWallHelper::defaultSystemFolders() {
    return {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
}

// Gives a copy taken under the lock, so the caller can walk it while another thread sets new
// folders.
QStringList FireWallHelper::systemFolders() {
    QMutexLocker lock(&g_mutex);
    return g_folders;
}

void FireWallHelper::setSystemFolders(const QStringList& folders) {
    QMutexLocker lock(&g_mutex);
    g_folders = folders;
}

std::chrono::milliseconds FireWallHelper::processTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

// Applies to runs that begin afterwards; one already waiting keeps the limit it read.
void FireWallHelper::setProcessTimeout(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }
