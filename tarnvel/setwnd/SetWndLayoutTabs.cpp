// The settings window's view, continued: the Appearance, Controls, Slide number and
// Other tabs.

#include "setwnd/SetWnd.h"

#include "base/Localizer.h"
#include "controls/NumberUD.h"
#include "settings/ColorScheme.h"
#include "settings/Config.h"
#include "setwnd/Binding.h"
#include "setwnd/Converters.h"
#include "setwnd/SetWndLayoutParts.h"
#include "setwnd/Templates.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace tv::setwnd;
using Key = Config::Key;

namespace {

// Fixes both the minimum and the maximum width, which is why a caller wanting a growing list has
// to reset both. With an empty name the object name is left unset and can be given later.
QComboBox* list(int width, const QString& name = QString()) {
    auto* c = new QComboBox;
    c->setFixedWidth(width);
    if (!name.isEmpty()) c->setObjectName(name);
    return c;
}

// Runs `entered`/`left` as the pointer enters and leaves the watched widget.
class HoverWatch : public QObject {
public:
    // The watched widget becomes the parent, so the watch is deleted with it and the creator need
    // not keep a pointer. Both callbacks must be set, since calling an empty std::function throws.
    HoverWatch(QWidget* w, std::function<void()> entered, std::function<void()> left)
        : QObject(w), m_entered(std::move(entered)), m_left(std::move(left)) {
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Enter) m_entered();
        else if (e->type() == QEvent::Leave) m_left();
        // Returning false passes the event on, so the widget still gets its own enter and leave
        // handling, such as hover styling.
        return false;
    }

private:
    std::function<void()> m_entered, m_left;
};

}  // namespace

