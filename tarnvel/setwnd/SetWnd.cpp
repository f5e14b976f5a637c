#include "setwnd/SetWnd.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "controls/DialogFrame.h"
#include "settings/AppConfigManager.h"
#include "settings/ColorScheme.h"
#include "settings/Config.h"
#include "settings/TQJsonContext.h"
#include "platform/MacPermission.h"
#include "setwnd/Binding.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/Templates.h"
#include "timing/MissionCenter.h"
#include "timing/PPTAppDetector.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

namespace {
QMutex g_lock;
QPointer<SetWnd> g_instance;
}  // namespace

SetWnd* SetWnd::Instance() {
    QMutexLocker lock(&g_lock);
    if (g_instance) return g_instance;
    if (!ui::isUiThread()) {
        Log::Error(QStringLiteral("SetWnd 实例必须在 UI 线程上首次初始化！"));
        return nullptr;
    }
    g_instance = new SetWnd;
    return g_instance;
}

SetWnd* SetWnd::Current() {
    QMutexLocker lock(&g_lock);
    return g_instance.data();
}

SetWnd* SetWnd::Open(const std::optional<QPoint>& at, bool controlsTab) {
    SetWnd* current = Current();
    if (!current || !current->isVisible())
        AppConfigManager::setBakConfig(AppConfigManager::DeepClone(AppConfigManager::RunConfig()));
    SetWnd* wnd = current ? current : Instance();
    if (!wnd) return nullptr;
    if (at) wnd->move(*at);
    wnd->show();
    wnd->raise();
    wnd->activateWindow();
    if (controlsTab && wnd->SetTab && wnd->SetTab->count() > 3) wnd->SetTab->setCurrentIndex(3);
    return wnd;
}

SetWnd::SetWnd() : QWidget(nullptr) {
    setObjectName(QStringLiteral("SetWnd"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QStringLiteral(":/Assets/setting.png")));
    tv::bindText(this, "windowTitle", QStringLiteral("Title_SetWnd"));
    setMWConfig(&AppConfigManager::RunConfig());
    m_binder = std::make_unique<tv::SettingsBinder>(m_config);
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphGear), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    buildView();
    setFixedSize(600, 480);

    LoadSoundFiles();
    // the same on every system: no add-in installer and no add-in check here
    PageAddinPanel_Win->hide();
    PluginCheckBTN->hide();
    PageAddinPanel_Mac->show();

    connect(&Localizer::Instance(), &Localizer::PropertyChanged, this, &SetWnd::OnLocalizerPropertyChanged,
            Qt::QueuedConnection);
    connect(&Localizer::Instance(), &Localizer::PropertyChanged, this, &SetWnd::OnStaticLocalizerPropertyChanged,
            Qt::QueuedConnection);
    connect(ColorSchemeEvents::instance(), &ColorSchemeEvents::StaticPropertyChanged, this,
            &SetWnd::OnColorSchemeStaticPropertyChanged, Qt::QueuedConnection);
    updateComboList();
}

SetWnd::~SetWnd() {
    // the settings' changes come on other threads too: none runs here from now on
    m_otherThreads.close();
}

void SetWnd::OnPropertyChanged(const QString& name) { emit PropertyChanged(name); }

void SetWnd::setMWConfig(Config* config) {
    if (config == m_config) return;
    QObject::disconnect(m_configConnection);
    m_config = config;
    // direct: remote commands change settings on the server's threads, and the clock is
    // redrawn from there (its operations take themselves to the UI thread)
    if (config)
        m_configConnection = m_otherThreads.connect(
            config, &Config::PropertyChanged, [this](const QString& name) { OnConfigInternalPropertyChanged(name); });
    OnPropertyChanged(QStringLiteral("MWConfig"));
}

void SetWnd::OnConfigInternalPropertyChanged(const QString& name) {
    bool idle = false;
    if (!m_liveChangeGuard.compare_exchange_strong(idle, true)) return;
    auto& s = tv::setWndServices();
    if (name == tv::nameOf(Config::Key::EnablePageInfo)) {
        Config& run = AppConfigManager::RunConfig();
        if (m_config && run.EnablePageInfo() != m_config->EnablePageInfo()) run.setEnablePageInfo(m_config->EnablePageInfo());
#ifdef Q_OS_MACOS
        if (s.hasEngine() && s.slideNumberMonitor) s.slideNumberMonitor(run.EnablePageInfo());
#endif
    }
    if (s.hasEngine() && !s.engineIsTiming()) s.showDefault(QStringLiteral("OnConfigInternalPropertyChanged"));
    m_liveChangeGuard.store(false);
}

void SetWnd::OnGlobalConfigChanged() {
    QPointer<SetWnd> self(this);
    ui::post([self] {
        if (!self || !self->isVisible()) return;
        auto& s = tv::setWndServices();
        if (s.hasEngine()) s.showDefault(QStringLiteral("OnGlobalConfigChanged"));
    });
}

