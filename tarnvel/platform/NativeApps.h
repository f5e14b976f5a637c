#pragma once
// What the operating system knows about installed programs: the Windows registry's
// App Paths and uninstall keys, and the macOS workspace's bundle identifiers. Each
// function exists everywhere and answers "nothing" on the systems without that service.

#include <QString>

#include <optional>

namespace tv::platform {

enum class RegistryHive { LocalMachine, CurrentUser };

// Windows: opens the key under the hive; its default value as text (empty when it has
// none or it is not text). std::nullopt when the key cannot be opened, and on every
// other system.
std::optional<QString> readRegistryDefault(RegistryHive hive, const QString& key);

// macOS: the workspace knows an application with this bundle identifier. False on
// failure and on every other system.
bool isBundleKnown(const QString& bundleId);

}  // namespace tv::platform
