/*
 * Feeds and paints the settings window's special widgets. A note records in m_open that it was
 * asked for, so a change of the active window can hold it back and bring it again until a real
 * hide ends it. The timing list's model hears of changes on the thread that made them, queues one
 * read on the UI thread and answers views from its own copied rows. A colour button paints its
 * face from the parsed colour, while a child label on top paints the caption and its halo.
 */
#include "setwnd/Templates.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "controls/DialogFrame.h"
#include "settings/Config.h"
#include "setwnd/Binding.h"
#include "setwnd/Converters.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <mutex>

namespace tv {

// The anchor is the parent, so the note is destroyed with it, while the window flags still make it
// a window of its own.
YellowTip::YellowTip(QWidget* anchor, bool wide)
    : QFrame(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_anchor(anchor) {
    setObjectName(wide ? QStringLiteral("WideYellowTip") : QStringLiteral("YellowTip"));
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("YellowTipText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFocusPolicy(Qt::NoFocus);
    m_label->setStyleSheet(QStringLiteral("background: #FFF2AB; color: #000000; border: 1px solid #D4B106;"
                                          " border-radius: 4px; padding: 6px 10px;"));
    m_label->setMaximumWidth(wide ? 400 : 240);
    layout->addWidget(m_label);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { followActivation(); });
}

// Resizes but does not move: an open note keeps its corner until the next popUp asks for the place
// again.
void YellowTip::setText(const QString& text) {
    m_label->setText(text);
    adjustSize();
}

QString YellowTip::text() const { return m_label->text(); }

// Sets m_open before the check, so a note that has to wait still counts as open and
// followActivation can show it later. The size is settled before the place, since a placement gets
// the size. Without a placement, an anchor 30 pixels high puts the note at (0, 32) in the anchor's
// coordinates.
void YellowTip::popUp() {
    m_open = true;
    adjustSize();
    move(m_placement ? m_placement(size()) : m_anchor->mapToGlobal(QPoint(0, m_anchor->height() + 2)));
    if (!anchorInFront()) {
        holdBack();
        return;
    }
    show();
    raise();
}

// hide() ends up here too, which is how a hide from outside closes the note for good. Only a hide
// made by holdBack, marked by m_holdingBack, leaves m_open set.
void YellowTip::setVisible(bool visible) {
    if (!visible && !m_holdingBack) m_open = false;
    QFrame::setVisible(visible);
}

void YellowTip::mousePressEvent(QMouseEvent* e) {
    e->accept();
    hide();
}

bool YellowTip::anchorInFront() const {
    // Behind only another window of this program that is in front (a dialog, a picker):
    // the window itself counts, not a tool window sharing its activation. With none of
    // the program's windows active (the system did not say, or another program is in
    // front) the note stays as it was asked.
    const QWidget* active = QApplication::activeWindow();
    return m_anchor->isVisible() && (!active || active == m_anchor->window());
}

// Goes through popUp rather than show, so the place is worked out afresh in case the anchor moved
// while the note was held back.
void YellowTip::followActivation() {
    if (!m_open) return;
    if (anchorInFront()) popUp();
    else holdBack();
}

void YellowTip::holdBack() {
    m_holdingBack = true;
    hide();
    m_holdingBack = false;
}

// The empty text is handled first because the paragraph around it would make a non-empty tool tip.
// Escaping keeps a name with angle brackets literal, and the pre style keeps its spaces and stops
// wrapping.
QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return QString();
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

void keepTabHeadersInOneRow(QTabWidget* tabs) {
    tabs->setTabPosition(QTabWidget::North);
    tabs->setUsesScrollButtons(true);
    // Headers keep their full text, so a row that is too long overflows into the scroll buttons
    // instead of being shortened.
    tabs->setElideMode(Qt::ElideNone);
    tabs->tabBar()->setExpanding(false);
}

TimingFilesModel::TimingFilesModel(Config* config, QObject* parent) : QAbstractTableModel(parent), m_config(config) {
    if (config) {
        // nested changes arrive under the entry's own property names, on whatever thread made them
        m_otherThreads.connect(config, &Config::PropertyChanged, [this](const QString& name) {
            static const QStringList watched{tv::nameOf(Config::Key::Timing_Files), tv::nameOf(TimingFilesCfg::Key::FileTitle),
                                             tv::nameOf(TimingFilesCfg::Key::DocPath), tv::nameOf(TimingFilesCfg::Key::Timing_Duration),
                                             tv::nameOf(TimingFilesCfg::Key::bTiming_Down), tv::nameOf(TimingFilesCfg::Key::bTiming_OnePage)};
            // Matches by name alone. A change of a like-named property elsewhere costs one read,
            // which refresh drops when the rows come out equal.
            if (watched.contains(name)) scheduleRefresh();
        });
    }
    // One key stands for all the headers: the new text is ignored, and the views are told to ask
    // headerData again for sections 0 to 2.
    tv::bindText(this, QStringLiteral("FileTitle_SetWnd"), [this](const QString&) {
        emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    });
    // The first read comes after the connection, so a change made in between still queues a read
    // of its own.
    refresh();
}

void TimingFilesModel::scheduleRefresh() {
    // one queued read for a burst of changes
    if (m_pending->exchange(true)) return;
    QPointer<TimingFilesModel> self(this);
    ui::post([self, pending = m_pending] {
        // Cleared before the read, so a change arriving during the read queues another one;
        // cleared afterwards, that change could be missed. The flag is shared with the posted call
        // because the call may run after the model is gone, when self is null.
        pending->store(false);
        if (self) self->refresh();
    });
}

// The lock covers only the copying and is released before the reset signals, so views can call
// back into the model without holding it. Rows also compare the entry pointer: an entry replaced
// by one with equal values still resets, and entryAt then returns the new one. Settings that are
// gone give an empty list.
void TimingFilesModel::refresh() {
    QList<Row> rows;
    if (m_config) {
        std::lock_guard lock(m_config->Timing_FilesLock);
        for (const TimingFilesCfgPtr& e : m_config->Timing_Files()->snapshot())
            rows.push_back({e, e->FileTitle(), e->DocPath(), e->Timing_Duration(), e->bTiming_Down(), e->bTiming_OnePage()});
    }
    // nothing changed since the last read (a change already read by hand): the selection stays
    if (rows == m_rows) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The result shares ownership, so the entry stays usable even if the settings' list has dropped it
// since the last read.
std::shared_ptr<TimingFilesCfg> TimingFilesModel::entryAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].entry : nullptr;
}

int TimingFilesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int TimingFilesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TimingFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& r = m_rows[index.row()];
    switch (index.column()) {
    case FileColumn:
        // bidirectional formatting characters shown escaped: a name cannot turn itself or
        // its neighbours around ("budget" + U+202E + "slx.pdf" posing as "budgetfdp.xls")
        if (role == Qt::DisplayRole) return Log::EscapedBidi(r.fileTitle);
        // a path is text: escaped inside a paragraph, so the tool tip never reads it as markup
        if (role == Qt::ToolTipRole)
            return r.docPath.isEmpty() ? QVariant() : QVariant(plainToolTip(Log::EscapedBidi(r.docPath)));
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case DurationColumn:
        if (role == Qt::DisplayRole) return SecondsToTimeStringConverter::Convert(r.duration);
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        break;
    case PropertiesColumn:
        if (role == Qt::DisplayRole) return TimingPropertiesConverter::Convert({r.down, r.onePage});
        if (role == Qt::FontRole) return QFont(iconFontFamily());
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        break;
    default: break;
    }
    return {};
}

