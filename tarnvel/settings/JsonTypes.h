#pragma once
// Plain records that travel as JSON: the window list of the window-information library,
// the slide status printed by the automation scripts, and the messages exchanged with
// the office add-ins.

#include <QString>
#include <QtGlobal>

#include <optional>

// A window rectangle: Left = x, Top = y, Right = x + width, Bottom = y + height.
struct RECT {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    friend bool operator==(const RECT&, const RECT&) = default;
};

// One window as the program holds it (every text absent, numbers 0, flags false).
struct WndInfo {
    qint64 WndH = 0;
    qint64 ParentWndH = 0;
    int PID = 0;
    QString BundleID;
    std::optional<int> Layer;
    QString AppName;
    QString AppPath;
    QString DocPath;
    QString WndTitle;
    QString WndTitleActual;
    bool IsFullScreen = false;
    RECT WndRect;
    QString AddiInfos;

    // The detector's equality: same WndH, same WndTitle (exact; two absent titles are
    // equal) and same IsFullScreen; no other member takes part.
    bool Equals(const WndInfo& other) const;
    // Copies every member into target.
    void CopyTo(WndInfo& target) const { target = *this; }
};

// The slide status of the front presentation (printed by the automation scripts).
struct PPTStatus {
    QString DocPath = QStringLiteral("");
    bool IsPlaying = false;
    int CurrentPage = 0;
    int TotalPage = 0;
    bool IsRunning = false;
    QString ResultMessage = QStringLiteral("");

    // All six fields equal (texts ordinal, null only equal to null).
    bool Equals(const PPTStatus& other) const;
    // All fields at their initial values.
    bool IsEmpty() const { return Equals(PPTStatus{}); }
};

// A request to the office add-ins; its values are given only through the constructor.
class CmdObj {
public:
    CmdObj(const QString& cmd, const QString& docPath) : m_Cmd(cmd), m_DocPath(docPath) {}

    QString Cmd() const { return m_Cmd; }
    QString DocPath() const { return m_DocPath; }
    // Both texts equal (ordinal, null only equal to null).
    bool Equals(const CmdObj& other) const;

private:
    QString m_Cmd;
    QString m_DocPath;
};

// A slide report of an office add-in (texts empty, numbers 0 when created).
struct CmdClass_SlideChange {
    QString Cmd = QStringLiteral("");
    int CurrentApp = 0;
    int CurrentPage = 0;
    int TotalPage = 0;
    QString DocPath = QStringLiteral("");
};
