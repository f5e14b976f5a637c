/*
 * Answers window-list queries on Windows through Panesight.dll. A query takes the process-wide
 * lock, binds the library if this provider has not done so yet, copies the returned text, hands
 * the buffer back to the library and parses the copy. Binding failures leave as exceptions; a look
 * without usable text returns false.
 */
#include "tracking/win/WindowsWndInfoProvider.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>

namespace {
// One lock for every query of the process.
std::mutex g_queryLock;
}  // namespace

WindowsWndInfoProvider::WindowsWndInfoProvider(QString folder) : m_folder(std::move(folder)) {}

QString WindowsWndInfoProvider::libraryPath() const {
    const QString folder = m_folder.isEmpty() ? QCoreApplication::applicationDirPath() : m_folder;
    return QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("Panesight.dll")));
}

// Called under g_queryLock.
void WindowsWndInfoProvider::bindOnce() {
    // The pointer doubles as the "bound" mark: it is set only after both entry points were found,
    // so a failed bind is tried again at the next query.
    if (m_getWndInfos) return;
    const QString path = libraryPath();
    HMODULE lib = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.utf16()));
    if (!lib) {
        const DWORD err = GetLastError();
        // Only two codes reach the caller, but the message keeps the system's own error: 126 gives
        // ModuleNotFound and the text "0x0000007e".
        const std::uint32_t code = err == ERROR_ACCESS_DENIED ? tv::LibraryLoadError::AccessDenied
                                                              : tv::LibraryLoadError::ModuleNotFound;
        throw tv::LibraryLoadError(QStringLiteral("Unable to load DLL 'Panesight.dll' or one of its dependencies (0x%1)")
                                       .arg(static_cast<qulonglong>(err), 8, 16, QLatin1Char('0'))
                                       .toStdString(),
                                   code);
    }
    auto get = reinterpret_cast<GetWndInfosFn>(GetProcAddress(lib, "getWndInfos"));
    auto free = reinterpret_cast<FreeMemoryFn>(GetProcAddress(lib, "FreeMemory"));
    if (!get || !free) {
        throw tv::EntryPointNotFound(QStringLiteral("Unable to find an entry point named '%1' in DLL 'Panesight.dll'.")
                                         .arg(get ? QStringLiteral("FreeMemory") : QStringLiteral("getWndInfos"))
                                         .toStdString());
    }
    m_freeMemory = free;
    m_getWndInfos = get;
}

bool WindowsWndInfoProvider::GetWndsInfo(int mode, QList<WndInfo>& list) {
    std::lock_guard lock(g_queryLock);
    bindOnce();
    const char* text = m_getWndInfos(mode);
    if (!text) return false;  // the look did not finish: the list keeps what it held
    // The copy must come before FreeMemory, as the text lies in the library's buffer.
    const QByteArray copy(text);
    m_freeMemory(const_cast<char*>(text));
    return !copy.isEmpty() && JsonTextToObjet::getListFromJsonText(copy, list);
}