QVariant TimingFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by section, so the keys must stay in the order of the Column enum, one for each
    // column.
    static const char* keys[] = {"FileTitle_SetWnd", "Duration_SetWnd", "Properties_SetWnd"};
    return section >= 0 && section < ColumnCount ? QVariant(Localizer::Instance()[keys[section]]) : QVariant();
}

Qt::ItemFlags TimingFilesModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

namespace {

// Black letters inside a soft white halo: the halo is the text's outline drawn wide and
// translucent a few times, so the caption reads on any background colour.
class GlowLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting, so the label's alignment setting has no effect here: lines
    // are centred by hand. y is the baseline: with a height of 26, a line height of 16 and an
    // ascent of 12, one line sits at (26 - 16) / 2 + 12 = 17.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QFontMetricsF fm(font());
        const QStringList lines = text().split(QLatin1Char('\n'));
        const qreal lineHeight = fm.height();
        qreal y = (height() - lineHeight * lines.size()) / 2 + fm.ascent();
        for (const QString& line : lines) {
            QPainterPath path;
            path.addText((width() - fm.horizontalAdvance(line)) / 2, y, font(), line);
            // A pen is centred on the outline, so half its width lies outside the letter: 3.5, 2.5
            // and 1.5 pixels. The layers add up towards the letter, and the fill comes last to
            // cover the inner halves.
            for (const auto& [width, alpha] : {std::pair{7.0, 60}, std::pair{5.0, 90}, std::pair{3.0, 200}}) {
                p.strokePath(path, QPen(QColor(255, 255, 255, alpha), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            }
            p.fillPath(path, palette().color(QPalette::WindowText));
            y += lineHeight;
        }
    }
};

}  // namespace

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    m_caption = new GlowLabel(this);
    m_caption->setObjectName(QStringLiteral("ColorCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setTextFormat(Qt::PlainText);
    // The label covers the button's face, so without this it would take the clicks meant for the
    // button.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QPalette p = m_caption->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    // Set for the disabled state as well, or the caption would turn grey there.
    p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::black);
    m_caption->setPalette(p);
    layout->addWidget(m_caption);
    setMinimumHeight(26);
}

// Text that does not parse, the empty text included, leaves m_color invalid, which paintEvent
// takes as the sign for the normal look. The palette is then put back to the default button
// colour, so no earlier colour lingers.
void ColorButton::setColorText(const QString& text) {
    const QColor c = QColor::fromString(text.trimmed());
    m_color = c.isValid() ? c : QColor();
    QPalette p = palette();
    p.setColor(QPalette::Button, m_color.isValid() ? m_color : QPalette().color(QPalette::Button));
    setPalette(p);
    update();
}

void ColorButton::setCaption(const QString& text) {
    m_caption->setText(text);
    // Of the 16 extra pixels the layout margins take 8, leaving 4 on each side of the text for the
    // 3.5 pixels of halo.
    setMinimumWidth(m_caption->sizeHint().width() + 16);
}

// Draws no text: the caption is a child widget and is painted afterwards, on top.
void ColorButton::paintEvent(QPaintEvent* e) {
    if (!m_color.isValid()) {
        QPushButton::paintEvent(e);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel inwards puts the one-pixel border on pixel centres, so its straight edges stay
    // sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(isEnabled() ? QColor(0x70, 0x70, 0x70) : QColor(0xB0, 0xB0, 0xB0), 1));
    // the parsed colour itself: a style sheet of the program may rewrite the palette's button role
    QColor fill = m_color;
    // Disabled wins over pressed. The alpha of 110 replaces the colour's own, so a disabled button
    // looks faded whatever colour was set.
    if (!isEnabled()) fill.setAlpha(110);
    else if (isDown()) fill = fill.darker(115);
    painter.setBrush(fill);
    painter.drawRoundedRect(r, 3, 3);
}

}  // namespace tv
