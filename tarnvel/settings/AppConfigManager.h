#pragma once
// The settings store: the running settings every part reads, the backup copy that the
// settings window's Cancel restores, and the files tqsettings.json and NetPort.cfg in the
// data folder. The store initialises itself once, on first use, from any thread.

#include "settings/Config.h"

#include <QString>

#include <memory>
#include <optional>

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
    // the defaults (written to ConfigFilePath when that was the path); a damaged file (not
    // the contract's JSON, or over 8 MiB) is logged, the default file is kept aside as
    // tqsettings.json.bad, and the defaults are returned. A default file that is there but
    // cannot be read (no permission, an input/output error) is logged and left as it is,
    // and the defaults are returned; no save of this run writes over it while it is there.
    static std::shared_ptr<Config> LoadConfigFromFile(const QString& path = QString());
    // Writes config to path (empty: ConfigFilePath, and NetPort.cfg before it, so the port
    // file is never older than the settings; refused, false, while the settings file that
    // could not be read at start is still there). Clears the config's AddinState first. Each
    // file is written to a temp file, flushed, checked and renamed over the old one (a
    // failed write keeps the old file); saves are serialized. False after a logged failure.
    static bool SaveConfigToFile(Config& config, const QString& path = QString());
    // Saves RunConfig to the default path.
    static bool CommitConfig();
    // A new, independent Config with the same persisted values. Throws on failure.
    static std::shared_ptr<Config> DeepClone(const Config& config);
    // Copies config into RunConfig and BakConfig, then commits; the save's result.
    static bool OnlineCfg(const Config& config);
    // Copies an imported config into RunConfig only and commits: the backup stays, so the
    // settings window's Cancel still goes back to the settings from before the import.
    static bool AdoptImported(const Config& config);
    // Copies BakConfig into RunConfig and commits.
    static void RestoreRunConfigFromBak();

    // The default settings file could not be used when the store was filled: why, and
    // where the old file was kept ("" when it could not be kept, or was left in place
    // because it could not be read: unread). Given once, then none, so the user is told once.
    struct LoadProblem {
        QString reason;
        QString keptAs;
        bool unread = false;
    };
    static std::optional<LoadProblem> TakeLoadProblem();

    // Tests only: forget the store so that the next use initialises it again (e.g. after
    // pointing XDG_CONFIG_HOME elsewhere). References from RunConfig() become invalid.
    static void resetForTests();
};
