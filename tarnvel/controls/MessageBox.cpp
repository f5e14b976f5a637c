/*
 * Shows a message box whose answer arrives through a future, optionally with a timeout and with
 * work running behind a wait bar. Each showing holds one promise in m_pending, and buttons,
 * timeout, dialog closing and destruction all lead to completePending, which answers it once.
 * Countdown and timeout sleep on their own threads and post their effects to the UI thread, where
 * the widgets and the promise are handled. For background work, a second promise waits for both
 * the box's answer and the end of the work.
 */
#include "controls/MessageBox.h"

#include "controls/DialogFrame.h"
#include "base/Clock.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {
QPointer<QWidget> g_mainWindow;
// The shortest timeout that counts: an empty, zero, negative or smaller value shows the box
// without a time limit.
constexpr auto kOneTick = std::chrono::nanoseconds(100);

bool hasTimeout(const MessageBox::Timeout& t) { return t && *t >= kOneTick; }
}  // namespace

void MessageBox::setMainWindow(QWidget* window) { g_mainWindow = window; }

// Falls back to the registered main window when no visible top-level window is active. The result
// is null if none was registered or it has been destroyed, since the pointer is a QPointer.
QWidget* MessageBox::GetActiveWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && w->isActiveWindow() && w->isVisible()) return w;
    }
    return g_mainWindow.data();
}

MessageBox::MessageBox() : QDialog(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setObjectName(QStringLiteral("MessageBox"));
    tv::bindText(this, "windowTitle", QStringLiteral("WindowTitle_MessageBox"));

    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphNotice), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    // Replaces the constraint set by DialogFrame, so the box follows its size hint as text and
    // buttons change and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto* content = new QVBoxLayout(m_frame->content());
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    // the wait bar's row, margins included, takes no room while it is hidden
    m_waitRow = new QWidget(m_frame->content());
    auto* waitRow = new QHBoxLayout(m_waitRow);
    waitRow->setContentsMargins(10, 30, 10, 10);
    m_waitBar = new QProgressBar(m_waitRow);
    m_waitBar->setObjectName(QStringLiteral("waitBar"));
    m_waitBar->setRange(0, 0);  // indeterminate
    m_waitBar->setTextVisible(false);
    m_waitBar->setFixedHeight(20);
    waitRow->addWidget(m_waitBar);
    m_waitRow->hide();
    content->addWidget(m_waitRow);

    m_messageText = new QLabel(m_frame->content());
    m_messageText->setObjectName(QStringLiteral("MessageText"));
    m_messageText->setWordWrap(true);
    m_messageText->setTextFormat(Qt::PlainText);
    auto* textRow = new QHBoxLayout;
    textRow->setContentsMargins(20, 20, 20, 10);
    textRow->addWidget(m_messageText);
    content->addLayout(textRow);

    m_buttonPanel = new QWidget(m_frame->content());
    m_buttonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    auto* buttons = new QHBoxLayout(m_buttonPanel);
    buttons->setContentsMargins(20, 10, 20, 10);
    buttons->setSpacing(20);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), m_buttonPanel);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_okButton = new QPushButton(QStringLiteral("OK"), m_buttonPanel);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_closeButton = new QPushButton(QStringLiteral("Close"), m_buttonPanel);
    m_closeButton->setObjectName(QStringLiteral("CloseButton"));
    for (QPushButton* b : {m_cancelButton, m_okButton, m_closeButton}) {
        // In a dialog, buttons are auto-default unless told otherwise, and the focused one would
        // then take the Enter key. With this off, Enter goes to the default button, OK, while that
        // is visible.
        b->setAutoDefault(false);
        b->setMinimumWidth(70);
        buttons->addWidget(b);
    }
    m_closeButton->hide();
    content->addWidget(m_buttonPanel);

    connect(m_okButton, &QPushButton::clicked, this, &MessageBox::OnOkButtonClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &MessageBox::OnCancelButtonClick);
    connect(m_closeButton, &QPushButton::clicked, this, &MessageBox::OnCloseButtonClick);
    m_okButton->setDefault(true);
}

