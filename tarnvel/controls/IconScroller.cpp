/*
 * Keeps a strip of icon buttons in step with a list of items and scrolls it sideways in a scroll
 * area without visible bars. A change to the list emits Changed, which runs rebuild; that throws
 * the old buttons away and makes new ones in list order. The two round buttons act on the hidden
 * scroll bar's value and leave the list alone.
 */
#include "controls/IconScroller.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

// An index outside the list is moved to the nearer end: with three items, 9 appends and -1 inserts
// at the front. RemoveAt instead ignores such an index and emits nothing.
void IconItemList::Insert(int index, const IconItem& item) {
    m_items.insert(std::clamp(index, 0, int(m_items.size())), item);
    emit Changed();
}

void IconItemList::RemoveAt(int index) {
    if (index < 0 || index >= m_items.size()) return;
    m_items.removeAt(index);
    emit Changed();
}

void IconItemList::Clear() {
    m_items.clear();
    emit Changed();
}

namespace {

QPushButton* roundButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFixedSize(24, 24);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; background: transparent;"
                                    " border-radius: 12px; font-size: 14px; }"
                                    "QPushButton:hover { background: #F0F0F0; }"
                                    "QPushButton:pressed { background: #E0E0E0; }"));
    return b;
}

}  // namespace

IconScroller::IconScroller(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("IconScroller"));
    m_items = new IconItemList(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The 24-pixel round buttons sit centred in these columns with 2 pixels free on either side.
    grid->setColumnMinimumWidth(0, 28);
    grid->setColumnMinimumWidth(2, 28);
    grid->setColumnStretch(1, 1);

    m_left = roundButton(QStringLiteral("‹"), QStringLiteral("LeftBtn"), this);
    m_right = roundButton(QStringLiteral("›"), QStringLiteral("RightBtn"), this);
    grid->addWidget(m_left, 0, 0, Qt::AlignCenter);
    grid->addWidget(m_right, 0, 2, Qt::AlignCenter);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("PART_Scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // the bar is hidden but the strip still scrolls
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps the size its layout fixes below. If the area resized it to the viewport,
    // there would be nothing left to scroll.
    m_scroll->setWidgetResizable(false);
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("ItemsPresenter"));
    m_row = new QHBoxLayout(m_strip);
    m_row->setContentsMargins(2, 2, 2, 2);  // each icon sits 2 px inside its 54 px cell
    m_row->setSpacing(4);
    m_row->setSizeConstraint(QLayout::SetFixedSize);
    m_scroll->setWidget(m_strip);
    // Room for one row: a 50-pixel button plus the strip's 2-pixel margins above and below.
    m_scroll->setFixedHeight(54);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, #ItemsPresenter { background: transparent; }"));
    grid->addWidget(m_scroll, 0, 1);

    connect(m_left, &QPushButton::clicked, this, &IconScroller::LeftBtn_Click);
    connect(m_right, &QPushButton::clicked, this, &IconScroller::RightBtn_Click);
    connect(m_items, &IconItemList::Changed, this, &IconScroller::rebuild);
}

void IconScroller::LeftBtn_Click() {
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    bar->setValue(std::max(0, bar->value() - 100));
}

void IconScroller::RightBtn_Click() {
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    bar->setValue(bar->value() + 100);  // the bar keeps it within the strip
}

// Gives the buttons in the order they were created, which is list order because rebuild makes them
// one after another.
QList<QPushButton*> IconScroller::iconButtons() const {
    return m_strip->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void IconScroller::rebuild() {
    for (QPushButton* b : iconButtons()) {
        m_row->removeWidget(b);
        delete b;
    }
    for (int i = 0; i < m_items->Count(); ++i) {
        const IconItem& item = m_items->at(i);
        auto* b = new QPushButton(m_strip);
        b->setObjectName(QStringLiteral("IconItem"));
        b->setFixedSize(50, 50);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; margin: 0px; }"));
        // The picture keeps its proportions, so a 200 by 100 image becomes 48 by 24.
        b->setIcon(QIcon(QPixmap::fromImage(
            item.IconImage.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
        b->setIconSize(QSize(48, 48));
        // shown as escaped text in a paragraph: it wraps, and a description that looks like markup stays text
        b->setToolTip(QStringLiteral("<p>%1</p>").arg(item.Description.toHtmlEscaped()));
        m_row->addWidget(b);
        // A child made under a parent that is already visible stays hidden until shown, and a
        // hidden widget gets no room in the layout.
        b->show();
    }
    // Makes the new width count at once: three icons need 3 * 50 + 2 * 4 + 2 * 2 = 162 pixels.
    m_strip->adjustSize();
}
