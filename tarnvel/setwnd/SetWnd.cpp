#include "setwnd/SetWnd.h"

#include "controls/DialogFrame.h"
#include "settings/AppConfigManager.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QCloseEvent>
#include <QMutex>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
QMutex g_lock;
QPointer<SetWnd> g_instance;
}  // namespace

SetWnd* SetWnd::Instance() {
    QMutexLocker lock(&g_lock);
    if (g_instance) return g_instance;
    if (!ui::isUiThread()) {
        Log::Error(QStringLiteral("SetWnd.Instance must first be created on the UI thread"));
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
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    tv::bindText(this, "windowTitle", QStringLiteral("settings_MainWindowStr"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphGear), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    auto* layout = new QVBoxLayout(m_frame->content());
    layout->setContentsMargins(10, 10, 10, 10);
    m_tabs = new QTabWidget(m_frame->content());
    m_tabs->setObjectName(QStringLiteral("MainTabs"));
    for (const char* name : {"Duration", "Behavior", "Appearance", "Controls", "Slide Number", "Other"})
        m_tabs->addTab(new QWidget(m_tabs), QString::fromLatin1(name));
    layout->addWidget(m_tabs);
    resize(640, 480);
}

void SetWnd::CloseButton_Click() {
    AppConfigManager::RestoreRunConfigFromBak();
    hide();
}

void SetWnd::TitleBar_PointerPressed(QMouseEvent* e) {
    try {
        tv::beginMoveDrag(this, e, false);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
    }
}

void SetWnd::closeEvent(QCloseEvent* e) {
    // never closed, only hidden
    e->ignore();
    CloseButton_Click();
}
