#pragma once
// The tray icon and its menu: Settings, Show, Quit.

#include <QIcon>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QSystemTrayIcon;

class MenuIconService : public QObject {
    Q_OBJECT
public:
    MenuIconService();
    ~MenuIconService() override;

    // Bound to the enabled state of the Settings and Quit items (always true).
    bool SetEnable = true;

    void StartTrayIcon();
    // Normal look, or (normal false) alternate between the normal and the red look.
    void ToggleTrayIcon(bool normal);

    void OnSet();
    void OnShowApp();
    void OnQuitApp();

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* menu() const { return m_menu; }
    bool showsNormalIcon() const { return m_normalShown; }

private:
    QIcon m_normalIcon;
    QIcon m_redIcon;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    bool m_normalShown = true;
};
