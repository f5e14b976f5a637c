#include "platform/NativeApps.h"

// The real services live in win/NativeAppsWin.cpp and macos/NativeAppsMac.mm.
namespace tv::platform {

#if !defined(_WIN32)
std::optional<QString> readRegistryDefault(RegistryHive, const QString&) { return std::nullopt; }
#endif

#if !defined(__APPLE__)
bool isBundleKnown(const QString&) { return false; }
#endif

}  // namespace tv::platform