// Builds the page from top to bottom as rows in one vertical layout and returns it without a
// parent, so the caller takes ownership. m_binder is dereferenced at once and m_config is captured
// by bindings that run later, so both must exist before this call, and the config must outlive the
// bindings.
QWidget* SetWnd::buildAppearanceTab() {
    tv::SettingsBinder& bind = *m_binder;
    Config* c = m_config;
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 5, 10, 5);
    v->setSpacing(6);

    // colours
    auto* colours = new QGridLayout;
    colours->setHorizontalSpacing(6);
    colours->setVerticalSpacing(6);
    auto* schemeLabel = keyedLabel(QStringLiteral("ColorScheme_SetWnd"));
    colours->addWidget(schemeLabel, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    ColorSchemeSel = list(180, QStringLiteral("ColorSchemeSel"));
    // at least 180, and as wide as the longest scheme name of the language needs
    ColorSchemeSel->setMinimumWidth(180);
    ColorSchemeSel->setMaximumWidth(QWIDGETSIZE_MAX);
    // list() fixed the width at 180. With the upper limit lifted, this policy lets the list grow
    // to its longest entry, while the minimum of 180 still holds.
    ColorSchemeSel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // This signal reports selections made by code as well as by the user, so ColorSchemeSelChanged
    // can run without anyone touching the list.
    connect(ColorSchemeSel, &QComboBox::currentIndexChanged, this, &SetWnd::ColorSchemeSelChanged);
    colours->addWidget(ColorSchemeSel, 1, 0);
    // One entry per colour button: the text key, the setting shown, the getter that reads it, the
    // handler for a click, and the cell in the grid. Adding a colour means adding an entry here
    // and its setting to the scheme list's binding below, or the scheme name would not follow that
    // colour.
    struct Colour {
        const char* key;
        Key setting;
        QString (Config::*get)() const;
        void (SetWnd::*click)();
        int row, column;
    };
    const Colour buttons[] = {
        {"ForegroundColor_SetWnd", Key::WndForeColor, &Config::WndForeColor, &SetWnd::OnWndForeColorClick, 0, 1},
        {"BackgroundColor_SetWnd", Key::WndBackColor, &Config::WndBackColor, &SetWnd::OnWndBackColorClick, 1, 1},
        {"AlertForeground_SetWnd", Key::AlertForeColor, &Config::AlertForeColor, &SetWnd::OnWndAlertColorClick, 0, 3},
        {"AlertBackground_SetWnd", Key::AlertBackColor, &Config::AlertBackColor, &SetWnd::OnWndAlertBGColorClick, 1, 3},
        {"BlinkBackgroundColor_SetWnd", Key::BlinkBackColor, &Config::BlinkBackColor, &SetWnd::OnWndBGBlinkColorClick, 0, 4}};
    for (const Colour& b : buttons) {
        tv::ColorButton* button = colorButton(QString::fromLatin1(b.key));
        button->setObjectName(tv::nameOf(b.setting) + QStringLiteral("Button"));
        // The button only displays the setting; a new colour comes in through the click handler.
        // The getter is copied into the lambda because `b` refers to the local table, which is
        // gone by the time the binding runs again.
        bind.oneWay(button, {tv::nameOf(b.setting)}, [button, c, get = b.get] { button->setColorText((c->*get)()); });
        connect(button, &QPushButton::clicked, this, b.click);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The button in column 4 spans both rows. With row minimums of 34 and a spacing of 6 it is
        // at least 34 + 6 + 34 = 74 high, while the others fill one cell each.
        if (b.column == 4) colours->addWidget(button, 0, 4, 2, 1);
        else colours->addWidget(button, b.row, b.column);
    }
    for (int row = 0; row < 2; ++row) {
        // copying a colour across is not offered
        auto* sync = new QPushButton(QStringLiteral(">"));
        sync->setFixedSize(16, 25);
        // An explicit hide() keeps the button hidden when the page is shown later, and a hidden
        // widget takes up no room in the grid cell.
        sync->hide();
        // Row 0 holds the foreground buttons and row 1 the background buttons, so the handler is
        // picked by row.
        connect(sync, &QPushButton::clicked, this, row == 0 ? &SetWnd::SyncForeColor : &SetWnd::SyncBackColor);
        colours->addWidget(sync, row, 2);
    }
    colours->setRowMinimumHeight(0, 34);
    colours->setRowMinimumHeight(1, 34);
    v->addLayout(colours);
    // the scheme list follows the five colours, whoever changes them
    bind.oneWay(ColorSchemeSel,
                {tv::nameOf(Key::WndBackColor), tv::nameOf(Key::WndForeColor), tv::nameOf(Key::AlertBackColor),
                 tv::nameOf(Key::AlertForeColor), tv::nameOf(Key::BlinkBackColor)},
                [this] { updateColorSchemeName(); });

    // window and font
    auto* windowRow = new QHBoxLayout;
    QCheckBox* fixedWnd = keyedCheck(QStringLiteral("FixedWindow_SetWnd"));
    bind.checked(fixedWnd, Key::FixedWnd);
    windowRow->addWidget(fixedWnd);
    windowRow->addSpacing(10);
    windowRow->addWidget(keyedLabel(QStringLiteral("Width_SetWnd")));
    NumberUD* width = numberField(70, 30, 10);
    width->setObjectName(QStringLiteral("WndWidth"));
    // The width is one field inside the WndRect setting and has no key of its own, so it is bound
    // through a nested source. The height below shares the same rectangle and changes a different
    // field of it.
    bind.value(width, tv::nestedSource(c, Key::WndRect, WindowRect::Key::Width));
    windowRow->addWidget(width);
    windowRow->addSpacing(10);
    windowRow->addWidget(keyedLabel(QStringLiteral("Height_SetWnd")));
    NumberUD* height = numberField(70, 30, 10);
    height->setObjectName(QStringLiteral("WndHeight"));
    bind.value(height, tv::nestedSource(c, Key::WndRect, WindowRect::Key::Height));
    windowRow->addWidget(height);
    windowRow->addStretch(1);
    v->addLayout(windowRow);

    auto* fontRow = new QHBoxLayout;
    QCheckBox* fixedFont = keyedCheck(QStringLiteral("FixedFont_SetWnd"));
    bind.checked(fixedFont, Key::FixedFont);
    fontRow->addWidget(fixedFont);
    fontRow->addSpacing(10);
    QPushButton* font = keyedButton(QStringLiteral("SetFont_SetWnd"));
    connect(font, &QPushButton::clicked, this, &SetWnd::OnSelectFont);
    fontRow->addWidget(font);
    fontRow->addSpacing(10);
    fontRow->addWidget(keyedLabel(QStringLiteral("Appearance_SetWnd")));
    WndShapeOptionsComboBox = list(140, QStringLiteral("WndShapeOptionsComboBox"));
    // The list is filled before it is bound, because a combo box can only select an entry it
    // already holds. The same order is kept for the other lists on these tabs.
    tv::SettingsBinder::fill(WndShapeOptionsComboBox, WndShapeOptions());
    // The setting is bound to the entry's position, not its text. Reordering WndShapeOptions() or
    // inserting in the middle would give an already stored value another meaning, so new shapes
    // belong at the end.
    bind.index(WndShapeOptionsComboBox, Key::WndShape);
    fontRow->addWidget(WndShapeOptionsComboBox);
    fontRow->addStretch(1);
    v->addLayout(fontRow);

    // opacities
    auto* opacityRow = new QHBoxLayout;
    // Builds one label, slider and number, and stores the new slider in the member passed as
    // `field`. The number label's object name comes from the slider's: "sliderBG" gives
    // "sliderBGValue". The lambda captures locals by reference, so it must not be kept beyond this
    // method.
    auto slider = [&](const char* labelKey, const char* name, QSlider*& field, Key key) {
        opacityRow->addWidget(keyedLabel(QString::fromLatin1(labelKey)));
        opacityRow->addSpacing(15);
        field = new QSlider(Qt::Horizontal);
        field->setObjectName(QLatin1String(name));
        // The range has to be set before the binding below, because a slider clamps what it is
        // given: with the default range a stored 100 would show as 99.
        field->setRange(0, 100);  // QSlider's own default is 0-99
        field->setFixedWidth(80);
        auto* value = new QLabel;
        value->setObjectName(QStringLiteral("%1Value").arg(QLatin1String(name)));
        value->setMinimumWidth(28);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        bind.value(field, key);
        // the value text follows the slider, also when the settings moved it
        connect(field, &QSlider::valueChanged, value, [value](int v) { value->setText(QString::number(v)); });
        // valueChanged stays silent when the slider is set to the value it already has, which is 0
        // for a new one, so the text is also refreshed from the settings side. The text comes from
        // the slider, so `field` is bound first. Capturing `field` copies the pointer, not the
        // reference parameter, and it therefore outlives this helper.
        bind.oneWay(value, {tv::nameOf(key)},
                    [value, field] { value->setText(QString::number(field->value())); });
        opacityRow->addWidget(field);
        opacityRow->addWidget(value);
    };
    slider("bgOpacity_SetWnd", "sliderBG", sliderBG, Key::bgOpacity);
    opacityRow->addSpacing(15);
    slider("fgOpacity_SetWnd", "sliderFG", sliderFG, Key::fgOpacity);
    opacityRow->addStretch(1);
    v->addLayout(opacityRow);

    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(keyedLabel(QStringLiteral("BlinkStyle_SetWnd")));
    BlinkStyleComboBox = list(200, QStringLiteral("BlinkStyleComboBox"));
    tv::SettingsBinder::fill(BlinkStyleComboBox, BlinkStyles());
    // Bound by position like the window shape, so the order of BlinkStyles() is part of what gets
    // stored.
    bind.index(BlinkStyleComboBox, Key::BlinkStyle);
    styleRow->addWidget(BlinkStyleComboBox);
    styleRow->addSpacing(10);
    QPushButton* preview = keyedButton(QStringLiteral("BlinkStylePreview_SetWnd"));
    connect(preview, &QPushButton::clicked, this, &SetWnd::OnStylePreview);
    styleRow->addWidget(preview);
    styleRow->addStretch(1);
    v->addLayout(styleRow);

    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(keyedLabel(QStringLiteral("BlinkFrequency_SetWnd")));
    rateRow->addSpacing(20);
    rateRow->addWidget(keyedLabel(QStringLiteral("BlinkShowMS_SetWnd")));
    // Both blink times share the same limits: no less than 100, in steps of 10.
    NumberUD* show = numberField(80, 100, 10);
    bind.value(show, Key::BlinkShowMS);
    rateRow->addWidget(show);
    rateRow->addSpacing(20);
    rateRow->addWidget(keyedLabel(QStringLiteral("BlinkHideMS_SetWnd")));
    NumberUD* hide = numberField(80, 100, 10);
    bind.value(hide, Key::BlinkHideMS);
    rateRow->addWidget(hide);
    rateRow->addStretch(1);
    v->addLayout(rateRow);

    auto* prefixRow = new QHBoxLayout;
    prefixRow->setSpacing(20);
    prefixRow->addWidget(keyedLabel(QStringLiteral("OvertimePrefix_SetWnd")));
    m_overTimePrefixList = list(80, QStringLiteral("OverTimePrefixList"));
    // The opened list shows at most five entries and scrolls for the rest.
    m_overTimePrefixList->setMaxVisibleItems(5);
    tv::SettingsBinder::fill(m_overTimePrefixList, OverTimePrefixOptions());
    // Here the entry's text is bound, not its position, so OverTimePrefixOptions() can be
    // reordered without changing a stored choice. Rewording an entry, however, leaves the old
    // stored text without a match in the list.
    bind.text(m_overTimePrefixList, Key::OverTimePrefix);
    prefixRow->addWidget(m_overTimePrefixList);
    prefixRow->addStretch(1);
    v->addLayout(prefixRow);
    // The stretch takes the spare height, so the rows stay together at the top.
    v->addStretch(1);
    return page;
}