// Both threads are joined before the members go. A waiter whose box is deleted without being
// closed, for instance along with its owner, still gets an answer here.
MessageBox::~MessageBox() {
    StopCountdown();
    m_timeout.request_stop();
    if (m_timeout.joinable()) m_timeout.join();
    completePending(m_resultText);
}

void MessageBox::OnOkButtonClick() { CloseWithResult(QStringLiteral("OK")); }
void MessageBox::OnCancelButtonClick() { CloseWithResult(QStringLiteral("Cancel")); }
void MessageBox::OnCloseButtonClick() { CloseWithResult(QStringLiteral("Close")); }
void MessageBox::CloseButton_Click() { CloseWithResult(QStringLiteral("Close")); }

void MessageBox::TitleBar_PointerPressed(QMouseEvent* e) {
    try {
        tv::beginMoveDrag(this, e, true);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
    }
}

// Set 1 shows OK and Cancel, 2 shows OK, 3 shows Close, and another value shows no button. While
// processing, the whole panel is hidden. The message must be set before this call, because the
// label's width is measured from its present text.
void MessageBox::SetUIState(bool processing, MessageBoxButtonSet set) {
    if (!ui::isUiThread()) {
        QPointer<MessageBox> self(this);
        ui::post([self, processing, set] {
            if (self) self->SetUIState(processing, set);
        });
        return;
    }
    m_waitRow->setVisible(processing);
    m_buttonPanel->setVisible(!processing);
    m_okButton->setVisible(set == 1 || set == 2);
    m_cancelButton->setVisible(set == 1);
    m_closeButton->setVisible(set == 3);
    fitMessageWidth();
}

// Uses the widest line of the text plus 2 pixels, up to the limit. On a screen with 1920 pixels
// available the limit is 480: a 200-pixel line gives 202, and a 900-pixel line wraps at 480. With
// 500 available the limit is 440.
void MessageBox::fitMessageWidth() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // A long message wraps at a width that still reads as one box of text, not at the
    // screen's edge (a one-line error text would otherwise make a box as wide as the screen).
    constexpr int kReadableWidth = 480;
    const int limit = std::min(kReadableWidth, screen ? std::max(100, screen->availableGeometry().width() - 60) : 800);
    const QFontMetrics fm(m_messageText->font());
    int natural = 0;
    for (const QString& line : m_messageText->text().split(QLatin1Char('\n')))
        natural = std::max(natural, fm.horizontalAdvance(line));
    m_messageText->setFixedWidth(std::min(natural + 2, limit));
}

void MessageBox::completePending(const MessageBoxResult& r) {
    if (m_pending) {
        // The promise leaves the member before it is answered, so a second call, even one from
        // code that the answer sets off, finds nothing pending.
        auto pending = std::move(m_pending);
        pending->addResult(r);
        pending->finish();
        m_timeout.request_stop();
        StopCountdown();
    }
}

// For a visible box, done() already answers the waiter and the last call finds nothing pending.
// For a hidden box done() is skipped, and that last call gives the answer. The result is stored
// first because done() reads it.
void MessageBox::CloseWithResult(const QString& result) {
    m_resultText = result;
    // Closed first, then answered: a waiter that opens the next box at once must not find
    // this one still open (and take it as the new box's owner).
    if (isVisible()) done(result == QLatin1String("OK") ? QDialog::Accepted : QDialog::Rejected);
    completePending(m_resultText);
}

// Also reached when the dialog is dismissed without CloseWithResult, as by the Escape key; the
// waiter then gets whatever m_resultText holds.
void MessageBox::done(int r) {
    m_closed = true;
    StopCountdown();
    QDialog::done(r);
    completePending(m_resultText);
}

void MessageBox::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    fitMessageWidth();
    CenterOnScreen(GetActiveWindow() == this ? nullptr : GetActiveWindow());
}

