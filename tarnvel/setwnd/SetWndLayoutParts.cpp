/*
 * Builds the small pieces of the settings window: controls with keyed texts, a left-hand tab
 * strip, a wrapping row and the sound rows. A builder does not set a translated text itself; it
 * registers a key through tv::bindText, which puts the text on the control. Widgets made without a
 * parent belong to nobody until the caller puts them into a layout or tab widget. WrapRow measures
 * and places its widgets with one routine, so the height it reports matches the positions it sets.
 * soundRow() only builds a row; wireSoundRow() must follow before the window reacts to it.
 */
#include "setwnd/SetWndLayoutParts.h"

#include "base/Localizer.h"
#include "controls/NumberUD.h"
#include "setwnd/SetWnd.h"
#include "setwnd/Templates.h"

#include <QCheckBox>
#include <QPointer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QVBoxLayout>
#include <QResizeEvent>

#include <algorithm>

namespace tv::setwnd {

namespace {

template <typename W>
W* keyed(const QString& key, QWidget* parent) {
    auto* w = new W(parent);
    const char* property = "text";
    tv::bindText(w, property, key);
    return w;
}

// Side tabs drawn with level text: each tab is as wide as its text and painted unturned.
class LevelTextTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // For side tabs the base hint is tall and narrow, sized for turned text, so width and height
    // are swapped. A base hint of 24x90 becomes 90x24 and then 90x34, because 34 is the least
    // height.
    QSize tabSizeHint(int index) const override {
        QSize s = QTabBar::tabSizeHint(index);
        s.transpose();
        return s.expandedTo(QSize(0, 34));
    }
    // The tab's shape is drawn as usual, but the style would turn the label. The label therefore
    // gets a rectangle with swapped sides about the same centre, and the painter is turned 90
    // degrees to cancel the style's turn. A 90x34 tab hands the style a 34x90 rectangle, which
    // lands back on the 90x34 tab.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionTab opt;
        for (int i = 0; i < count(); ++i) {
            initStyleOption(&opt, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, opt);
            painter.save();
            QSize s = opt.rect.size();
            s.transpose();
            QRect r(QPoint(), s);
            r.moveCenter(opt.rect.center());
            opt.rect = r;
            const QPoint c = tabRect(i).center();
            painter.translate(c);
            painter.rotate(90);
            painter.translate(-c);
            painter.drawControl(QStyle::CE_TabBarTabLabel, opt);
            painter.restore();
        }
    }
};

}  // namespace

// Plain text format makes a translation containing angle brackets show them as characters instead
// of being read as rich text.
QLabel* keyedLabel(const QString& key, QWidget* parent) {
    auto* l = keyed<QLabel>(key, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}
QPushButton* keyedButton(const QString& key, QWidget* parent) { return keyed<QPushButton>(key, parent); }
QCheckBox* keyedCheck(const QString& key, QWidget* parent) { return keyed<QCheckBox>(key, parent); }
QRadioButton* keyedRadio(const QString& key, QWidget* parent) { return keyed<QRadioButton>(key, parent); }

QPushButton* linkButton(const QString& key, QWidget* parent) {
    QPushButton* b = keyedButton(key, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #0000FF; border: none; background: transparent;"
                                    " padding: 0px; margin: 0px 3px 3px 0px; }"
                                    "QPushButton:hover { text-decoration: underline; }"
                                    "QPushButton:disabled { color: #8080C0; }"));
    return b;
}

tv::ColorButton* colorButton(const QString& key, QWidget* parent) {
    auto* b = new tv::ColorButton(parent);
    tv::bindText(b, key, [b](const QString& t) { b->setCaption(t); });
    return b;
}

NumberUD* numberField(int width, int minimum, int step) {
    auto* n = new NumberUD;
    n->setFixedWidth(width);
    n->setMinimum(minimum);
    n->setIncrement(step);
    return n;
}

// The tab starts with an empty header, which the bound callback fills. The index is looked up at
// each text change, so the right header is found even after tabs were inserted or moved.
void addKeyedTab(QTabWidget* tabs, QWidget* page, const QString& key) {
    const int index = tabs->addTab(page, QString());
    QPointer<QTabWidget> guard(tabs);
    tv::bindText(page, key, [guard, page](const QString& t) {
        if (guard) guard->setTabText(guard->indexOf(page), t);
    });
    Q_UNUSED(index);
}

std::pair<QWidget*, QVBoxLayout*> stackPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);
    return {page, v};
}

