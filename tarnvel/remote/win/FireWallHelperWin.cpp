// Windows launches of FireWallHelper (built on Windows only).

#include "remote/FireWallHelperPlatform.h"

#include "base/Log.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace tv::firewall {

// Starts the program through the UAC prompt and blocks the calling thread until it ends or the
// timeout passes. True needs a process that ended in time and, unless ignoreExitCode is set, exit
// code 0.
bool runElevatedWindows(const QString& program, const QStringList& arguments, bool ignoreExitCode,
                        std::chrono::milliseconds timeout) {
    // netsh takes its own quoting inside the tokens (name="Tarnvel"), so the parameter text
    // is the tokens joined by blanks.
    const std::wstring file = program.toStdWString();
    const std::wstring params = arguments.join(QLatin1Char(' ')).toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOCLOSEPROCESS hands back the process handle the wait below needs; NOASYNC finishes the
    // launch before the call returns, so no message loop is needed here.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) {
        // Read at once, since a later API call may overwrite the error code.
        const DWORD code = GetLastError();
        wchar_t buffer[512] = {};
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer, 511, nullptr);
        Log::Warning(QStringLiteral("[FireWallHelper] UAC cancelled: ") + QString::fromWCharArray(buffer).trimmed());
        return false;
    }
    // A launch can succeed without giving a process handle; with nothing to wait for, it counts as
    // failed.
    if (!info.hProcess) return false;
    // A negative timeout waits without limit.
    const DWORD waitMs = timeout.count() < 0 ? INFINITE : DWORD(timeout.count());
    bool ok = false;
    if (WaitForSingleObject(info.hProcess, waitMs) == WAIT_OBJECT_0) {
        // Starts as a failure, so an exit code that cannot be read is not taken for success.
        DWORD exitCode = 1;
        GetExitCodeProcess(info.hProcess, &exitCode);
        ok = ignoreExitCode || exitCode == 0;
    } else {
        TerminateProcess(info.hProcess, 1);
        Log::Warning(QStringLiteral("[FireWallHelper] %1 did not finish in time; killed").arg(program));
    }
    CloseHandle(info.hProcess);
    return ok;
}

QString windowsExePath() {
    std::vector<wchar_t> buffer(32768);
    // A result equal to the buffer size means the path was cut off, so it is answered as empty
    // like a failure.
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n >= buffer.size()) return QString();
    return QString::fromWCharArray(buffer.data(), int(n));
}

}  // namespace tv::firewall
