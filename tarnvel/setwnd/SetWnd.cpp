#include "setwnd/SetWnd.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "controls/DialogFrame.h"
#include "settings/AppConfigManager.h"
#include "settings/ColorScheme.h"
#include "settings/Config.h"
#include "setwnd/Binding.h"
#include "setwnd/Templates.h"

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

SetWnd::SetWnd() : QWidget(nullptr) {
    setObjectName(QStringLiteral("SetWnd"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QStringLiteral(":/Assets/setting.png")));
    tv::bindText(this, "windowTitle", QStringLiteral("Title_SetWnd"));
    m_config = &AppConfigManager::RunConfig();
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
    connect(ColorSchemeEvents::instance(), &ColorSchemeEvents::StaticPropertyChanged, this,
            &SetWnd::OnColorSchemeStaticPropertyChanged, Qt::QueuedConnection);
    updateComboList();
}

SetWnd::~SetWnd() = default;

void SetWnd::OnPropertyChanged(const QString& name) { emit PropertyChanged(name); }

void SetWnd::CloseButton_Click() {
    AppConfigManager::RestoreRunConfigFromBak();
    closeBlinkPreview();
    hide();
}

void SetWnd::OnCancelClick() { CloseButton_Click(); }

void SetWnd::OnOkClick() {
    closeBlinkPreview();
    AppConfigManager::CommitConfig();
    hide();
}

void SetWnd::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Settings); }

void SetWnd::closeEvent(QCloseEvent* e) {
    // never closed: a close asked by the system leaves the window as it is
    closeBlinkPreview();
    e->ignore();
}

void SetWnd::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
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
    if (isOnePageTiming->isChecked() && isVisible()) m_perSlideNotice->popUp();
    else m_perSlideNotice->hide();
}
