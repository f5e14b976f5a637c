#pragma once
// The program's side of the window-information library: the providers that bind
// getWndInfos and FreeMemory of Panesight by name, the parse of its JSON text and the
// factory that picks the provider of this system.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "settings/JsonTypes.h"

namespace tv {

// The system is none of Windows, macOS and Linux.
class PlatformNotSupported : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library file could not be found or loaded. code: 0x80070005 when access was
// denied, 0x8007007E otherwise.
class LibraryLoadError : public std::runtime_error {
public:
    static constexpr std::uint32_t AccessDenied = 0x80070005u;
    static constexpr std::uint32_t ModuleNotFound = 0x8007007Eu;
    LibraryLoadError(const std::string& message, std::uint32_t code) : std::runtime_error(message), m_code(code) {}
    std::uint32_t code() const { return m_code; }

private:
    std::uint32_t m_code;
};

// The library lacks one of the two entry points.
class EntryPointNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tv

class IWndInfoProvider {
public:
    virtual ~IWndInfoProvider() = default;
    // Fills list with the library's window list of that mode (1 effective, 3 raw) and
    // returns true. False when the look did not finish: the library answered no text
    // (it could not read the desktop in time), or a text that is no window list; the
    // list then keeps what it held, as nothing is known of the desktop. Failures of the
    // library call itself (load, entry points) are thrown.
    [[nodiscard]] virtual bool GetWndsInfo(int mode, QList<WndInfo>& list) = 0;
    // The same for a caller that keeps its list between calls: when the library
    // answers the text that last filled the list (lastText), the list is left as
    // it is and nothing is parsed; otherwise lastText becomes the new text once
    // it has been parsed.
    [[nodiscard]] virtual bool GetWndsInfoReusing(int mode, QList<WndInfo>& list, QByteArray& lastText) {
        lastText.clear();
        return GetWndsInfo(mode, list);
    }
    virtual bool ensureAXPermission() { return true; }
};

// A provider over a Panesight library file (POSIX systems), bound with the system
// loader at the first query. Concurrent queries are allowed; each fills its own list.
class NativeWndInfoProvider : public IWndInfoProvider {
public:
    // folder: where the file lies (empty: the program's folder).
    NativeWndInfoProvider(QString fileName, QString folder, bool reverseList);
    ~NativeWndInfoProvider() override;
    bool GetWndsInfo(int mode, QList<WndInfo>& list) override;
    bool GetWndsInfoReusing(int mode, QList<WndInfo>& list, QByteArray& lastText) override;

    QString libraryPath() const;

protected:
    using GetWndInfosFn = const char* (*)(std::int32_t);
    using FreeMemoryFn = void (*)(void*);
    void bindOnce();

private:
    QString m_fileName;
    QString m_folder;
    bool m_reverse;
    std::mutex m_bindMutex;
    void* m_lib = nullptr;
    std::atomic<GetWndInfosFn> m_getWndInfos{nullptr};
    FreeMemoryFn m_freeMemory = nullptr;
};

// Linux: "Panesight.so"; the list is reversed after parsing.
class LinuxWndInfoProvider : public NativeWndInfoProvider {
public:
    explicit LinuxWndInfoProvider(QString folder = QString())
        : NativeWndInfoProvider(QStringLiteral("Panesight.so"), std::move(folder), true) {}
};

// macOS: "Panesight.dylib", the list as the library gives it.
class MacOSWndInfoProvider : public NativeWndInfoProvider {
public:
    explicit MacOSWndInfoProvider(QString folder = QString())
        : NativeWndInfoProvider(QStringLiteral("Panesight.dylib"), std::move(folder), false) {}
};

class JsonTextToObjet {
public:
    // Fills list from the JSON array text; malformed text is logged ("Error parsing
    // JSON: ...") and leaves the list as it was (false).
    static bool getListFromJsonText(const QByteArray& utf8, QList<WndInfo>& list);
};

class WndInfoProviderFactory {
public:
    // The provider of this system. On Linux, when "Panesight.so" is missing from the
    // program's folder, the provider is still returned and the UI thread is asked to
    // tell the user and end the program with exit code 0. Throws
    // tv::PlatformNotSupported on other systems.
    static std::shared_ptr<IWndInfoProvider> Create();
};
