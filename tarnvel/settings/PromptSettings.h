#pragma once
// The settings of one prompt before the end of a show (Config::Prompt1 / Prompt2).

#include "settings/SettingsTable.h"

#include <QObject>
#include <QString>

class PromptSettings : public QObject {
    Q_OBJECT
    TV_RECORD_SUPPORT(TV_PROMPT_SETTINGS)

public:
    PromptSettings() = default;
    // All defaults, then AdvanceSeconds set through its setter.
    explicit PromptSettings(int advanceSeconds) { setAdvanceSeconds(advanceSeconds); }

    TV_PROMPT_SETTINGS(TV_SETTING_ACCESSORS)

    // Copies every value into target through its setters; a null target throws
    // std::invalid_argument("target") before anything is copied.
    void CopyTo(PromptSettings* target) const;
    void Dispose() {}

signals:
    void PropertyChanged(const QString& name);

private:
    void tvChanged(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }

    TV_PROMPT_SETTINGS(TV_SETTING_SLOT)
};