// One check box switches a panel that holds the mode radios, a grid of three key rows and the menu
// option. Inside the panel, each key list has its own condition on top of that. As with the other
// tabs, the page is returned without a parent and needs m_binder and m_config set.
QWidget* SetWnd::buildControlsTab() {
    tv::SettingsBinder& bind = *m_binder;
    Config* c = m_config;
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 5, 10, 10);
    ManualCtrolCheck = keyedCheck(QStringLiteral("EnableLocalManualControl_SetWnd"));
    ManualCtrolCheck->setObjectName(QStringLiteral("ManualCtrolCheck"));
    bind.checked(ManualCtrolCheck, Key::EnabelManualCtrol);
    v->addWidget(ManualCtrolCheck);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("ManualPanel"));
    // Qt disables the children of a disabled widget, so this single binding governs the whole
    // panel. The enabling rules set further down only show their effect while the panel is on.
    bind.enabled(panel, {tv::nameOf(Key::EnabelManualCtrol)}, [c] { return c->EnabelManualCtrol(); });
    auto* p = new QVBoxLayout(panel);
    p->setContentsMargins(20, 10, 10, 10);
    p->setSpacing(5);
    p->addWidget(keyedLabel(QStringLiteral("ControlMode_SetWnd")));
    auto* group = new QButtonGroup(panel);
    auto* semi = keyedRadio(QStringLiteral("SemiManual_SetWnd"));
    rbFullManual = keyedRadio(QStringLiteral("FullManual_SetWnd"));
    rbFullManual->setObjectName(QStringLiteral("rbFullManual"));
    // The two radios show a CleanMode, which is read and written through the window's own methods
    // rather than bound to a key directly. The source is tied to cleanManualCtrol, so a change of
    // that setting is what makes the radios read the mode again.
    const tv::BindingSource modeSource{QStringLiteral("cleanManualMode"), {tv::nameOf(Key::cleanManualCtrol)},
                                       [this] { return QVariant::fromValue(cleanManualMode()); },
                                       [this](const QVariant& v) { setcleanManualMode(v.value<CleanMode>()); }};
    for (auto [button, value] : {std::pair{semi, CleanMode::SemiManual}, std::pair{rbFullManual, CleanMode::FullManual}}) {
        group->addButton(button);
        // The tag carries the mode on the button itself, so a handler given only the button can
        // tell which mode it stands for.
        button->setProperty("tag", QVariant::fromValue(value));
        bind.radio(button, modeSource, QVariant::fromValue(value));
        // Switching modes toggles both radios, one off and one on, so RadioButton_Checked runs
        // twice for a single switch. It also runs when a binding moves the selection, not just on
        // a click.
        connect(button, &QRadioButton::toggled, this, [this, button] { RadioButton_Checked(button); });
        p->addWidget(button);
    }

    auto* keys = new QWidget;
    keys->setFixedHeight(100);
    auto* grid = new QGridLayout(keys);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Makes one check box with a key list, hands both back through the reference parameters and
    // returns the row holding them. `leftMargin` is the gap between the box and the list. No
    // binding is made here, because the three rows follow different rules.
    auto keyRow = [&](const char* key, int leftMargin, QCheckBox*& box, QComboBox*& keyList) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        box = keyedCheck(QString::fromLatin1(key));
        h->addWidget(box);
        h->addSpacing(leftMargin);
        keyList = list(100);
        tv::SettingsBinder::fill(keyList, controlsKey());
        // The lists are collected in creation order: start/stop, pause, reset. Code that goes
        // through m_keyLists by position depends on the order of the calls below.
        m_keyLists << keyList;
        h->addWidget(keyList);
        h->addStretch(1);
        return row;
    };
    QCheckBox *pauseBox = nullptr, *resetBox = nullptr;
    QComboBox *startKey = nullptr, *pauseKey = nullptr, *resetKey = nullptr;
    // The member cbStartStop is assigned inside this call, so the lines that use it have to come
    // after it.
    QWidget* startRow = keyRow("StartStop_SetWnd", 5, cbStartStop, startKey);
    cbStartStop->setObjectName(QStringLiteral("cbStartStop"));
    // it shows whether its row is in use and takes no input
    cbStartStop->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Ignoring the mouse is not enough: a box that can take focus could still be toggled with the
    // space bar.
    cbStartStop->setFocusPolicy(Qt::NoFocus);
    // The rules for this row read both settings, so both names are listed. With one left out,
    // changing that setting alone would leave the box or the list out of date.
    const QStringList modeNames{tv::nameOf(Key::cleanManualCtrol), tv::nameOf(Key::EnabelManualCtrol)};
    // The row follows cleanManualCtrol alone, while the tick and the key list need manual control
    // as well. With cleanManualCtrol on and manual control off, the row's own rule says enabled,
    // yet the box is unticked, the list is off, and the panel disables everything anyway.
    bind.enabled(startRow, modeNames, [c] { return c->cleanManualCtrol(); });
    bind.oneWay(cbStartStop, modeNames, [box = cbStartStop, c] { box->setChecked(c->EnabelManualCtrol() && c->cleanManualCtrol()); });
    bind.enabled(startKey, modeNames, [c] { return c->EnabelManualCtrol() && c->cleanManualCtrol(); });
    startKey->setObjectName(QStringLiteral("StartStopKeyList"));
    bind.text(startKey, Key::StartStopKey);
    grid->addWidget(startRow, 0, 0);

    QWidget* pauseRow = keyRow("PauseResume_SetWnd", 5, pauseBox, pauseKey);
    // Unlike the start/stop box, this one is a real input: it is bound both ways to its own
    // setting, and the key list beside it can only be used while it is ticked. The reset row works
    // the same way.
    bind.checked(pauseBox, Key::EnablePauseToggle);
    bind.enabled(pauseKey, {tv::nameOf(Key::EnablePauseToggle)}, [c] { return c->EnablePauseToggle(); });
    bind.text(pauseKey, Key::ToggleKey);
    grid->addWidget(pauseRow, 0, 1);

    QWidget* resetRow = keyRow("ManualReset_SetWnd", 10, resetBox, resetKey);
    bind.checked(resetBox, Key::EnableReset);
    bind.enabled(resetKey, {tv::nameOf(Key::EnableReset)}, [c] { return c->EnableReset(); });
    bind.text(resetKey, Key::ResetKey);
    grid->addWidget(resetRow, 1, 0);
    p->addWidget(keys);

    QCheckBox* intoMenu = keyedCheck(QStringLiteral("AddControlsToContextMenu_SetWnd"));
    bind.checked(intoMenu, Key::EnableIntoMenu);
    p->addWidget(intoMenu);
    v->addWidget(panel);
    v->addStretch(1);
    return page;
}

