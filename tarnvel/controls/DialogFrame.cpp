/*
 * Builds the frame a window wears in place of the system decoration and starts window moves from
 * its title bar. A press on the bar goes to the window's handler, which can call beginMoveDrag;
 * that applies the variant's tests and runs the current move starter. When the starter reports a
 * refusal, beginMoveDrag leaves the property tvMoveByHand on the window. The title bar reads it as
 * soon as the handler returns and then follows the pointer itself, so the marking must happen
 * inside the handler's call.
 */
#include "controls/DialogFrame.h"

#include "base/CommonFuns.h"
#include "base/Log.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <mutex>
#include <stdexcept>

namespace tv {

// The name comes back whether or not the font could be registered, so callers look for it among
// the installed families first. call_once keeps later calls from registering the file again.
QString iconFontFamily() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = QStringLiteral(":/Assets/AliIconFont/iconfont.ttf");
        if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
    });
    return QStringLiteral("iconfont");
}

namespace {

// The title bar: hands presses to the window's handler and, when the platform refused
// to move the window itself, moves it by hand while the left button is held.
class TitleBar : public QWidget {
public:
    TitleBar(QWidget* window, DialogFrame::PressHandler onPressed, QWidget* parent)
        : QWidget(parent), m_window(window), m_onPressed(std::move(onPressed)) {
        // A plain QWidget subclass does not paint a style sheet background without this attribute,
        // and the bar's gradient comes from the frame's style sheet.
        setAttribute(Qt::WA_StyledBackground, true);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        m_grab = {};
        // The pointer's offset from the window's corner. With the window at (400, 300) and a press
        // at (500, 310) it is (100, 10); moving the pointer to (520, 330) by hand then puts the
        // window at (420, 320).
        if (e->button() == Qt::LeftButton) m_grab = e->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
        m_manual = false;
        // Cleared before the handler runs, so a refusal left by an earlier press cannot start a
        // manual move for this one.
        if (m_window) m_window->setProperty("tvMoveByHand", false);
        if (m_onPressed) m_onPressed(e);
        // the handler marks the window when the platform refused to move it
        m_manual = m_window && m_window->property("tvMoveByHand").toBool() && e->button() == Qt::LeftButton;
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (m_manual && (e->buttons() & Qt::LeftButton)) m_window->move(e->globalPosition().toPoint() - m_grab);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        m_manual = false;
        QWidget::mouseReleaseEvent(e);
    }

private:
    QPointer<QWidget> m_window;
    DialogFrame::PressHandler m_onPressed;
    QPoint m_grab;
    bool m_manual = false;
};

}  // namespace

