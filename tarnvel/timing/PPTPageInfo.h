#pragma once
// The slide status that PowerPoint or Keynote report through their automation scripts
// (macOS). One instance per user: the timing engine keeps its own, the settings window
// runs others when it asks for the automation permission. One query at a time per
// instance.

#include "settings/JsonTypes.h"

#include <QString>

#include <chrono>
#include <optional>

class PPTPageInfo {
public:
    // The built-in scripts (Qt resources).
    static const QString kPowerPointScript;  // ":/Assets/Scripts/GetPPTInfo.scpt"
    static const QString kKeynoteScript;     // ":/Assets/Scripts/GetKeyNoteInfo.scpt"

    // Runs one script and returns its status; never fails. On systems without the
    // automation scripts (everything but macOS) an empty status at once: nothing is
    // started and nothing logged.
    PPTStatus Query(const QString& scriptAsset);

    // The portable part of Query: copies the asset to the temporary folder when needed,
    // runs `runner` with the copy's path as its one argument and reads its JSON answer.
    // guardLimit bounds the whole run (a consent dialog of the system may hold the script
    // for up to two minutes before its automation call gives up).
    PPTStatus QueryWith(const QString& runner, const QString& scriptAsset,
                        std::chrono::milliseconds guardLimit = std::chrono::milliseconds(150000));

    // The copy in the temporary folder and the asset it was made from.
    std::optional<QString> _tempScriptPath;
    std::optional<QString> _lastScriptUri;

private:
    bool ensureCopy(const QString& scriptAsset);
};
