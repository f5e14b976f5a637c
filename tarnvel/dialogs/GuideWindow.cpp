/*
 * Shows the text of a view model in a window that stays on top, while GuideWindowService tracks
 * the current guide in g_current. ShowGuide closes an earlier guide, creates and records the new
 * one, connects its Closed signal, shows it and then starts the script. From there PropertyChanged
 * updates the label and the check box, and a click on the check box goes back to the view model.
 * Closing clears g_current and the open flag; the view model lives on until the window's deferred
 * deletion.
 */
#include "dialogs/GuideWindow.h"

#include "controls/DialogFrame.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "timing/GuideWindowViewModel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Does not own the window. It turns null by itself when the window is destroyed, so Current()
// cannot return a dangling pointer.
QPointer<GuideWindow> g_current;
}

GuideWindow::GuideWindow(std::unique_ptr<GuideWindowViewModel> viewModel)
    : QWidget(nullptr), m_viewModel(std::move(viewModel)) {
    setObjectName(QStringLiteral("GuideWindow"));
    // Deletion follows close() later, from the event loop, so the window must be created with new
    // and its destructor runs after closeEvent has finished.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Opened at start-up, possibly over a running slide show: never take the focus from it.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QStringLiteral(":/Assets/Tarnvel.ico")));
    tv::bindText(this, "windowTitle", QStringLiteral("Title_IntroWnd"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphInfo), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    resize(420, 300);

    auto* grid = new QVBoxLayout(m_frame->content());
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* border = new QFrame(m_frame->content());
    border->setObjectName(QStringLiteral("GuideTextBorder"));
    // The name selector limits the style to this frame. Without it the label inside, itself a
    // QFrame, would get the same border.
    border->setStyleSheet(QStringLiteral(
        "#GuideTextBorder { background: #FFFF00; border: 1px solid #808080; border-radius: 3px; }"));
    auto* inner = new QVBoxLayout(border);
    inner->setContentsMargins(10, 10, 10, 10);
    GuideTextBlock = new QLabel(border);
    GuideTextBlock->setObjectName(QStringLiteral("GuideTextBlock"));
    GuideTextBlock->setWordWrap(true);
    // Characters such as < in the guide text are shown as they are and not read as markup.
    GuideTextBlock->setTextFormat(Qt::PlainText);
    GuideTextBlock->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    GuideTextBlock->setStyleSheet(QStringLiteral("color: #000000; background: transparent; border: none;"));
    QFont font = GuideTextBlock->font();
    font.setPixelSize(16);
    GuideTextBlock->setFont(font);
    inner->addWidget(GuideTextBlock, 1);
    grid->addWidget(border, 1);

    auto* row = new QWidget(m_frame->content());
    row->setFixedHeight(50);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 10, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addStretch(1);
    ShowGuideCheck = new QCheckBox(row);
    ShowGuideCheck->setObjectName(QStringLiteral("ShowGuideCheck"));
    tv::bindText(ShowGuideCheck, "text", QStringLiteral("ShowGuideButton_IntroWnd"));
    rowLayout->addWidget(ShowGuideCheck, 0, Qt::AlignTop);
    rowLayout->addSpacing(15);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), row);
    closeButton->setObjectName(QStringLiteral("GuideCloseButton"));
    rowLayout->addWidget(closeButton, 0, Qt::AlignTop);
    rowLayout->addSpacing(10);
    grid->addWidget(row);

    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    // Only the user's click writes the setting; the view model's changes come back below.
    connect(ShowGuideCheck, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_viewModel) m_viewModel->setShowIntroWnd(checked);
    });
    // Changes may be raised on the script's thread; the window's context applies them here.
    connect(m_viewModel.get(), &GuideWindowViewModel::PropertyChanged, this, &GuideWindow::onViewModelChanged);
    // The signal reports changes only, so these two calls copy the starting values into the
    // widgets.
    onViewModelChanged(QStringLiteral("DisplayText"));
    onViewModelChanged(QStringLiteral("ShowIntroWnd"));

    // no owner: centred on the primary screen
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        // On an area of 1440x860 that starts at (0, 40), the 420x300 window goes to x = 1020/2 =
        // 510 and y = 40 + 560/2 = 320.
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

GuideWindow::~GuideWindow() {
    // Once ShowGuide has replaced this window, g_current names the newer one and the open flag
    // belongs to that, so a late deletion must leave it alone.
    if (g_current == this) GuideWindowViewModel::setGuideWindowOpen(false);
    // The view model joins its threads; nothing it raises reaches this window any more.
    if (m_viewModel) m_viewModel->disconnect(this);
    m_viewModel.reset();
}

// The signal carries only a property name and the value is read here, so a queued change shows the
// value current at delivery. Other names are ignored.
void GuideWindow::onViewModelChanged(const QString& name) {
    if (!m_viewModel) return;
    if (name == QLatin1String("DisplayText")) {
        GuideTextBlock->setText(m_viewModel->DisplayText());
    } else if (name == QLatin1String("ShowIntroWnd")) {
        const bool on = m_viewModel->ShowIntroWnd();
        // setChecked() does not emit clicked, so a value that came from the view model is not
        // written back to it.
        if (ShowGuideCheck->isChecked() != on) ShowGuideCheck->setChecked(on);
    }
}

void GuideWindow::CloseButton_Click() { close(); }

void GuideWindow::TitleBar_PointerPressed(QMouseEvent* e) {
    try {
        tv::beginMoveDrag(this, e, true);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
    }
}

void GuideWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (!e->isAccepted()) return;
    // close() can be called again before the deferred deletion; the flag keeps Closed to a single
    // emission.
    if (!m_closed) {
        m_closed = true;
        emit Closed();
    }
    // For a window opened by the service, the Closed handler has already made this call during the
    // first close, so OnWindowClosed has to accept being called repeatedly.
    if (m_viewModel) m_viewModel->OnWindowClosed();
}

void GuideWindowService::ShowGuide() {
    if (g_current) {
        GuideWindow* old = g_current;
        old->close();  // its closed handler runs completely here
        g_current = nullptr;
    }
    auto* wnd = new GuideWindow(std::make_unique<GuideWindowViewModel>());
    g_current = wnd;
    GuideWindowViewModel::setGuideWindowOpen(true);
    // Runs directly inside the emit in closeEvent, while the window and its view model still
    // exist. The comparison with g_current keeps an older guide from clearing the entry and flag
    // of a newer one.
    QObject::connect(wnd, &GuideWindow::Closed, wnd, [wnd] {
        if (GuideWindowViewModel* vm = wnd->viewModel()) vm->OnWindowClosed();
        if (g_current == wnd) {
            g_current = nullptr;
            GuideWindowViewModel::setGuideWindowOpen(false);
        }
    });
    wnd->show();
    // Comes last, when the window is connected, recorded as current and shown, so the changes the
    // script raises have somewhere to appear.
    wnd->viewModel()->StartScript();
}

GuideWindow* GuideWindowService::Current() { return g_current.data(); }
