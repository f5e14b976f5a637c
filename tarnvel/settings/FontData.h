#pragma once
// A font choice (Config::WndShowFont for the time text, PageInfoFont for the slide number).

#include "settings/SettingsTable.h"

#include <QObject>
#include <QString>

class FontData : public QObject {
    Q_OBJECT
    TV_RECORD_SUPPORT(TV_FONT_SETTINGS)

public:
    FontData() = default;
    // All defaults, then FontSize set through its setter.
    explicit FontData(int size) { setFontSize(static_cast<double>(size)); }

    // FontSize: a size that is not a finite number (NaN, infinity) is refused: nothing changes;
    // others are kept to the sizes the font dialog offers (tv::kMinClockFontSize..kMaxClockFontSize).
    // FontWeight: on the 100..950 scale (400 regular, 700 bold), kept as its number.
    TV_FONT_SETTINGS(TV_SETTING_ACCESSORS)

    // Copies every value into target through its setters; a null target throws
    // std::invalid_argument("target").
    void CopyTo(FontData* target) const;
    void Dispose() {}

signals:
    void PropertyChanged(const QString& name);

private:
    void tvChanged(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }

    TV_FONT_SETTINGS(TV_SETTING_SLOT)
};
