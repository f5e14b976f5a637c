/*
 * Fetches the window list as JSON text from a native library and turns it into WndInfo records.
 * Outside Windows, the first query loads the library and binds its two functions; later queries go
 * straight to them. Each query copies the returned text, hands the buffer back to the library, and
 * parses the copy unless it equals the text of the previous pass. The factory picks the provider
 * for the platform and, on Linux and Windows, queues a message and the program's end when the
 * library file is missing.
 */
#include "tracking/WndInfoProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(_WIN32)
#include "tracking/win/WindowsWndInfoProvider.h"
#else
#include <dlfcn.h>
#endif

#include <algorithm>

#include "settings/TQJsonContext.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "tracking/wndInfoDetect.h"

namespace {
[[maybe_unused]] QString programFolder() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}
}  // namespace

// ---- NativeWndInfoProvider ----

#if !defined(_WIN32)

NativeWndInfoProvider::NativeWndInfoProvider(QString fileName, QString folder, bool reverseList)
    : m_fileName(std::move(fileName)), m_folder(std::move(folder)), m_reverse(reverseList) {}

// The library stays loaded for the rest of the process: a detection loop that was
// stopped while inside a query may still be running in it.
NativeWndInfoProvider::~NativeWndInfoProvider() = default;

// An empty folder means the program's own folder. The factory checks this same path before the
// first load.
QString NativeWndInfoProvider::libraryPath() const {
    return QDir(m_folder.isEmpty() ? programFolder() : m_folder).filePath(m_fileName);
}

// Binds on first use and is cheap afterwards. The second check under the mutex catches a thread
// that waited while another one finished the binding. A failure throws and leaves the functions
// unbound, so the next query tries again.
void NativeWndInfoProvider::bindOnce() {
    if (m_getWndInfos.load(std::memory_order_acquire)) return;
    std::lock_guard lock(m_bindMutex);
    if (m_getWndInfos.load(std::memory_order_acquire)) return;
    const QString path = libraryPath();
    // The handle survives a failed symbol lookup, so a retry does not open the library again.
    if (!m_lib) {
        m_lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_lib) {
            // Read right after dlopen, because a later dl call can replace the message.
            const char* err = dlerror();
            const QString text = QStringLiteral("Unable to load shared library '%1' or one of its dependencies: %2")
                                     .arg(m_fileName, QString::fromLocal8Bit(err ? err : "unknown error"));
            const QFileInfo fi(path);
            // A file that exists but cannot be read is reported as access denied; every other load
            // failure counts as module not found.
            const bool denied = fi.exists() && !fi.isReadable();
            throw tv::LibraryLoadError(text.toStdString(),
                                       denied ? tv::LibraryLoadError::AccessDenied : tv::LibraryLoadError::ModuleNotFound);
        }
    }
    auto* get = reinterpret_cast<GetWndInfosFn>(dlsym(m_lib, "getWndInfos"));
    auto* free = reinterpret_cast<FreeMemoryFn>(dlsym(m_lib, "FreeMemory"));
    if (!get || !free) {
        throw tv::EntryPointNotFound(QStringLiteral("Unable to find an entry point named '%1' in shared library '%2'.")
                                         .arg(get ? QStringLiteral("FreeMemory") : QStringLiteral("getWndInfos"), m_fileName)
                                         .toStdString());
    }
    // This order matters: m_getWndInfos is the sign that binding is complete. Its release store
    // pairs with the acquire loads, so a thread that sees it also sees m_freeMemory.
    m_freeMemory = free;
    m_getWndInfos.store(get, std::memory_order_release);
}

bool NativeWndInfoProvider::GetWndsInfo(int mode, QList<WndInfo>& list) {
    // With an empty last text no answer can match, so this form parses every time.
    QByteArray none;
    return GetWndsInfoReusing(mode, list, none);
}

// The list and lastText belong together: a caller that changes the list or passes another one must
// clear lastText, or an unchanged answer returns true without refilling it. On false both keep
// their earlier contents.
bool NativeWndInfoProvider::GetWndsInfoReusing(int mode, QList<WndInfo>& list, QByteArray& lastText) {
    bindOnce();
    const char* text = m_getWndInfos.load(std::memory_order_acquire)(mode);
    if (!text) return false;  // the look did not finish: the list keeps what it held
    // The copy is taken before the buffer is given back, since the text must not be read after
    // that.
    const QByteArray copy(text);
    m_freeMemory(const_cast<char*>(text));
    if (copy.isEmpty()) return false;
    // A steady desktop answers the same text pass after pass: the list already holds it.
    if (copy == lastText) return true;
    if (!JsonTextToObjet::getListFromJsonText(copy, list)) return false;
    // Reversed only after a fresh parse; on a repeated answer the list is already in the reversed
    // order.
    if (m_reverse) std::reverse(list.begin(), list.end());
    // Remembered only after a successful parse, so text that failed is parsed again next time
    // instead of being taken as already loaded.
    lastText = copy;
    return true;
}

#endif  // !_WIN32

// ---- JsonTextToObjet ----

bool JsonTextToObjet::getListFromJsonText(const QByteArray& utf8, QList<WndInfo>& list) {
    try {
        auto parsed = TQJsonContext::Default().DeserializeWndInfoList(utf8);
        if (!parsed) return false;  // "null": no window list
        // The list is replaced only here, after parsing has succeeded, so bad JSON leaves it
        // untouched.
        list = std::move(*parsed);
        return true;
    } catch (const TQJsonException& ex) {
        Log::Error(QStringLiteral("Error parsing JSON: ") + QString::fromUtf8(ex.what()));
    }
    return false;
}

// ---- WndInfoProviderFactory ----

namespace {

// The library file is missing: tell the user (the box closes by itself after 10
// seconds), log and end the program with exit code 0. Runs on the UI thread's queue.
[[maybe_unused]] void reportMissingLibrary(const char* textKey, const QString& logText) {
    const auto endProgram = [logText] {
        Log::Error(logText);
        // _Exit runs no destructors or exit handlers, so the log has to be flushed first.
        Log::CloseAndFlush();
        std::_Exit(0);
    };
    const QString key = QString::fromLatin1(textKey);
    ui::post([endProgram, key] {
        TaskExtensions::FireAndForget([endProgram, key] {
            // The box receives endProgram as its callback; if it reports false, the program is
            // ended directly.
            if (!wndInfoDetect::showMessageBox(Localizer::Instance()[key], 2, std::chrono::seconds(10), endProgram)) endProgram();
        });
    });
}

}  // namespace

// The provider is returned even when its file is missing, because the report is only queued and
// the program ends later.
std::shared_ptr<IWndInfoProvider> WndInfoProviderFactory::Create() {
#if defined(__linux__)
    auto provider = std::make_shared<LinuxWndInfoProvider>();
    if (!QFileInfo(provider->libraryPath()).isFile())
        reportMissingLibrary("PanesightSoMissing_wndInfoDetectStr", QStringLiteral("[WndInfoProviderFactory.Create]Panesight.so缺失,Exit(0)"));
    return provider;
#elif defined(_WIN32)
    auto provider = std::make_shared<WindowsWndInfoProvider>();
    if (!QFileInfo(provider->libraryPath()).isFile())
        reportMissingLibrary("PanesightDllMissing_wndInfoDetectStr", QStringLiteral("[WndInfoProviderFactory.Create]Panesight.dll缺失,Exit(0)"));
    return provider;
#elif defined(__APPLE__)
    return std::make_shared<MacOSWndInfoProvider>();
#else
    throw tv::PlatformNotSupported("Unsupported platform");
#endif
}
