/*
 * Builds the arrow buttons and the timed tip windows that input boxes place beside and below
 * themselves. A bubble belongs to one anchor box, and showFor fills, sizes, places and shows it,
 * then hands back the timer that will hide it. Callers can connect to that timer to act when the
 * showing ends.
 */
#include "controls/SpinParts.h"

#include "controls/DialogFrame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tv {

QPushButton* makeArrowButton(QWidget* parent, char16_t glyph, const QString& objectName) {
    auto* b = new QPushButton(QString(QChar(glyph)), parent);
    b->setObjectName(objectName);
    b->setFixedSize(22, 14);
    // A click leaves the focus in the text box, so no focus-out reaches it; the click handlers
    // have to check typed text themselves.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(false);
    QFont f(iconFontFamily());
    f.setPixelSize(10);
    b->setFont(f);
    b->setFlat(true);
    return b;
}

// The buttons belong to `parent`, but the returned layout has no parent until the caller adds it
// to its own. The column needs 31 pixels of height: two buttons of 14, a gap of 1 and margins of 1
// above and below.
QVBoxLayout* makeArrowColumn(QWidget* parent, QPushButton*& increase, QPushButton*& decrease) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(1);
    increase = makeArrowButton(parent, GlyphArrowUp, QStringLiteral("IncreaseButton"));
    decrease = makeArrowButton(parent, GlyphArrowDown, QStringLiteral("DecreaseButton"));
    column->addWidget(increase, 0, Qt::AlignHCenter);
    column->addWidget(decrease, 0, Qt::AlignHCenter);
    return column;
}

TipBubble::TipBubble(QWidget* anchor, bool dark, const QString& objectName, const QString& textName)
    : QWidget(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_anchor(anchor) {
    setObjectName(objectName);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(textName);
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label);
    if (dark) {
        // Lets what lies behind the window show through outside the label's rounded corners.
        setAttribute(Qt::WA_TranslucentBackground, true);
        setWindowOpacity(0.9);
        m_label->setStyleSheet(QStringLiteral(
            "background: #333333; color: #FFFFFF; border-radius: 4px; padding: 6px; font-size: 12px;"));
    } else {
        m_label->setStyleSheet(QStringLiteral(
            "background: palette(tooltip-base); color: palette(tooltip-text); border: 1px solid #767676; padding: 3px;"));
    }
}

QTimer* TipBubble::showFor(const QString& text, int milliseconds) {
    // The tips of one box at a time: a tip of the box just left would otherwise lie over
    // the next box (and its tips, when the boxes sit one below the other).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<TipBubble*>(w); other && other->m_anchor != m_anchor && other->isVisible()) other->hide();
    m_label->setText(text);
    // The size must follow the new text before the bubble is shown.
    adjustSize();
    move(m_anchor->mapToGlobal(QPoint(0, m_anchor->height() + 4)));
    show();
    raise();
    // each showing closes the bubble when its own time is up
    auto* closer = new QTimer(this);
    closer->setObjectName(QStringLiteral("closeTimer"));
    closer->setSingleShot(true);
    closer->setInterval(milliseconds);
    // This slot is connected before the caller's, so the bubble is already hidden when theirs run.
    // deleteLater keeps the timer alive until they have finished.
    connect(closer, &QTimer::timeout, this, [this, closer] {
        hide();
        closer->deleteLater();
    });
    closer->start();
    return closer;
}

QString TipBubble::text() const { return m_label->text(); }

}  // namespace tv