// Everything about slide numbers sits in a panel that follows one check box, except the add-in
// button below it. The panels for Windows and for the Mac are both built on every platform, and
// neither is hidden in this method, so their member pointers are set everywhere.
QWidget* SetWnd::buildSlideNumberTab() {
    tv::SettingsBinder& bind = *m_binder;
    Config* c = m_config;
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 5, 10, 10);
    EnablePageInfo = keyedCheck(QStringLiteral("EnablePageNumberPrompt_SetWnd"));
    EnablePageInfo->setObjectName(QStringLiteral("EnablePageInfo"));
    bind.checked(EnablePageInfo, Key::EnablePageInfo);
    // toggled also fires when the binding changes the box, so PageIDEnableChange runs for changes
    // coming from the settings and not just for clicks.
    connect(EnablePageInfo, &QCheckBox::toggled, this, &SetWnd::PageIDEnableChange);
    v->addWidget(EnablePageInfo);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("PageInfoPanel"));
    bind.enabled(panel, {tv::nameOf(Key::EnablePageInfo)}, [c] { return c->EnablePageInfo(); });
    auto* p = new QVBoxLayout(panel);
    p->setContentsMargins(20, 10, 10, 10);
    p->setSpacing(5);

    PageAddinPanel_Win = new QWidget;
    PageAddinPanel_Win->setObjectName(QStringLiteral("PageAddinPanel_Win"));
    auto* win = new QVBoxLayout(PageAddinPanel_Win);
    win->setContentsMargins(0, 0, 0, 0);
    win->setSpacing(5);
    win->addWidget(wrappedLabel(QStringLiteral("InstallPPTAddinFirstTime_SetWnd"), 520));
    // Link texts differ in length between languages, so the links go into a wrapping row, where a
    // long one moves to the next line instead of being cut off.
    auto* winLinks = new WrapRow;
    setupMicrosoftPPTAddinBTN = linkButton(QStringLiteral("InstallMicrosoftPowerPointAddin_SetWnd"));
    setupMicrosoftPPTAddinBTN->setObjectName(QStringLiteral("setupMicrosoftPPTAddinBTN"));
    connect(setupMicrosoftPPTAddinBTN, &QPushButton::clicked, this, &SetWnd::BClick_SetupPPTAddin);
    setupWPSPPTAddinBTN = linkButton(QStringLiteral("InstallKingsoftWPSAddin_SetWnd"));
    setupWPSPPTAddinBTN->setObjectName(QStringLiteral("setupWPSPPTAddinBTN"));
    connect(setupWPSPPTAddinBTN, &QPushButton::clicked, this, &SetWnd::BClick_SetupWPPAddin);
    winLinks->addWidget(setupMicrosoftPPTAddinBTN);
    winLinks->addWidget(setupWPSPPTAddinBTN);
    win->addWidget(winLinks);
    win->addWidget(wrappedLabel(QStringLiteral("AddinInstallationNote_SetWnd"), 520));
    p->addWidget(PageAddinPanel_Win);

    PageAddinPanel_Mac = new QWidget;
    PageAddinPanel_Mac->setObjectName(QStringLiteral("PageAddinPanel_Mac"));
    auto* mac = new QVBoxLayout(PageAddinPanel_Mac);
    mac->setContentsMargins(0, 0, 0, 0);
    mac->setSpacing(5);
    mac->addWidget(wrappedLabel(QStringLiteral("AddinInstallationNote_Mac_SetWnd"), 520));
    auto* macLinks = new WrapRow;
    // Builds one link with its own note and returns the button, so the caller can keep it in a
    // member. `clicked` does not say which button was pressed, so a lambda passes the button to
    // the handler. The values it needs are captured by copy, because this helper's parameters are
    // gone when the click comes.
    auto permission = [&](const char* key, const char* name, const char* noteKey, void (SetWnd::*handler)(QWidget*)) {
        QPushButton* b = linkButton(QString::fromLatin1(key));
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, b, handler] { (this->*handler)(b); });
        // the handler opens and closes the button's note
        auto* tip = new tv::YellowTip(b);
        // The handler is given just the button and can reach the note through this property. It is
        // stored as a QObject pointer, so it has to be read back as that type and then cast.
        b->setProperty("flyout", QVariant::fromValue<QObject*>(tip));
        // The addition is plain declarations with no selector, so the label's existing style sheet
        // has to be plain declarations too, ending in a semicolon. Appended to a sheet made of
        // selector rules, it would not parse.
        tip->label()->setStyleSheet(tip->label()->styleSheet() + QStringLiteral(" color: #5C4B00; font-weight: 500;"));
        tv::bindText(tip, QString::fromLatin1(noteKey), [tip](const QString& t) { tip->setText(t); });
        macLinks->addWidget(b);
        return b;
    };
    EnableMicrosoftPPTPri = permission("EnableMicrosoftPPTPri_Mac", "EnableMicrosoftPPTPri", "PPTPri_Mac_SetWnd", &SetWnd::BClick_EnableMicrosoftPPTPri);
    EnableMacKeyNotePri = permission("EnableMacKeyNotePri_Mac", "EnableMacKeyNotePri", "KeyNotePri_Mac_SetWnd", &SetWnd::BClick_EnableMacKeyNotePri);
    ResetPri = permission("ResetPri_Mac", "ResetPri", "ResetPri_Mac_SetWnd", &SetWnd::BClick_ResetPri);
    mac->addWidget(macLinks);
    p->addWidget(PageAddinPanel_Mac);

    auto* styleRow = new QHBoxLayout;
    styleRow->setContentsMargins(0, 10, 0, 0);
    styleRow->addWidget(keyedLabel(QStringLiteral("DisplayStyle_SetWnd")));
    pageShowOptionsComboBox = list(130, QStringLiteral("pageShowOptionsComboBox"));
    tv::SettingsBinder::fill(pageShowOptionsComboBox, pageShowOptions());
    // Style and position are both bound by index, so the orders of pageShowOptions() and
    // pageShowWhere() must stay as they are for stored values to keep their meaning.
    bind.index(pageShowOptionsComboBox, Key::PageShowStyle);
    styleRow->addWidget(pageShowOptionsComboBox);
    styleRow->addSpacing(20);
    styleRow->addWidget(keyedLabel(QStringLiteral("DisplayPosition_SetWnd")));
    pageShowWhereComboBox = list(130, QStringLiteral("pageShowWhereComboBox"));
    tv::SettingsBinder::fill(pageShowWhereComboBox, pageShowWhere());
    bind.index(pageShowWhereComboBox, Key::PageShowWhere);
    styleRow->addWidget(pageShowWhereComboBox);
    styleRow->addStretch(1);
    p->addLayout(styleRow);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(0, 10, 0, 0);
    sizeRow->addWidget(keyedLabel(QStringLiteral("DisplayWidth_SetWnd")));
    // Both sizes of the slide number start at 20 and move in steps of 5.
    NumberUD* w = numberField(70, 20, 5);
    w->setObjectName(QStringLiteral("PageInfoWidth"));
    bind.value(w, Key::PageInfoWidth);
    sizeRow->addWidget(w);
    sizeRow->addSpacing(20);
    sizeRow->addWidget(keyedLabel(QStringLiteral("DisplayHeight_SetWnd")));
    NumberUD* h = numberField(70, 20, 5);
    h->setObjectName(QStringLiteral("PageInfoHeight"));
    bind.value(h, Key::PageInfoHeight);
    sizeRow->addWidget(h);
    sizeRow->addSpacing(20);
    QPushButton* font = keyedButton(QStringLiteral("SetFont_SetWnd"));
    connect(font, &QPushButton::clicked, this, &SetWnd::OnPageInfoFontClick);
    sizeRow->addWidget(font);
    sizeRow->addStretch(1);
    p->addLayout(sizeRow);
    v->addWidget(panel);

    // below the panel and not governed by it
    auto* check = new tv::ColorButton;
    // The local pointer keeps the tv::ColorButton type, whose colour and caption calls the binding
    // below uses.
    PluginCheckBTN = check;
    PluginCheckBTN->setObjectName(QStringLiteral("PluginCheckBTN"));
    PluginCheckBTN->setFixedWidth(220);
    // Colour and caption are derived from the same state in one callback, so a change of
    // AddinState updates them together. The caption comes from the converter and not from a text
    // key, so a change of language alone does not run this callback.
    bind.oneWay(PluginCheckBTN, {tv::nameOf(Key::AddinState)}, [check, c] {
        check->setColorText(AddinColorConverter::Convert(c->AddinState()).toString());
        check->setCaption(AddinInfoConverter::Convert(c->AddinState()).toString());
    });
    connect(PluginCheckBTN, &QPushButton::clicked, this, &SetWnd::OnPluginCheckBTNClick);
    auto* checkRow = new QHBoxLayout;
    // The left margin of 20 matches the panel's, so the button lines up with the controls above it
    // although it is not inside the panel.
    checkRow->setContentsMargins(20, 20, 0, 0);
    checkRow->addWidget(PluginCheckBTN);
    checkRow->addStretch(1);
    v->addLayout(checkRow);
    v->addStretch(1);
    return page;
}