void SetWnd::CloseButton_Click() {
    // like Cancel, but the slide-number monitor stays as it is
    AppConfigManager::RestoreRunConfigFromBak();
    closeBlinkPreview();
    hide();
}

void SetWnd::OnCancelClick() {
    closeBlinkPreview();
    AppConfigManager::RestoreRunConfigFromBak();
#ifdef Q_OS_MACOS
    auto& s = tv::setWndServices();
    if (s.hasEngine() && s.slideNumberMonitor) s.slideNumberMonitor(AppConfigManager::RunConfig().EnablePageInfo());
#endif
    hide();
}

void SetWnd::OnOkClick() {
    // the backup is what the visit started from: read it before anything changes
    const std::shared_ptr<Config> bak = AppConfigManager::BakConfigPtr();
    auto& s = tv::setWndServices();
    closeBlinkPreview();
    if (!AppConfigManager::CommitConfig()) {
        // The save failed (the store logs why; a failed settings file keeps the old one):
        // closing now would lose the edits at the next start without a word. The window
        // stays, so the presenter can free space and press OK again, or Cancel back to what
        // was saved. Nothing else of OK runs until a save succeeds.
        if (s.messageBox) s.messageBox(this, Localizer::Instance()["SettingsNotSaved_SetWndStr"], 2);
        return;
    }
    hide();

    Config& run = *m_config;
    MissionCenter::setAPPPath(PPTAppDetector::GetAppPath(run.PPTAppSel()));
#ifdef Q_OS_MACOS
    if (s.hasEngine() && s.slideNumberMonitor) s.slideNumberMonitor(run.EnablePageInfo());
#endif
    if (!run.EnabelManualCtrol()) {
        if (s.stopHook) s.stopHook();
    } else if (MacPermissionHelper::HasAccessibilityPermissionOnMacOS()) {
        if (s.startHook) s.startHook();
    } else if (s.showAccessibilityPrompt) {
        s.showAccessibilityPrompt();  // the hook keeps its state until the permission is granted
    }

    // what changed, to the remote clients, in this order
    const auto send = [&s](const QString& frame) {
        if (s.sendFrame) s.sendFrame(frame);
    };
    if (bak && bak->cleanManualCtrol() != run.cleanManualCtrol()) {
        if (s.hasEngine() && s.engineIsTiming()) s.endShow();
        const int mode = run.cleanManualCtrol() ? 2 : 1;
        s.setCtrlMode(mode);
        send(QStringLiteral("cmdd=CtrlMode") + QString::number(mode));
    }
    QString list;
    {
        std::lock_guard lock(run.Timing_FilesLock);
        list = TQJsonContext::Default().Serialize(*run.Timing_Files());
    }
    send(QStringLiteral("cmdd=SP") + list);
    if (bak && bak->Timing_Duration() != run.Timing_Duration())
        send(QStringLiteral("cmdd=DefCDT") + QString::number(run.Timing_Duration()));
    if (bak && bak->ShowMachineTime() != run.ShowMachineTime())
        send(QStringLiteral("cmdd=ShowTime") + (run.ShowMachineTime() ? QStringLiteral("1") : QStringLiteral("0")));
    if (bak && bak->Timing_Down() != run.Timing_Down())
        send(QStringLiteral("cmdd=Timimg") + (run.Timing_Down() ? QStringLiteral("0") : QStringLiteral("1")));

    if (s.restartDetection) s.restartDetection();
    if (s.hasEngine()) s.showDefault(QStringLiteral("OnOkClick"));
}

void SetWnd::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Settings); }

void SetWnd::closeEvent(QCloseEvent* e) {
    // never closed: a close asked by the system leaves the window as it is
    closeBlinkPreview();
    e->ignore();
}

void SetWnd::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // one subscription however often the window is shown
    if (!m_globalConnection)
        m_globalConnection = m_otherThreads.connect(ConfigEvents::instance(), &ConfigEvents::GlobalConfigChanged,
                                                    [this](Config*, const QString&) { OnGlobalConfigChanged(); });
    updatePerSlideNotice();
}

void SetWnd::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    updatePerSlideNotice();
}

void SetWnd::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (m_perSlideNotice && m_perSlideNotice->isVisible()) m_perSlideNotice->popUp();
}

void SetWnd::updatePerSlideNotice() {
    if (!m_perSlideNotice || !isOnePageTiming) return;
    // a window of its own above the settings window: shown only while its box's tab is in
    // front, or it would cover what the other tabs show at the same place
    if (isOnePageTiming->isChecked() && isVisible() && isOnePageTiming->isVisible()) m_perSlideNotice->popUp();
    else m_perSlideNotice->hide();
}
