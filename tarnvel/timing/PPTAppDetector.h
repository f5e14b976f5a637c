#pragma once
// The presentation programs the timer knows: which are installed (the choice list of the
// setting PPTAppSel) and where the chosen one lives.
//
// Windows finds programs in its registry, macOS by bundle identifier; every other system
// offers only "System-defined default".

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PPTAppDetector {
public:
    PPTAppDetector() = delete;

    // Choice texts as stored in PPTAppSel.
    static const QString kSystemDefault;   // "System-defined default"
    static const QString kPowerPoint;      // "Microsoft PowerPoint"
    static const QString kWps;             // "Kingsoft WPS"
    static const QString kWpsGlobal;       // "Kingsoft WPS Global"

    // Registry keys (under the local machine, else the current user) that mark an install.
    static const QStringList& PowerPointKeys();
    static const QStringList& WpsKeys();

    // "System-defined default", then each installed program in the fixed order.
    static QStringList GetAvailablePPTApps();
    static bool IsPowerPointInstalled();
    static bool IsWPSInstalled();
    static bool IsWPSGlobalInstalled();
    // macOS: the workspace knows the bundle identifier. False elsewhere and on failure.
    static bool IsMacAppInstalled(const QString& bundleId);
    // Windows: the first key that opens (machine hive, then user hive) gives true; false
    // for an empty list and on other systems.
    static bool CheckWindowsRegistry(const QStringList& keys);
    // Windows: the program path for a choice, from the default value of its keys (the
    // first non-empty value naming an existing file). Empty elsewhere and for the
    // system default.
    static QString GetAppPath(const QString& choice);

    // What the rules above ask of the system. Tests install one with a fake registry.
    struct System {
        enum Kind { Windows, MacOS, Other } kind = Other;
        // nullopt: the key cannot be opened under that hive (machine = true, user = false).
        std::function<std::optional<QString>(bool machine, const QString& key)> readRegistryDefault;
        std::function<bool(const QString& bundleId)> isBundleKnown;
        std::function<bool(const QString& path)> isFile;
    };
    static System NativeSystem();
    // nullptr-equivalent: pass std::nullopt to go back to the running system.
    static void setSystemForTesting(std::optional<System> system);
};