LeftTabs::LeftTabs(QWidget* parent) : QTabWidget(parent) {
    // Qt requires the tab bar to be replaced before the first tab is added, so this belongs in the
    // constructor.
    setTabBar(new LevelTextTabBar(this));
    setTabPosition(QTabWidget::West);
    QFont f = tabBar()->font();
    f.setPixelSize(14);
    tabBar()->setFont(f);
    setDocumentMode(false);
}

WrapRow::WrapRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Widgets appear in the order they are added. Add them before the row is shown: a child given to a
// visible parent stays hidden until show() is called, and arrange() skips hidden ones.
void WrapRow::addWidget(QWidget* w) {
    w->setParent(this);
    m_items << w;
    updateGeometry();
}

// Returns the total height for `width`, moving widgets only if `place` is set. At width 200, hints
// of 90x20, 80x30 and 60x20 put two on the first line (98 + 80 = 178) and the third below at y =
// 30 (186 + 60 = 246), giving 50. The x > 0 test lets an overwide widget start a line without
// leaving an empty one above it. With no items the result is 0.
int WrapRow::arrange(int width, bool place) const {
    int x = 0, y = 0, lineHeight = 0;
    for (QWidget* w : m_items) {
        if (w->isHidden()) continue;
        const QSize hint = w->sizeHint();
        if (x > 0 && x + hint.width() > width) {
            x = 0;
            y += lineHeight;
            lineHeight = 0;
        }
        if (place) w->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + 8;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight;
}

QSize WrapRow::sizeHint() const {
    int width = 0, height = 0;
    for (QWidget* w : m_items) {
        width += w->sizeHint().width() + 8;
        height = std::max(height, w->sizeHint().height());
    }
    return {width, height};
}

QSize WrapRow::minimumSizeHint() const {
    int width = 0;
    for (QWidget* w : m_items) width = std::max(width, w->sizeHint().width());
    return {width, heightForWidth(width)};
}

void WrapRow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    arrange(width(), true);
    // Asking for a new layout only when the height is wrong keeps a settled row from triggering
    // layout again and again.
    if (heightForWidth(width()) != height()) updateGeometry();
}

QLabel* wrappedLabel(const QString& key, int width) {
    QLabel* l = keyedLabel(key);
    l->setWordWrap(true);
    l->setFixedWidth(width);
    return l;
}

namespace {

// A list whose shown entry is shortened in the middle when it does not fit, so a long path
// keeps both its start and its file name (marked by the "elideMiddle" property).
class MiddleElidedCombo : public QComboBox {
public:
    MiddleElidedCombo() { setProperty("elideMiddle", true); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        // Only the local style option is shortened; the combo's current text stays whole for code
        // that reads it.
        opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideMiddle, field.width());
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

}  // namespace

SoundRow soundRow(const QString& prefix) {
    SoundRow r;
    r.row = new QWidget;
    r.row->setObjectName(prefix + QStringLiteral("_MusicRow"));
    auto* h = new QHBoxLayout(r.row);
    h->setContentsMargins(20, 0, 0, 0);
    r.list = new MiddleElidedCombo;
    r.list->setObjectName(prefix + QStringLiteral("_MusicF"));
    // The width follows a minimum of 12 characters rather than the longest entry, so a long path
    // cannot widen the window.
    r.list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    r.list->setMinimumContentsLength(12);
    r.browse = keyedButton(QStringLiteral("Browse_SetWnd"));
    r.browse->setObjectName(prefix + QStringLiteral("_MusicB"));
    r.test = keyedButton(QStringLiteral("TestPlay_SetWnd"));
    r.test->setObjectName(prefix + QStringLiteral("_MusicT"));
    h->addWidget(r.list, 1);
    h->addSpacing(5);
    h->addWidget(r.browse);
    h->addSpacing(5);
    h->addWidget(r.test);
    // the list's tool tip is its own selected entry
    QObject::connect(r.list, &QComboBox::currentTextChanged, r.list, [list = r.list](const QString& t) { list->setToolTip(tv::plainToolTip(t)); });
    return r;
}

// The lambdas copy the widget pointers, so `row` may be a temporary. currentIndexChanged also
// fires for changes made by code, so filling the list after this call runs SoundFileSelChanged.
void wireSoundRow(SetWnd* window, const SoundRow& row) {
    QObject::connect(row.list, &QComboBox::currentIndexChanged, window, [window, list = row.list] { window->SoundFileSelChanged(list); });
    QObject::connect(row.browse, &QPushButton::clicked, window, [window, b = row.browse] { window->ChoseMusicFile(b); });
    QObject::connect(row.test, &QPushButton::clicked, window, [window, b = row.test] { window->TestMusic(b); });
}

}  // namespace tv::setwnd
