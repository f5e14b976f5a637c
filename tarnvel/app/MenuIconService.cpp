#include "app/MenuIconService.h"

#include "clock/ClockWndHelper.h"
#include "settings/AppConfigManager.h"
#include "setwnd/SetWnd.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "app/App.h"
#include "app/ScreenService.h"
#include "timing/MissionCenter.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdio>

MenuIconService::MenuIconService() {
    const QString normal = QStringLiteral(":/Assets/Tarnvel_TrayIcon.png");
    const QString red = QStringLiteral(":/Assets/Tarnvel_TrayIcon_Red.png");
    if (!QFile::exists(normal) || !QFile::exists(red)) {
        Log::Error(QStringLiteral("TrayIcon 加载失败: ") + QStringLiteral("built-in tray icon not found"));
        return;
    }
    m_normalIcon = QIcon(normal);
    m_redIcon = QIcon(red);
}

MenuIconService::~MenuIconService() {
    ClockWndHelper::setTrayIconToggle({});
    delete m_tray;
    delete m_menu;
}

void MenuIconService::StartTrayIcon() {
    if (m_tray) return;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Log::Warning(QStringLiteral("No system tray is available: the tray icon cannot be shown"));
    m_tray = new QSystemTrayIcon(m_normalIcon);
    m_tray->setToolTip(QStringLiteral("Tarnvel"));
    m_normalShown = true;

    Localizer& l = Localizer::Instance();
    m_menu = new QMenu;
    QAction* set = m_menu->addAction(l["settings_MainWindowStr"]);
    set->setObjectName(QStringLiteral("SettingsAction"));
    set->setEnabled(SetEnable);
    QAction* show = m_menu->addAction(l["show_MainWindowStr"]);
    show->setObjectName(QStringLiteral("ShowAction"));
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(l["exit_MainWindowStr"]);
    quit->setObjectName(QStringLiteral("QuitAction"));
    quit->setEnabled(SetEnable);
    connect(set, &QAction::triggered, this, &MenuIconService::OnSet);
    connect(show, &QAction::triggered, this, &MenuIconService::OnShowApp);
    connect(quit, &QAction::triggered, this, &MenuIconService::OnQuitApp);
    m_tray->setContextMenu(m_menu);
    m_tray->show();
    ClockWndHelper::setTrayIconToggle([this](bool normal) { ToggleTrayIcon(normal); });
}

void MenuIconService::ToggleTrayIcon(bool normal) {
    if (!m_tray) return;
    try {
        // The tick comes every second: an icon that already shows is not set again
        // (each set repaints the tray and uploads the image to the tray host).
        const bool nextNormal = normal || !m_normalShown;
        if (nextNormal == m_normalShown) return;
        m_tray->setIcon(nextNormal ? m_normalIcon : m_redIcon);
        m_normalShown = nextNormal;
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("ToggleTrayIcon failed"), ex);
    }
}

void MenuIconService::OnSet() {
    ui::post([] {
        // the backup is taken only when the window opens from hidden (SetWnd::Open)
        SetWnd* wnd = SetWnd::Open();
        if (App* app = App::Instance(); app && wnd) app->setSetWnd(wnd);
    });
}

void MenuIconService::OnShowApp() {
    App* app = App::Instance();
    if (!app) return;
    // Show must show the clock where the presenter can see it, not on a monitor that left.
    if (ScreenService* screens = app->screenService()) screens->BringMainClockOnScreen();
    if (MissionCenter* mc = MissionCenter::Instance()) mc->IF_ShowDefault();
}

void MenuIconService::OnQuitApp() {
    // Edits in an open settings window were never confirmed: they go back to the backup,
    // as the window's close button does, before the settings are committed below.
    if (SetWnd* settings = SetWnd::Current(); settings && settings->isVisible()) settings->CloseButton_Click();
    Config& cfg = AppConfigManager::RunConfig();
    const auto main = ClockWndHelper::getClockRect();
    // Without the extended window its "rectangle" is a preset: storing it would lose the
    // projector clock's place each time the presenter quits undocked.
    const auto ex = ClockWndHelper::IsClockWndExOpen() ? ClockWndHelper::getClockRectEx() : nullptr;
    if (main) {
        auto r = std::make_shared<WindowRect>();
        main->CopyTo(r.get());
        cfg.setWndRect(r);
    }
    if (ex) {
        auto r = std::make_shared<WindowRect>();
        ex->CopyTo(r.get());
        cfg.setWndExRect(r);
    }
    AppConfigManager::CommitConfig();
    if (App::Instance()) App::QuitApp();
}