// The owner just selects the screen; the box is centred on that screen, not over the owner. A 500
// by 200 box on an available area of 1920 by 1040 at the origin goes to (710, 420).
void MessageBox::CenterOnScreen(QWidget* owner) {
    try {
        QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        adjustSize();
        const int w = width() > 0 ? width() : 300;
        const int h = height() > 0 ? height() : 150;
        const QRect area = screen->availableGeometry();
        move(area.left() + static_cast<int>((area.width() - w) * 0.5),
             area.top() + static_cast<int>((area.height() - h) * 0.5));
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("定位 MessageBox 到显示器中央时抛出异常"), ex);
    }
}

void MessageBox::UpdateTitleWithCountdown() {
    setWindowTitle(m_savedTitle + QStringLiteral(" (") + QString::number(m_remainingSeconds) + QStringLiteral("s)"));
}

void MessageBox::StartCountdown(std::chrono::nanoseconds duration) {
    // Fractions are cut off, so 2.9 seconds starts the display at 2.
    m_remainingSeconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    // Read before StopCountdown, which ends the thread. The title is saved just when no countdown
    // was running; otherwise the title saved earlier stays in use.
    const bool running = m_countdown.joinable();
    StopCountdown();
    if (!running) m_savedTitle = windowTitle();
    UpdateTitleWithCountdown();
    const unsigned generation = ++m_countdownGeneration;
    QPointer<MessageBox> self(this);
    const auto start = tv::clock().now();
    m_countdown = std::jthread(tv::guardThread("MessageBoxCountdown", [self, generation, start](std::stop_token stop) {
        for (int k = 1;; ++k) {
            // Each wake-up is reckoned from the start and not from the previous tick, so small
            // delays do not add up.
            if (!tv::clock().sleepUntil(start + std::chrono::seconds(k), stop)) return;
            // The tick is posted because it may call StopCountdown, which joins this thread and so
            // must not run on it.
            ui::post([self, generation] {
                if (self) self->onCountdownTick(generation);
            });
        }
    }));
}

// A tick may still be queued when its countdown has been stopped or replaced; the generation
// number tells it apart. A countdown from 3 shows 3, 2 and 1, and the third tick stops it.
void MessageBox::onCountdownTick(unsigned generation) {
    if (generation != m_countdownGeneration || !m_countdown.joinable()) return;
    --m_remainingSeconds;
    if (m_remainingSeconds > 0)
        UpdateTitleWithCountdown();
    else
        StopCountdown();
}

// Does nothing without a running countdown, which lets several closing paths call it in turn
// without touching the title. Otherwise it puts back the title without the seconds.
void MessageBox::StopCountdown() {
    if (!m_countdown.joinable()) return;
    m_countdown.request_stop();
    m_countdown.join();
    m_countdown = std::jthread();
    ++m_countdownGeneration;
    setWindowTitle(m_savedTitle);
}

QFuture<MessageBoxResult> MessageBox::ShowAndAwaitResultAsync(Timeout timeout) {
    // A wait still open from an earlier showing is answered with no value before its promise is
    // replaced.
    completePending(std::nullopt);
    m_pending = std::make_shared<QPromise<MessageBoxResult>>();
    m_pending->start();
    QFuture<MessageBoxResult> result = m_pending->future();

    QWidget* owner = GetActiveWindow();
    if (owner == this) owner = nullptr;
    CenterOnScreen(owner);
    if (owner && owner->isVisible()) {
        // The flags are passed on because setParent without them would turn the box into a child
        // widget inside the owner. This comes before show(), since setParent hides the widget.
        setParent(owner, windowFlags());
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::NonModal);
    }
    show();

    // The promise is tested again because the box may have been closed while it was being shown,
    // and then no thread is needed.
    if (hasTimeout(timeout) && m_pending) {
        StartCountdown(*timeout);
        QPointer<MessageBox> self(this);
        const auto deadline = tv::clock().now() + std::chrono::duration_cast<tv::Clock::duration>(*timeout);
        // Assigning to a jthread stops and joins the one it held, so a timeout from an earlier
        // showing ends here.
        m_timeout = std::jthread(tv::guardThread("MessageBoxTimeout", [self, deadline](std::stop_token stop) {
            if (!tv::clock().sleepUntil(deadline, stop)) return;
            ui::post([self] {
                // A timeout that arrives after the answer, or after the box is gone, is dropped.
                if (self && self->m_pending) self->CloseWithResult(QStringLiteral("Timeout"));
            });
        }));
    }
    return result;
}

