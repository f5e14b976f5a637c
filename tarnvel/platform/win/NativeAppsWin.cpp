// Registry reads for the installed-program tests (Windows build only).
#include "platform/NativeApps.h"

#include <windows.h>

namespace tv::platform {

// No value means that the key could not be opened; an empty string means that it exists but its
// default value is absent, empty, unreadable or not text.
std::optional<QString> readRegistryDefault(RegistryHive hive, const QString& key) {
    HKEY root = hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY opened = nullptr;
    const std::wstring path = key.toStdWString();
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
    QString value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(opened, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        // The size is in bytes: "C:\a" with its NUL takes 10, giving 10 / 2 + 1 = 6 characters.
        // The extra one stays zero, because registry text may be stored without a terminator.
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            value = QString::fromWCharArray(buffer.c_str());  // stops at the first NUL
        }
    }
    RegCloseKey(opened);
    return value;
}

}  // namespace tv::platform
