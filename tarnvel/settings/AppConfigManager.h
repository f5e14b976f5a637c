#pragma once
// The settings store: the running settings every part reads, the backup copy that the
// settings window's Cancel restores, and the files tqsettings.json and NetPort.cfg in the
// data folder. The store initialises itself once, on first use, from any thread.

#include "settings/Config.h"

#include <QString>

#include <memory>

class AppConfigManager {
public:
    // Data folder + "/tqsettings.json".
    static QString ConfigFilePath();

    // The running settings: one object for the whole run.
    static Config& RunConfig();
    // The backup settings. The reference stays valid until the next setBakConfig.
    static Config& BakConfig();
    static std::shared_ptr<Config> BakConfigPtr();
    // Replaces the backup (the settings window's openers pass DeepClone(RunConfig())).
    static void setBakConfig(std::shared_ptr<Config> config);

    // Reads a Config from path (empty: ConfigFilePath). Never fails: a missing file gives
    // the defaults (written to ConfigFilePath when that was the path); an unreadable file
    // is logged, the default file is kept aside as tqsettings.json.bad, and the defaults
    // are returned.
    static std::shared_ptr<Config> LoadConfigFromFile(const QString& path = QString());
    // Writes config to path (empty: ConfigFilePath, then also NetPort.cfg). Clears the
    // config's AddinState first. Each file is written to a temp file and renamed over the
    // old one; saves are serialized. False after a logged failure.
    static bool SaveConfigToFile(Config& config, const QString& path = QString());
    // Saves RunConfig to the default path.
    static bool CommitConfig();
    // A new, independent Config with the same persisted values. Throws on failure.
    static std::shared_ptr<Config> DeepClone(const Config& config);
    // Copies config into RunConfig and BakConfig, then commits; the save's result.
    static bool OnlineCfg(const Config& config);
    // Copies BakConfig into RunConfig and commits.
    static void RestoreRunConfigFromBak();

    // Tests only: forget the store so that the next use initialises it again (e.g. after
    // pointing XDG_CONFIG_HOME elsewhere). References from RunConfig() become invalid.
    static void resetForTests();
};
