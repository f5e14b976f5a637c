#pragma once
// The rectangle of one clock window (Config::WndRect / WndExRect).

#include "settings/SettingsTable.h"

#include <QObject>
#include <QString>

class WindowRect : public QObject {
    Q_OBJECT
    TV_RECORD_SUPPORT(TV_RECT_SETTINGS)

public:
    WindowRect() = default;
    // A clock window's rectangle as a new Config holds it: X 300, Y 10, 183 x 82.
    static std::shared_ptr<WindowRect> clockDefault();

    TV_RECT_SETTINGS(TV_SETTING_ACCESSORS)

    // Copies X, Y, Width, Height into target through its setters; a null target throws
    // std::invalid_argument("target").
    void CopyTo(WindowRect* target) const;
    void Dispose() {}

signals:
    void PropertyChanged(const QString& name);

private:
    void tvChanged(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }

    TV_RECT_SETTINGS(TV_SETTING_SLOT)
};
