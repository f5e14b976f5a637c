// Windows list of RunningSoftwareService: the processes that show a main window (a visible
// top-level window without owner), named and versioned from their executables' version
// resources. A process that cannot be opened (another user's, the system's) is skipped.
// Built on Windows only.

#include "reporting/RunningSoftwareService.h"

#include <QFileInfo>
#include <QSet>

#include <cwchar>
#include <stdexcept>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

namespace {

// The set keeps a process with several qualifying windows down to one entry. Returning TRUE asks
// for the next window; FALSE would end the enumeration early.
BOOL CALLBACK collectWindowOwner(HWND window, LPARAM param) {
    if (IsWindowVisible(window) && !GetWindow(window, GW_OWNER)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        reinterpret_cast<QSet<DWORD>*>(param)->insert(pid);
    }
    return TRUE;
}

QString executablePath(DWORD pid) {
    // The limited right is enough for the path query and is granted for more processes than full
    // query access.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    std::vector<wchar_t> buffer(32768);
    // In and out: the buffer's capacity in characters before the call, the path's length without
    // the terminator after it.
    DWORD size = DWORD(buffer.size());
    const bool ok = QueryFullProcessImageNameW(process, 0, buffer.data(), &size);
    CloseHandle(process);
    return ok ? QString::fromWCharArray(buffer.data(), int(size)) : QString();
}

// A text of the version resource's first language ("" when it has none).
QString versionText(const std::vector<BYTE>& info, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    // The queries return pointers into info, so info must outlive them; only the final QString is
    // a copy. The size check ensures that at least one language and code page pair is there before
    // the first is read.
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation))
        return {};
    wchar_t query[128];
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].codePage, name);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &length) || !value || length == 0) return {};
    return QString::fromWCharArray(value).trimmed();
}

}  // namespace

QList<RunningApp> RunningSoftwareService::GetRunningAppsWindows() {
    QSet<DWORD> withWindow;
    // Windows are collected first and processes matched afterwards, so a process whose first
    // window appears between the two steps is left out.
    EnumWindows(collectWindowOwner, reinterpret_cast<LPARAM>(&withWindow));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("the process list cannot be read");
    QList<RunningApp> list;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (!withWindow.contains(entry.th32ProcessID)) continue;
        // An exception costs only the process it came from, and the snapshot handle below is still
        // closed.
        try {
            const QString path = executablePath(entry.th32ProcessID);
            if (path.isEmpty()) continue;
            // The fallback name drops only the last suffix: "my.tool.exe" becomes "my.tool". A
            // non-empty FileDescription replaces it.
            QString name = QFileInfo(QString::fromWCharArray(entry.szExeFile)).completeBaseName();
            QString version;
            const std::wstring file = path.toStdWString();
            DWORD handle = 0;
            const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
            if (size > 0) {
                std::vector<BYTE> info(size);
                if (GetFileVersionInfoW(file.c_str(), 0, size, info.data())) {
                    if (const QString description = versionText(info, L"FileDescription"); !description.isEmpty()) name = description;
                    version = versionText(info, L"ProductVersion");
                    // The product version wins, then the file version; "1.0.0" is used when both
                    // are empty or there is no version resource.
                    if (version.isEmpty()) version = versionText(info, L"FileVersion");
                }
            }
            list << RunningApp{name, path, version.isEmpty() ? QStringLiteral("1.0.0") : version};
        } catch (...) {
        }
    }
    CloseHandle(snapshot);
    return firstPerPath(list);
}
