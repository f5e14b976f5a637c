/*
 * Shows a frameless, topmost guide window and tracks the latest one. ShowGuide closes the tracked
 * window before it opens another, and the frame's callbacks handle closing and dragging.
 */
#include "windows/GuideWindow.h"

#include "controls/DialogFrame.h"
#include "shell/Log.h"
#include "timing/GuideWindowViewModel.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
QPointer<GuideWindow> g_current;
}

GuideWindow::GuideWindow(std::unique_ptr<GuideWindowViewModel> viewModel)
    : QWidget(nullptr), m_viewModel(std::move(viewModel)) {
    setObjectName(QStringLiteral("GuideWindow"));
    // The window has no parent to delete it, so closing it is what frees it, along with its view
    // model.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Tarnvel"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphInfo), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    auto* layout = new QVBoxLayout(m_frame->content());
    layout->setContentsMargins(12, 12, 12, 12);
    GuideTextBlock = new QLabel(m_frame->content());
    GuideTextBlock->setObjectName(QStringLiteral("GuideTextBlock"));
    GuideTextBlock->setWordWrap(true);
    GuideTextBlock->setMinimumSize(360, 120);
    layout->addWidget(GuideTextBlock);
}

GuideWindow::~GuideWindow() = default;

void GuideWindow::CloseButton_Click() { close(); }

void GuideWindow::TitleBar_PointerPressed(QMouseEvent* e) {
    try {
        tv::beginMoveDrag(this, e, true);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
    }
}

void GuideWindowService::ShowGuide() {
    // Qt deletes a closed window later, from the event loop; by then g_current points to the new
    // window, so that deletion does not clear it.
    if (g_current) g_current->close();
    auto* wnd = new GuideWindow(std::make_unique<GuideWindowViewModel>());
    g_current = wnd;  // cleared by QPointer when the window is deleted on close
    wnd->show();
}

// Null before the first guide and once a closed one is deleted, so callers must check it.
GuideWindow* GuideWindowService::Current() { return g_current.data(); }