// Collects the language, the presentation program, the introduction and the permission reset as
// separate rows. The language, program and reset rows are widgets of their own rather than bare
// layouts, so each can be shown or hidden as a whole.
QWidget* SetWnd::buildOtherTab() {
    tv::SettingsBinder& bind = *m_binder;
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(10);

    LanSelPanel = new QWidget;
    LanSelPanel->setObjectName(QStringLiteral("LanSelPanel"));
    auto* lan = new QHBoxLayout(LanSelPanel);
    lan->setContentsMargins(0, 0, 0, 0);
    lan->setSpacing(5);
    lan->addWidget(keyedLabel(QStringLiteral("Language_SetWnd")));
    lan->addSpacing(5);
    m_languageList = list(150, QStringLiteral("LanguageList"));
    tv::SettingsBinder::fill(m_languageList, LanguagesOptions());
    // The two converters translate between the stored value and the text shown: the first prepares
    // the setting for the list, the second turns the chosen entry back for storing. What the first
    // returns has to match an entry of LanguagesOptions() exactly, or nothing in the list is
    // selected.
    bind.text(m_languageList, Key::LanguageSel,
              [](const QVariant& v) { return LanguageConverter::Convert(v); },
              [](const QVariant& v) { return LanguageConverter::ConvertBack(v); });
    lan->addWidget(m_languageList);
    QPushButton* apply = keyedButton(QStringLiteral("OK_SetWnd"));
    apply->setObjectName(QStringLiteral("ChangeLanguageButton"));
    // Picking an entry only goes through the binding above; ChangeLanguage is run from this
    // button.
    connect(apply, &QPushButton::clicked, this, &SetWnd::ChangeLanguage);
    lan->addWidget(apply);
    lan->addStretch(1);
    v->addWidget(LanSelPanel);

    PPTAppSelPanel = new QWidget;
    PPTAppSelPanel->setObjectName(QStringLiteral("PPTAppSelPanel"));
    auto* app = new QHBoxLayout(PPTAppSelPanel);
    app->setContentsMargins(0, 0, 0, 0);
    app->setSpacing(5);
    app->addWidget(keyedLabel(QStringLiteral("PPTApp_SetWnd")));
    app->addSpacing(5);
    m_pptAppList = list(200, QStringLiteral("PPTAppList"));
    tv::SettingsBinder::fill(m_pptAppList, PPTAppOptions());
    // Without converters, the entry's text itself is what gets stored, so renaming an entry in
    // PPTAppOptions() orphans choices stored under the old text.
    bind.text(m_pptAppList, Key::PPTAppSel);
    app->addWidget(m_pptAppList);
    app->addStretch(1);
    v->addWidget(PPTAppSelPanel);

    auto* guideRow = new QHBoxLayout;
    guideRow->setSpacing(5);
    QCheckBox* showGuide = keyedCheck(QStringLiteral("ShowGuideButton_IntroWnd"));
    bind.checked(showGuide, Key::ShowIntroWnd);
    guideRow->addWidget(showGuide);
    guideRow->addSpacing(10);
    QPushButton* guide = keyedButton(QStringLiteral("ShowIntroWnd_SetWnd"));
    // The setting bound to the box above and this handler share the name ShowIntroWnd but are
    // separate: one is a stored flag in Config, the other a method of the window.
    connect(guide, &QPushButton::clicked, this, &SetWnd::ShowIntroWnd);
    guideRow->addWidget(guide);
    guideRow->addStretch(1);
    v->addLayout(guideRow);

    auto* resetRow = new QWidget;
    resetRow->setObjectName(QStringLiteral("ResetAllPriRow"));
    auto* r = new QHBoxLayout(resetRow);
    r->setContentsMargins(0, 0, 0, 0);
    ResetAllPri = linkButton(QStringLiteral("ResetAllPri_Mac"));
    ResetAllPri->setObjectName(QStringLiteral("ResetAllPri"));
    // linkButton() styles with selector rules, so another full rule can be appended. Of two
    // equally specific rules the later one wins, so the padding of 0 becomes 8 and 30, while the
    // blue text, missing border and hover underline stay.
    ResetAllPri->setStyleSheet(ResetAllPri->styleSheet() + QStringLiteral("QPushButton { padding: 8px 30px; }"));
    connect(ResetAllPri, &QPushButton::clicked, this, [this] { BClick_ResetAllPri(ResetAllPri); });
    auto* tip = new tv::YellowTip(ResetAllPri, true);
    tip->label()->setStyleSheet(tip->label()->styleSheet() + QStringLiteral(" color: #5C4B00; font-weight: 500;"));
    tv::bindText(tip, QStringLiteral("ResetAllPri_Mac_SetWnd"), [tip](const QString& t) { tip->setText(t); });
    // As with the links on the slide number tab, the note hangs on the button, so a handler that
    // gets the button can find it.
    ResetAllPri->setProperty("flyout", QVariant::fromValue<QObject*>(tip));
    // The watch belongs to the button, so the result of `new` need not be kept. This link gets
    // pointer handlers besides its click handler, so all three are given the same button and can
    // work on the same note.
    new HoverWatch(ResetAllPri, [this] { ResetAllPri_PointerEntered(ResetAllPri); }, [this] { ResetAllPri_PointerExited(ResetAllPri); });
    r->addWidget(ResetAllPri);
    r->addStretch(1);
#ifndef Q_OS_MACOS
    // The row is hidden rather than left out, so ResetAllPri is set on every platform and code
    // that uses it needs no special case.
    resetRow->hide();  // the system's permissions exist only on macOS
#endif
    v->addWidget(resetRow);
    v->addStretch(1);
    return page;
}