// Installs the window's top-level layout, so the window must not have one of its own yet. The
// title label starts with the present window title and follows later changes. Both handlers may be
// empty, since they are tested before each call.
DialogFrame::DialogFrame(QWidget* window, QChar glyph, CloseHandler onClose, PressHandler onTitlePressed)
    : QFrame(window) {
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setAttribute(Qt::WA_TranslucentBackground, true);

    setObjectName(QStringLiteral("tvDialogFrame"));
    setStyleSheet(QStringLiteral(
        "#tvDialogFrame { background: #FFFFFF; border: 1px solid #2C2C2E; border-radius: 8px; }"
        "#tvTitleBar { border-top-left-radius: 7px; border-top-right-radius: 7px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2C2C2E, stop:1 #3A3A3C); }"
        "#tvBadge { background: #FF453A; border-radius: 6px; color: #FFFFFF; }"
        "#tvTitle { color: #F5F5F5; background: transparent; }"
        "#tvFrameClose { border: none; padding: 0px; background: transparent; border-radius: 6px;"
        " color: #AAAAAA; font-size: 14px; font-weight: 700; }"
        "#tvFrameClose:hover { background: #FF453A; color: #FFFFFF; }"
        "#tvFrameClose:pressed { background: #D93025; color: #FFFFFF; }"));

    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetDefaultConstraint);
    outer->addWidget(this);

    auto* body = new QVBoxLayout(this);
    // One pixel on each side keeps the title bar off the frame's border; the bar's corner radius
    // of 7 is the frame's 8 less that pixel.
    body->setContentsMargins(1, 1, 1, 1);
    body->setSpacing(0);

    m_titleBar = new TitleBar(window, std::move(onTitlePressed), this);
    m_titleBar->setObjectName(QStringLiteral("tvTitleBar"));
    m_titleBar->setFixedHeight(38);
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(8, 0, 5, 0);
    bar->setSpacing(0);

    // Without the icon font the badge shows a plain sign of the same meaning.
    const bool haveIconFont = QFontDatabase::families().contains(iconFontFamily());
    QString badgeText(glyph);
    if (!haveIconFont) {
        switch (glyph.unicode()) {
        case GlyphGear: badgeText = QStringLiteral("⚙"); break;
        case GlyphInfo: badgeText = QStringLiteral("i"); break;
        default: badgeText = QStringLiteral("!"); break;
        }
    }
    auto* badge = new QLabel(badgeText, m_titleBar);
    badge->setObjectName(QStringLiteral("tvBadge"));
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    QFont iconFont = haveIconFont ? QFont(iconFontFamily()) : badge->font();
    iconFont.setPixelSize(16);
    if (!haveIconFont) iconFont.setBold(true);
    badge->setFont(iconFont);
    bar->addWidget(badge, 0, Qt::AlignVCenter);
    bar->addSpacing(8);

    m_title = new QLabel(window->windowTitle(), m_titleBar);
    m_title->setObjectName(QStringLiteral("tvTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);  // titles may carry document names
    // size, weight and spacing in code: style sheets know no letter spacing
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    m_title->setFont(titleFont);
    bar->addWidget(m_title, 1);
    connect(window, &QWidget::windowTitleChanged, m_title, &QLabel::setText);

    m_close = new QPushButton(QStringLiteral("✕"), m_titleBar);
    m_close->setObjectName(QStringLiteral("tvFrameClose"));
    m_close->setFixedSize(28, 28);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    bar->addSpacing(5);
    bar->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });

    body->addWidget(m_titleBar);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("tvDialogContent"));
    body->addWidget(m_content, 1);
}

namespace {

// A missing native window returns quietly and leaves no mark, while a refusal is thrown so that
// beginMoveDrag can tell it from a move that started.
void systemMove(QWidget* window, QMouseEvent*) {
    QWindow* handle = window->windowHandle();
    if (!handle) return;  // no native window yet: nothing to move
    if (!handle->startSystemMove())
        throw std::logic_error("BeginMoveDrag: the platform cannot start a window move; moving by hand");
}

MoveStarter& moveStarter() {
    static MoveStarter starter = systemMove;
    return starter;
}

}  // namespace

// An empty starter brings the system move back, so beginMoveDrag does not end up calling an empty
// function. Passing the returned value in again undoes the change.
MoveStarter setMoveStarter(MoveStarter starter) {
    MoveStarter previous = std::move(moveStarter());
    moveStarter() = starter ? std::move(starter) : MoveStarter(systemMove);
    return previous;
}

// Under Prompt the starter runs outside the try block, so a refusal reaches the caller and no mark
// is set: the title bar does not move such a window by hand.
void beginMoveDrag(QWidget* window, QMouseEvent* event, DragVariant variant) {
    if (!window || !event || !(event->buttons() & Qt::LeftButton)) return;
    if (variant == DragVariant::Prompt) {
        moveStarter()(window, event);
        return;
    }
    try {
        if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
        if (!window->isVisible()) return;
        if (variant == DragVariant::Common && !window->isActiveWindow()) return;
        moveStarter()(window, event);
    } catch (const std::logic_error& ex) {
        // A logic_error that is not recognised as a refused move is logged as an error and leaves
        // the window where it is, without the manual move.
        if (!commonFuns::IsBeginMoveDragFailure(ex)) {
            Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
            return;
        }
        Log::Information(QStringLiteral("BeginMoveDrag failed and ignored: %1").arg(QString::fromUtf8(ex.what())));
        window->setProperty("tvMoveByHand", true);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
    }
}

void beginMoveDrag(QWidget* window, QMouseEvent* event, bool requireActive) {
    beginMoveDrag(window, event, requireActive ? DragVariant::Common : DragVariant::Settings);
}

}  // namespace tv