QFuture<MessageBoxResult> MessageBox::ShowModalAsync(const QString& text, MessageBoxButtonSet buttons, Timeout timeout) {
    auto* box = new MessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    // Deletion is deferred to the event loop because finished is emitted inside done(), and
    // CloseWithResult still uses members after that.
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->MessageText()->setText(text);
    box->SetUIState(false, buttons);
    return box->ShowAndAwaitResultAsync(timeout);
}

namespace {
// Joins the box's answer and the end of the work, which may come in either order. Both are
// recorded on the UI thread, so no lock is needed. A user who presses Close early still gets that
// answer, but not before the work has ended.
struct ProcessingState {
    QPromise<MessageBoxResult> outer;
    std::optional<MessageBoxResult> boxResult;
    bool workDone = false;
    void finishIfBoth() {
        if (!boxResult || !workDone) return;
        outer.addResult(*boxResult);
        outer.finish();
    }
};
}  // namespace

// The timeout runs from the showing of the box, so it can close the box while the work goes on;
// the returned future then waits for the work. An empty work function counts as a failure.
QFuture<MessageBoxResult> MessageBox::ShowProcessingModalAsync(const QString& text, std::function<bool()> work,
                                                               const QString& successText, const QString& failureText,
                                                               MessageBoxButtonSet buttons, Timeout timeout) {
    auto state = std::make_shared<ProcessingState>();
    state->outer.start();
    QFuture<MessageBoxResult> result = state->outer.future();

    auto* box = new MessageBox;
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->MessageText()->setText(text);
    box->SetUIState(true, buttons);
    QFuture<MessageBoxResult> shown = box->ShowAndAwaitResultAsync(timeout);
    shown.then(qApp, [state](MessageBoxResult r) {
        state->boxResult = std::move(r);
        state->finishIfBoth();
    });

    QPointer<MessageBox> guard(box);
    auto finishWork = [state, guard, successText, failureText, buttons](bool success) {
        ui::post([state, guard, successText, failureText, buttons, success] {
            // The box may have been closed or deleted while the work ran. Its widgets are then
            // left alone, but the end of the work is still recorded below, or the outer future
            // would not finish.
            if (guard && guard->isVisible() && !guard->m_closed) {
                const QString& shownText = success ? successText : failureText;
                guard->MessageText()->setText(shownText);
                // With no text to show for the outcome, the box closes itself and answers OK or
                // Error.
                if (shownText.trimmed().isEmpty()) {
                    guard->CloseWithResult(success ? QStringLiteral("OK") : QStringLiteral("Error"));
                } else {
                    guard->SetUIState(false, buttons);
                    guard->CenterOnScreen(GetActiveWindow() == guard.data() ? nullptr : GetActiveWindow());
                    // the outcome is for the user to read and answer: in front of whatever
                    // came up while the work ran (a window the work hid and showed again)
                    guard->raise();
                    guard->activateWindow();
                }
            }
            state->workDone = true;
            state->finishIfBoth();
        });
    };
    if (!work) {
        finishWork(false);
    } else {
        // The work runs on a pool thread and so must not touch widgets. An exception counts as
        // failure and is caught here, so that finishWork is still reached.
        QThreadPool::globalInstance()->start([work = std::move(work), finishWork] {
            bool success = false;
            try {
                success = work();
            } catch (const std::exception& ex) {
                Log::Error(QStringLiteral("Processing action in MessageBox failed."), ex);
            } catch (...) {
                Log::Error(QStringLiteral("Processing action in MessageBox failed."));
            }
            finishWork(success);
        });
    }
    return result;
}
